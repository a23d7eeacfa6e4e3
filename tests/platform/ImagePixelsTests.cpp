/*
 * Feeds handmade picture headers to a reader that must learn a picture's size without decoding it.
 * The builders below write just enough bytes of each format to declare a size, so a picture of
 * hundreds of millions of pixels costs only a few dozen bytes here. The tables then compare the
 * kind, the size and the verdict on decoding with what each row expects. Later tests cover sizes
 * hidden in GIF frames or in data: URLs inside an SVG, the sum of an animation's frames, and the
 * parsing of data: URLs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glib.h>

#include "WebPFixtures.h"
#include "platform/ImagePixels.h"

namespace imagePixelsTests {

using penvarro::platform::ImagePixels;

namespace {

// The cast to char keeps the low eight bits of each shifted value, so 640 (0x280) becomes 00 00 02
// 80.
std::string bigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Bits above the sixteenth are lost, so 65535 is the largest value a caller can pass and read
// back.
std::string littleEndian16(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
// The low half goes first: 0x00010002 becomes 02 00 01 00.
std::string littleEndian32(std::uint32_t v) {
    return littleEndian16(v) + littleEndian16(v >> 16);
}

// Stops after the header chunk, with a zero checksum and no image data, so it declares a size but
// cannot be decoded. Literals holding zero bytes are given an explicit length here and below,
// since a string made from a bare literal would end at the first zero.
std::string png(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian32(13) + "IHDR" + bigEndian32(width) + bigEndian32(height) +
           std::string("\x08\x02\x00\x00\x00", 5) + bigEndian32(0);
}
// No frame follows the logical screen, so the screen is the only size this file gives.
std::string gif(std::uint32_t width, std::uint32_t height) {
    return "GIF89a" + littleEndian16(width) + littleEndian16(height) + std::string(4, '\0');
}
// A GIF whose logical screen says `screen` × `screen` and whose frames (after a comment
// extension) are each given as width and height at an offset, with one byte of image data.
std::string gifWithFrames(std::uint32_t screen, const std::vector<std::array<std::uint32_t, 4>>& frames) {
    // The 0x80 byte announces the color table, and its zero size bits mean two entries of three
    // bytes. A reader has to step over those six bytes to find the first block.
    std::string out = "GIF89a" + littleEndian16(screen) + littleEndian16(screen) + std::string("\x80\0\0", 3) +
                      std::string(6, '\0'); // a global color table of two entries
    // The literal is split after \x03 because a hex escape takes every hex digit that follows, and
    // "abc" would become part of it. The block holds two marker bytes, the length 3, the text and
    // a zero terminator, which makes seven bytes.
    out += std::string("\x21\xFE\x03"
                       "abc\x00",
                       7);
    for (const auto& [left, top, width, height] : frames) {
        // The zero flag byte means no local color table, so the image data starts right after it:
        // a code size of 2, one block of one byte, and the terminator.
        out += "," + littleEndian16(left) + littleEndian16(top) + littleEndian16(width) + littleEndian16(height) +
               std::string("\0", 1) + std::string("\x02\x01\x44\x00", 4);
    }
    return out + ";";
}
// The APP0 length of 4 counts its own two bytes, so only "xx" is payload and the frame header
// follows it. That header gives the height before the width, both high byte first; swapping them
// would still give the right pixel count but fail the size check for 1024 × 768.
std::string jpeg(std::uint32_t width, std::uint32_t height) {
    // SOI, an APP0 segment, then a baseline frame header.
    return std::string("\xFF\xD8\xFF\xE0\x00\x04xx", 8) + std::string("\xFF\xC0\x00\x11\x08", 5) +
           static_cast<char>(height >> 8) + static_cast<char>(height) + static_cast<char>(width >> 8) +
           static_cast<char>(width) + std::string("\x03\x01\x22\x00", 4) + std::string(8, '\0');
}
// This header stores each side minus one in 24 bits, low byte first: 800 is written as 799
// (0x31F), so 1F 03 00. Both sides must be at least 1, or the subtraction wraps around.
std::string webp(std::uint32_t width, std::uint32_t height) {
    std::string out = "RIFF" + littleEndian32(30) + "WEBPVP8X" + littleEndian32(10) + std::string(4, '\0');
    out += std::string{static_cast<char>(width - 1), static_cast<char>((width - 1) >> 8),
                       static_cast<char>((width - 1) >> 16)};
    out += std::string{static_cast<char>(height - 1), static_cast<char>((height - 1) >> 8),
                       static_cast<char>((height - 1) >> 16)};
    return out;
}
// The height is signed, and a negative one means the rows run from top to bottom. -50 is written
// as its two's complement, and the reader is expected to give 50.
std::string bmp(std::int32_t width, std::int32_t height) {
    return "BM" + std::string(12, '\0') + littleEndian32(40) + littleEndian32(static_cast<std::uint32_t>(width)) +
           littleEndian32(static_cast<std::uint32_t>(height)) + std::string(8, '\0');
}
std::string icon(const std::string& embedded) {
    // One entry that says 16 × 16 and holds a picture of another size.
    return std::string("\0\0\1\0\1\0", 6) + std::string("\x10\x10\0\0\1\0\x20\0", 8) +
           littleEndian32(static_cast<std::uint32_t>(embedded.size())) + littleEndian32(22) + embedded;
}
// Each box length counts the box's own eight header bytes: 8 + 4 + 8 and 8 + 4 + 4 + 4 both come
// to 20. The size box stands directly after the file type box instead of inside its usual parents.
std::string avif(std::uint32_t width, std::uint32_t height) {
    return bigEndian32(20) + "ftypavif" + std::string(8, '\0') + bigEndian32(20) + "ispe" + std::string(4, '\0') +
           bigEndian32(width) + bigEndian32(height);
}
std::string base64(const std::string& bytes) {
    // GLib allocates the result, so it is copied into the string and then released with g_free.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
}
// The SVG's own sides of 99999 are far past the limit on purpose. The rows using this expect only
// the embedded picture's size, which shows that vector dimensions do not count.
std::string svgWith(const std::string& embedded) {
    return "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' width='99999' height='99999'>"
           "<image href='data:image/png;base64," +
           base64(embedded) + "'/></svg>";
}

// Each format's declared size, and whether the page may decode it.
TEST(ImagePixelsTest, ReadsTheDeclaredSizeOfEachFormatBeforeDecoding) {
    using Kind = ImagePixels::Kind;
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        std::int64_t width;
        std::int64_t height;
        bool decodable;
    };
    // The limit is on pixels, not on a side: 10000 × 10000 is 100,000,000 and passes, while one
    // more row makes 100,010,000 and fails. 65535 × 65535 is 4,294,836,225, which needs 64 bits.
    // The cut-off PNG keeps 8 bytes of signature, 8 of chunk header and the 4 of its width, so the
    // height is missing and the kind is unknown.
    const std::vector<Case> cases{
        {"small PNG", png(640, 480), Kind::raster, 640, 480, true},
        {"PNG bomb", png(23000, 23000), Kind::raster, 23000, 23000, false},
        {"PNG at the limit", png(10000, 10000), Kind::raster, 10000, 10000, true},
        {"PNG just past it", png(10000, 10001), Kind::raster, 10000, 10001, false},
        {"GIF", gif(320, 200), Kind::raster, 320, 200, true},
        {"GIF bomb", gif(65535, 65535), Kind::raster, 65535, 65535, false},
        {"JPEG", jpeg(1024, 768), Kind::raster, 1024, 768, true},
        {"JPEG bomb", jpeg(65000, 65000), Kind::raster, 65000, 65000, false},
        {"WebP", webp(800, 600), Kind::raster, 800, 600, true},
        {"WebP bomb", webp(16383, 16383), Kind::raster, 16383, 16383, false},
        {"BMP", bmp(100, -50), Kind::raster, 100, 50, true},
        {"BMP bomb", bmp(50000, 50000), Kind::raster, 50000, 50000, false},
        {"icon holding a large PNG", icon(png(30000, 30000)), Kind::raster, 30000, 30000, false},
        {"AVIF", avif(1920, 1080), Kind::raster, 1920, 1080, true},
        {"AVIF bomb", avif(40000, 40000), Kind::raster, 40000, 40000, false},
        {"SVG", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>", Kind::vector, 0, 0, true},
        {"SVG holding a bomb", svgWith(png(23000, 23000)), Kind::vector, 23000, 23000, false},
        {"SVG holding a small picture", svgWith(png(10, 10)), Kind::vector, 10, 10, true},
        {"zero-sized PNG", png(0, 100), Kind::raster, 0, 100, false},
        {"text", "just some words", Kind::unknown, 0, 0, false},
        {"cut-off PNG", png(640, 480).substr(0, 20), Kind::unknown, 0, 0, false},
        {"empty", "", Kind::unknown, 0, 0, false},
    };
    for (const auto& c : cases) {
        const auto declared = ImagePixels::declared(c.bytes);
        EXPECT_EQ(declared.kind, c.kind) << c.name;
        // The extra parentheses keep the macro from taking the comma inside the braces as an
        // argument separator.
        EXPECT_EQ(declared.size, (ImagePixels::Size{c.width, c.height})) << c.name;
        EXPECT_EQ(ImagePixels::decodable(c.bytes), c.decodable) << c.name;
    }
}

// Files that tell a small size where the decoder finds a large one: a GIF's later-read frames,
// and an SVG's data: URLs however they are spelled.
TEST(ImagePixelsTest, CountsWhatTheDecoderDrawsNotWhatTheHeaderClaims) {
    using Kind = ImagePixels::Kind;
    // 529,000,000 pixels, more than five times the largest picture the table above accepts.
    const std::string bomb = png(23000, 23000);
    const auto svgHref = [](const std::string& url) {
        return "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><image href=\"" + url + "\"/></svg>";
    };
    const auto percentEncoded = [](const std::string& bytes) {
        std::string out;
        // The bytes are taken as unsigned because PNG data starts with 0x89; as a negative char
        // its shifted value would index before the digits.
        for (const unsigned char c : bytes) {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += {'%', digits[c >> 4], digits[c & 0xF]};
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        std::int64_t pixels;
    };
    // For a GIF the counted area reaches from the origin to the farthest frame edge: a 16-pixel
    // frame at 60000 gives 60016 on each side. Frames are not summed here, so 64 × 64 with a
    // smaller frame inside stays 4096. In the SVG rows &#54; spells 6, &#44; a comma and &#58; a
    // colon. An embedded image that cannot be read makes the whole SVG unknown, while a font is
    // passed over.
    const std::vector<Case> cases{
        {"GIF: 1 x 1 screen, 23000 x 23000 first frame", gifWithFrames(1, {{0, 0, 23000, 23000}}), Kind::raster,
         std::int64_t{23000} * 23000},
        {"GIF: a small frame, then a large one", gifWithFrames(16, {{0, 0, 16, 16}, {0, 0, 20000, 20000}}),
         Kind::raster, std::int64_t{20000} * 20000},
        {"GIF: a frame placed far off the screen", gifWithFrames(16, {{60000, 60000, 16, 16}}), Kind::raster,
         std::int64_t{60016} * 60016},
        {"GIF: frames within the screen", gifWithFrames(64, {{0, 0, 64, 64}, {8, 8, 32, 32}}), Kind::raster, 64 * 64},
        {"SVG: ;BASE64,", svgHref("data:image/png;BASE64," + base64(bomb)), Kind::vector, std::int64_t{23000} * 23000},
        {"SVG: DATA:IMAGE/PNG", svgHref("DATA:IMAGE/PNG;Base64," + base64(bomb)), Kind::vector,
         std::int64_t{23000} * 23000},
        {"SVG: ;base&#54;4,", svgHref("data:image/png;base&#54;4," + base64(bomb)), Kind::vector,
         std::int64_t{23000} * 23000},
        {"SVG: ;base&#x36;4&#44;", svgHref("data:image/png;base&#x36;4&#44;" + base64(bomb)), Kind::vector,
         std::int64_t{23000} * 23000},
        {"SVG: percent-encoded ;base64,", svgHref("data:image/png%3Bbase64%2C" + base64(bomb)), Kind::vector,
         std::int64_t{23000} * 23000},
        {"SVG: percent-encoded payload", svgHref("data:image/png," + percentEncoded(bomb)), Kind::vector,
         std::int64_t{23000} * 23000},
        {"SVG: percent-encoded base64", svgHref("data:image/png;base64," + percentEncoded(base64(bomb))), Kind::vector,
         std::int64_t{23000} * 23000},
        {"SVG: &amp;-spelled data:", svgHref("data&#58;image/png;base64," + base64(bomb)), Kind::vector,
         std::int64_t{23000} * 23000},
        {"SVG: a GIF inside", svgHref("data:image/gif;base64," + base64(gifWithFrames(1, {{0, 0, 23000, 23000}}))),
         Kind::vector, std::int64_t{23000} * 23000},
        {"SVG: an SVG inside", svgHref("data:image/svg+xml;base64," + base64(svgWith(bomb))), Kind::vector,
         std::int64_t{23000} * 23000},
        {"SVG: an image it cannot read", svgHref("data:image/png;base64,AAAA"), Kind::unknown, 0},
        {"SVG: a font it need not read", svgHref("data:font/woff2;base64,AAAA"), Kind::vector, 0},
        {"SVG: a small picture spelled oddly", svgHref("data:image/png;BASE&#54;4," + base64(png(10, 10))),
         Kind::vector, 100},
    };
    for (const auto& c : cases) {
        const auto declared = ImagePixels::declared(c.bytes);
        EXPECT_EQ(declared.kind, c.kind) << c.name;
        EXPECT_EQ(declared.size.pixels(), c.pixels) << c.name;
        // The expected verdict is worked out from the row. Zero pixels alone do not decide it: the
        // SVG with a font has none and may be decoded, the one with an unreadable image has none
        // and may not.
        EXPECT_EQ(ImagePixels::decodable(c.bytes), c.kind != Kind::unknown && c.pixels <= ImagePixels::maximumPixels)
            << c.name;
    }
}

// A data: URL written in a document: its media type and payload, plain or base64.
// An animation's frames together, as its frames declare them: decoders may keep them all.
TEST(ImagePixelsTest, CountsTheFramesOfAnAnimation) {
    // Here the frames are added up, unlike the declared size, and their offsets play no part: 10 ×
    // 10, 20 × 30 and 4 × 4 make 716.
    EXPECT_EQ(ImagePixels::framePixels(gifWithFrames(10, {{0, 0, 10, 10}, {5, 5, 20, 30}, {0, 0, 4, 4}})),
              100 + 600 + 16);
    EXPECT_EQ(ImagePixels::framePixels(penvarro::test::animatedWebP(300, 200, 3)), 3 * 300 * 200);
    // Zero is the answer for a still picture as well as for bytes that are no picture, so it says
    // nothing about whether the size can be read.
    EXPECT_EQ(ImagePixels::framePixels(penvarro::test::webpOfOneColour(300, 200, 0xFF000000)), 0);
    EXPECT_EQ(ImagePixels::framePixels(png(300, 200)), 0);
    EXPECT_EQ(ImagePixels::framePixels("not a picture"), 0);
}

TEST(ImagePixelsTest, ReadsADataURLAsReadersDo) {
    struct Case {
        const char* url;
        const char* mediaType;
        std::string bytes;
    };
    // The media type comes back in lower case and may be empty. Base64 may contain a space or lack
    // its final "=". In the last row the semicolon and the comma are themselves escaped, so
    // escapes must be undone before the URL is split.
    const std::vector<Case> cases{
        {"data:image/png;base64,aGVsbG8=", "image/png", "hello"},
        {"DATA:Image/PNG;BASE64,aGVs bG8=", "image/png", "hello"},
        {"data:image/gif,hel%6Co", "image/gif", "hello"},
        {"data:;base64,aGVsbG8", "", "hello"},
        {"data:image/png%3Bbase64%2CaGVsbG8=", "image/png", "hello"},
    };
    for (const auto& c : cases) {
        const auto url = ImagePixels::dataURL(c.url);
        // This must stop the test on failure, since the next lines read through the result.
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->mediaType, c.mediaType) << c.url;
        EXPECT_EQ(url->bytes, c.bytes) << c.url;
    }
    EXPECT_FALSE(ImagePixels::dataURL("https://example.com/a.png"));
    // With no comma there is no payload, so this is refused rather than read as an empty one.
    EXPECT_FALSE(ImagePixels::dataURL("data:image/png"));
}

} // namespace

} // namespace imagePixelsTests
