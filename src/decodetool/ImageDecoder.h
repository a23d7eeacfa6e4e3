#pragma once

#include "decodetool/DecoderSession.h"

#include <memory>

namespace penvarro::decodetool {

// The "image" decoder: decodeImage requests, decoded with gdk-pixbuf (its SVG loader is
// librsvg) and answered as RGBA pixels, or refused.
std::unique_ptr<RequestHandler> makeImageDecoder();

} // namespace penvarro::decodetool
