#pragma once

#include "decodetool/DecoderSession.h"

#include <memory>

namespace penvarro::decodetool {

// The "pdf" decoder: opens one PDF (openPDF) and answers requests about its pages with
// poppler: a region rendered as cairo ARGB32 pixels, the matches of a text, a selection.
std::unique_ptr<RequestHandler> makePDFPageRenderer();

} // namespace penvarro::decodetool
