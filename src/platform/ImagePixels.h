#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace penvarro::platform {

// What an image file says about its pixels before anything is decoded, and the program's one
// limit on decoded pixels: every decoder it feeds (the editor page's images, the image viewer,
// PDF pages) refuses or scales down what declares more, since a small file can declare billions
// of pixels that decode to gigabytes.
class ImagePixels {
public:
    // Images with more pixels than this are not decoded at their full size.
    static constexpr std::int64_t maximumPixels = 100'000'000;

    struct Size {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t pixels() const { return width * height; }
        friend bool operator==(const Size&, const Size&) = default;
    };

    enum class Kind {
        raster,  // the size is known (the largest the file declares: canvas, frame or icon)
        vector,  // an SVG: drawn at the size it is shown, its embedded bitmaps checked
        unknown, // not a format read here, or a header cut short
    };
    struct Declared {
        Kind kind = Kind::unknown;
        Size size;
        friend bool operator==(const Declared&, const Declared&) = default;
    };

    // The declared size of PNG (and APNG), GIF, JPEG, WebP, BMP, ICO/CUR and AVIF/HEIF files;
    // SVG is vector, with the largest bitmap its data: URLs declare as its size (0 × 0 for none).
    static Declared declared(std::string_view bytes);
    // Whether a page may decode the image: a raster or an SVG within maximumPixels. Unknown
    // formats are refused, since their size cannot be told.
    static bool decodable(std::string_view bytes);
};

} // namespace penvarro::platform
