#pragma once

#include "platform/Result.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace penvarro::editor {

// A web image a document shows, fetched by the program so that it passes the same pixel check
// as the document's own files before the page decodes it.
struct RemoteImage {
    std::string data;
    std::string mimeType; // the answer's Content-Type (without parameters), or empty
};

// Fetches `url` (http or https; redirects only to http or https): the answer's body when the
// status is 2xx, at most `limit` bytes (reading stops beyond), the whole exchange within
// `deadline`. No cookies, no cache; the system's proxy settings. Otherwise why not, as a short
// text. With `onlyHosts`, the address and every redirect must be https to one of those hosts.
// Blocks: call on a background thread.
platform::Result<RemoteImage, std::string> fetchRemoteImage(const std::string& url, std::uint64_t limit,
                                                            std::chrono::seconds deadline,
                                                            std::span<const std::string_view> onlyHosts = {});

} // namespace penvarro::editor
