#pragma once

// Real picture files made in code (PNG, JPEG and BMP through gdk-pixbuf's savers, GIF and TIFF
// written here, WebP in WebPFixtures.h), and what a picture's bytes decode to. For test programs that link gdk-pixbuf.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "WebPFixtures.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penvarro::test {

// A `width` × `height` picture of one colour (0xRRGGBB) in `type` ("png", "jpeg", "bmp"), or a
// GIF of it ("gif"); with an alpha below 255, a PNG with an alpha channel.
std::string pictureFile(std::string_view type, int width, int height, std::uint32_t rgb, std::uint8_t alpha = 0xFF);

// What `bytes` decode to: the size, and the colour at the middle (0xRRGGBB). Nothing when they
// are not a picture gdk-pixbuf reads.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::uint32_t middle = 0;
};
std::optional<DecodedPicture> decodedPicture(std::string_view bytes);

// `png` (a PNG file) made `size` bytes long by zeros after its end, which readers leave unread.
std::string paddedPNG(const std::string& png, std::size_t size);

// A GIF of 1 × 1 on its logical screen whose only frame is `side` × `side`, hidden from a reading
// of its blocks: a control extension whose sub-block says 0 bytes is followed by four bytes that
// some decoders take as its data and others as the trailer, ";".
std::string gifWithHiddenFrame(int side);

// A grey TIFF of `width` × `height` pixels, 8 bits a pixel, one PackBits strip a row (every strip
// the same bytes). With `sizeAgain`, the size tags are given a second time at the end of the
// directory: a reader that keeps the first (as libtiff does) decodes `width` × `height`, one
// that keeps the last sees the second size.
inline std::string greyTIFF(std::uint32_t width, std::uint32_t height, std::uint8_t grey,
                            std::optional<std::pair<std::uint32_t, std::uint32_t>> sizeAgain = std::nullopt) {
    std::string row;
    for (std::uint32_t left = width; left > 0;) {
        const std::uint32_t run = std::min<std::uint32_t>(left, 128);
        // A run of n copies is 257 - n (as a signed byte, 1 - n); a single byte is a literal.
        row += run == 1 ? '\0' : static_cast<char>(257 - run);
        row += static_cast<char>(grey);
        left -= run;
    }
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    std::vector<Entry> entries = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},
                                  {259, 3, 1, 32773}, {262, 3, 1, 1},      {273, 4, height, 0},
                                  {277, 3, 1, 1},     {278, 4, 1, 1},      {279, 4, height, 0}};
    if (sizeAgain) {
        entries.push_back({256, 4, 1, sizeAgain->first});
        entries.push_back({257, 4, 1, sizeAgain->second});
    }
    const std::uint32_t directory = 8;
    const std::uint32_t offsets = directory + 2 + 12 * std::uint32_t(entries.size()) + 4;
    const std::uint32_t counts = offsets + 4 * height;
    const std::uint32_t strip = counts + 4 * height;
    std::string out("II*\0", 4);
    const auto u16 = [&out](std::uint32_t v) { out += {char(v & 0xFF), char((v >> 8) & 0xFF)}; };
    const auto u32 = [&u16](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u32(directory);
    u16(std::uint16_t(entries.size()));
    for (const auto& e : entries) {
        u16(e.tag), u16(e.type), u32(e.count);
        if (e.tag == 273) {
            u32(height == 1 ? strip : offsets);
        } else if (e.tag == 279) {
            u32(height == 1 ? std::uint32_t(row.size()) : counts);
        } else if (e.type == 3) {
            u16(e.value), u16(0);
        } else {
            u32(e.value);
        }
    }
    u32(0);
    for (std::uint32_t i = 0; i < height; ++i) u32(strip);
    for (std::uint32_t i = 0; i < height; ++i) u32(std::uint32_t(row.size()));
    return out + row;
}

// Whether `bytes` are a picture the program made for a page of a decoder's pixels: a BMP of 24 bits
// a pixel served as image/bmp, a JPEG served as image/jpeg, or a PNG served as image/png.
inline bool madeForThePage(std::string_view bytes, std::string_view mimeType) {
    if (mimeType == "image/bmp")
        return bytes.size() > 54 && bytes.substr(0, 2) == "BM" && bytes[28] == 24 && bytes[29] == 0;
    if (mimeType == "image/jpeg") return bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3);
    return mimeType == "image/png" && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
}

// Whether two colours are within `tolerance` in every channel (a JPEG's colours move a little).
inline bool nearColour(std::uint32_t a, std::uint32_t b, int tolerance = 8) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (difference > tolerance || difference < -tolerance) return false;
    }
    return true;
}

namespace pictureFixtures {

inline std::string littleEndian16(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// A GIF frame's colour indices as LZW data sub-blocks of 9-bit codes, a clear code before
// every 254 so the code width never grows (larger than an encoder makes, read the same way).
inline std::string lzwSubBlocks(const std::string& indices) {
    std::string bytes;
    std::uint32_t bits = 0;
    int have = 0;
    const auto code = [&](int c) {
        bits |= std::uint32_t(c) << have;
        for (have += 9; have >= 8; have -= 8) {
            bytes += static_cast<char>(bits & 0xFF);
            bits >>= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 254 == 0) code(256);
        code(static_cast<unsigned char>(indices[i]));
    }
    code(257);
    if (have > 0) bytes += static_cast<char>(bits & 0xFF);
    std::string blocks;
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const std::string part = bytes.substr(at, 255);
        blocks += static_cast<char>(part.size());
        blocks += part;
    }
    return blocks + '\0';
}

inline std::string gifFile(int width, int height, std::uint32_t rgb) {
    std::string gif = "GIF89a" + littleEndian16(width) + littleEndian16(height);
    gif += static_cast<char>(0xF7); // a global palette of 256 entries: the colour, then black
    gif += std::string(2, '\0');
    gif += {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8), static_cast<char>(rgb)};
    gif += std::string(255 * 3, '\0');
    gif += "," + littleEndian16(0) + littleEndian16(0) + littleEndian16(width) + littleEndian16(height) + '\0';
    gif += '\x08';
    gif += lzwSubBlocks(std::string(std::size_t(width) * std::size_t(height), '\0'));
    return gif + ';';
}

} // namespace pictureFixtures

inline std::string pictureFile(std::string_view type, int width, int height, std::uint32_t rgb, std::uint8_t alpha) {
    if (type == "gif") return pictureFixtures::gifFile(width, height, rgb);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha != 0xFF, 8, width, height);
    gdk_pixbuf_fill(pixbuf, (rgb << 8) | alpha);
    gchar* buffer = nullptr;
    gsize size = 0;
    const std::string name(type);
    const bool saved = name == "jpeg"
                           ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "95",
                                                       nullptr)
                           : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, name.c_str(), nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved) throw std::runtime_error("gdk-pixbuf cannot write " + name);
    std::string file(buffer, size);
    g_free(buffer);
    return file;
}

inline std::string paddedPNG(const std::string& png, std::size_t size) {
    if (size < png.size()) throw std::invalid_argument("a padded PNG must be larger than the PNG");
    return png + std::string(size - png.size(), '\0');
}

inline std::string gifWithHiddenFrame(int side) {
    using pictureFixtures::littleEndian16;
    return "GIF89a" + littleEndian16(1) + littleEndian16(1) + std::string(3, '\0') + std::string("\x21\xF9\0", 3) +
           std::string(";\0\0\0", 4) + '\0' + "," + littleEndian16(0) + littleEndian16(0) + littleEndian16(side) +
           littleEndian16(side) + '\0' + std::string("\2\1\x44\0;", 5);
}

inline std::optional<DecodedPicture> decodedPicture(std::string_view bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                                 nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<DecodedPicture> decoded;
    if (pixbuf) {
        DecodedPicture picture{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), 0};
        const guchar* middle = gdk_pixbuf_read_pixels(pixbuf) +
                               std::size_t(picture.height / 2) * std::size_t(gdk_pixbuf_get_rowstride(pixbuf)) +
                               std::size_t(picture.width / 2) * std::size_t(gdk_pixbuf_get_n_channels(pixbuf));
        picture.middle = (std::uint32_t(middle[0]) << 16) | (std::uint32_t(middle[1]) << 8) | middle[2];
        decoded = picture;
    }
    g_object_unref(loader);
    return decoded;
}

} // namespace penvarro::test
