#pragma once

#include "preview/StaticHTMLMIMEDescriptor.h"

#include <cstdint>
#include <string>

namespace penvarro::preview {

// One resource as the HTML preview serves it.
struct StaticHTMLLoadedResource {
    // The bytes; empty for HEAD.
    std::string data;
    StaticHTMLMIMEDescriptor descriptor;
    // The length of the whole resource, also for HEAD.
    std::int64_t contentLength = 0;
};

} // namespace penvarro::preview
