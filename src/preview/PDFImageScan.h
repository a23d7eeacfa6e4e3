#pragma once

#include <cstdint>
#include <string_view>

namespace penvarro::preview {

// What a PDF's image objects declare, read from the file's own bytes without decoding anything:
// poppler decodes an image whole (every time a page with it is drawn) when it is drawn larger
// than its pixels, so a small file can declare one that takes gigabytes. Image dictionaries are
// never compressed (streams cannot live in object streams), so every image object is found;
// names written with "#" escapes are read as poppler reads them. Sizes given as references are
// followed to their object; one that cannot be found counts as too large. Images written inline
// in a page's (compressed) contents are not seen.
struct PDFImageScan {
    // The largest pixel count an image object declares (0 for none).
    std::int64_t largestImagePixels = 0;
    // Image objects found.
    int imageCount = 0;
    // An image whose size could not be read.
    bool hasUnreadableSize = false;

    // Whether some image declares more than ImagePixels::maximumPixels (or an unreadable size).
    bool hasOversizedImage() const;

    static PDFImageScan scan(std::string_view bytes);
};

} // namespace penvarro::preview
