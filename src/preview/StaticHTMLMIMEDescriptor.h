#pragma once

#include "platform/FileURL.h"

#include <optional>
#include <string>

namespace penvarro::preview {

// The content type under which the HTML preview serves a file: a MIME type and, for text, the
// encoding name that goes into "charset".
struct StaticHTMLMIMEDescriptor {
    std::string mimeType;
    std::optional<std::string> textEncodingName;

    // The descriptor for a file, chosen by its extension (any case); unknown extensions and
    // files without one are "application/octet-stream" without charset.
    static StaticHTMLMIMEDescriptor forFile(const platform::FileURL& file);

    // `mimeType`, followed by "; charset=" and the encoding name when there is one.
    std::string contentType() const;

    friend bool operator==(const StaticHTMLMIMEDescriptor&, const StaticHTMLMIMEDescriptor&) = default;
};

} // namespace penvarro::preview
