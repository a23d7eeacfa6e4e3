#pragma once

#include <cstdint>
#include <string_view>

namespace penvarro::preview {

// What a PDF's images declare, read from the file's own bytes without decoding any: poppler
// decodes an image whole (every time a page with it is drawn) when it is drawn larger than its
// pixels, so a small file can declare one that takes gigabytes. Read as poppler reads them:
// image objects wherever a cross-reference table may point (also inside another stream's data),
// a subtype or size given by reference, "#" escapes, real numbers, the short /W and /H; and
// images written inline in any stream's contents once its compression is undone. A size that
// cannot be found, contents that cannot be inflated, or more work than a file may ask count as
// an image of unreadable size (too large).
struct PDFImageScan {
    // The largest pixel count an image declares (0 for none).
    std::int64_t largestImagePixels = 0;
    // Images found, objects and inline ones.
    int imageCount = 0;
    // An image whose size could not be read.
    bool hasUnreadableSize = false;

    // Whether some image declares more than ImagePixels::maximumPixels (or an unreadable size).
    bool hasOversizedImage() const;

    static PDFImageScan scan(std::string_view bytes);
};

} // namespace penvarro::preview
