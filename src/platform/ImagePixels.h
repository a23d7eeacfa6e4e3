#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
    // GIF counts every frame's extent, not only its logical screen. SVG is vector, with the
    // largest bitmap its data: URLs declare as its size (0 × 0 for none), however they are
    // spelled (any case, character references, percent-encoding); one of an image type whose
    // size cannot be read makes the SVG unknown.
    static Declared declared(std::string_view bytes);
    // The pixels of all of an animation's frames together, as its frames declare them (a GIF's
    // frames, an animated WebP's): decoders may keep every frame. 0 for any other picture.
    static std::int64_t framePixels(std::string_view bytes);

    // A data: URL's media type (lower case, without parameters) and its decoded payload; the
    // URL ends at a quote or ")". Nothing when `url` is not a data: URL.
    struct DataURL {
        std::string mediaType;
        std::string bytes;
    };
    static std::optional<DataURL> dataURL(std::string_view url);
    // Whether a page may decode the image: a raster or an SVG within maximumPixels. Unknown
    // formats are refused, since their size cannot be told.
    static bool decodable(std::string_view bytes);
};

} // namespace penvarro::platform
