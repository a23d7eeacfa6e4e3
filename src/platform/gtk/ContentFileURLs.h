#pragma once

#include <glib-object.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/FileURL.h"

namespace penvarro::platform::gtk {

// The URIs of a "text/uri-list" text, in order: one a line (CRLF or LF), blank lines and
// "#" comment lines skipped, white space around each trimmed.
std::vector<std::string> parseURIList(std::string_view text);

// The URIs a drop's or a clipboard's value holds, unfiltered and in order: those of a
// GdkFileList, or those of a string holding a URI list. Empty for any other value.
std::vector<std::string> contentValueURIs(const GValue* value);

// The local files among `uris`, in order and each once: only what FileURL::fromURLString
// takes ("file:" with an empty or "localhost" host and an absolute path). Anything else a
// drag may carry (other schemes, hosts, relative paths, text) is left out.
std::vector<FileURL> fileURLsOfURIs(const std::vector<std::string>& uris);

} // namespace penvarro::platform::gtk
