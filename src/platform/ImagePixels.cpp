#include "platform/ImagePixels.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace penvarro::platform {

namespace {

using Size = ImagePixels::Size;
using Declared = ImagePixels::Declared;
using Kind = ImagePixels::Kind;

std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint32_t bigEndian16(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint32_t(std::uint8_t(b[at + 1]));
}
std::uint32_t littleEndian16(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}
std::uint32_t littleEndian24(std::string_view b, std::size_t at) {
    return littleEndian16(b, at) | (std::uint32_t(std::uint8_t(b[at + 2])) << 16);
}
std::uint32_t littleEndian32(std::string_view b, std::size_t at) {
    return littleEndian16(b, at) | (littleEndian16(b, at + 2) << 16);
}

Declared raster(std::int64_t width, std::int64_t height) {
    return {Kind::raster, {width, height}};
}

// The larger of two sizes by pixel count.
Size larger(const Size& a, const Size& b) {
    return b.pixels() > a.pixels() ? b : a;
}

std::optional<Size> pngSize(std::string_view b) {
    if (b.size() < 24 || b.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || b.substr(12, 4) != "IHDR")
        return std::nullopt;
    return Size{bigEndian32(b, 16), bigEndian32(b, 20)};
}

std::optional<Size> gifSize(std::string_view b) {
    if (b.size() < 10 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) return std::nullopt;
    return Size{littleEndian16(b, 6), littleEndian16(b, 8)};
}

std::optional<Size> jpegSize(std::string_view b) {
    if (b.size() < 4 || std::uint8_t(b[0]) != 0xFF || std::uint8_t(b[1]) != 0xD8) return std::nullopt;
    std::optional<Size> size;
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (std::uint8_t(b[at]) != 0xFF) return size;
        const std::uint8_t marker = std::uint8_t(b[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return size; // the end, or the scan data
        const std::uint32_t length = bigEndian16(b, at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && at + 9 <= b.size()) {
            const Size found{bigEndian16(b, at + 7), bigEndian16(b, at + 5)};
            size = size ? larger(*size, found) : found;
        }
        if (length < 2) return size;
        at += 2 + length;
    }
    return size;
}

std::optional<Size> webpSize(std::string_view b) {
    if (b.size() < 30 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return std::nullopt;
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X") return Size{std::int64_t(littleEndian24(b, 24)) + 1, std::int64_t(littleEndian24(b, 27)) + 1};
    if (chunk == "VP8 ") return Size{littleEndian16(b, 26) & 0x3FFF, littleEndian16(b, 28) & 0x3FFF};
    if (chunk == "VP8L" && b.size() >= 25) {
        const std::uint32_t bits = littleEndian32(b, 21);
        return Size{std::int64_t(bits & 0x3FFF) + 1, std::int64_t((bits >> 14) & 0x3FFF) + 1};
    }
    return std::nullopt;
}

// A BMP's DIB header at `at` (a file's own at 14, an icon entry's at its offset).
std::optional<Size> dibSize(std::string_view b, std::size_t at, bool halfHeight) {
    if (at + 16 > b.size()) return std::nullopt;
    const std::uint32_t header = littleEndian32(b, at);
    std::int64_t width = 0, height = 0;
    if (header == 12) {
        width = littleEndian16(b, at + 4);
        height = littleEndian16(b, at + 6);
    } else {
        width = std::abs(static_cast<std::int32_t>(littleEndian32(b, at + 4)));
        height = std::abs(static_cast<std::int32_t>(littleEndian32(b, at + 8)));
    }
    return Size{width, halfHeight ? height / 2 : height};
}

std::optional<Size> bmpSize(std::string_view b) {
    if (b.size() < 26 || b.substr(0, 2) != "BM") return std::nullopt;
    return dibSize(b, 14, false);
}

std::optional<Size> iconSize(std::string_view b) {
    if (b.size() < 6 || b[0] != 0 || b[1] != 0 || (b[2] != 1 && b[2] != 2) || b[3] != 0) return std::nullopt;
    const std::uint32_t count = littleEndian16(b, 4);
    if (count == 0) return std::nullopt;
    Size size;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * std::size_t(i);
        if (entry + 16 > b.size()) return std::nullopt;
        size = larger(size,
                      Size{b[entry] ? std::uint8_t(b[entry]) : 256, b[entry + 1] ? std::uint8_t(b[entry + 1]) : 256});
        // The picture itself may say otherwise: a PNG or a DIB of any size.
        const std::size_t offset = littleEndian32(b, entry + 12);
        if (offset >= b.size()) continue;
        const auto picture = b.substr(offset);
        if (auto png = pngSize(picture)) {
            size = larger(size, *png);
        } else if (auto dib = dibSize(b, offset, true)) {
            size = larger(size, *dib);
        }
    }
    return size;
}

// AVIF and HEIF: an ISO media file whose image spatial extents ("ispe") give the sizes.
std::optional<Size> isoImageSize(std::string_view b) {
    if (b.size() < 12 || b.substr(4, 4) != "ftyp") return std::nullopt;
    const std::string_view brand = b.substr(8, 4);
    static const std::string_view brands[] = {"avif", "avis", "heic", "heix", "heim", "heis", "hevc", "mif1", "msf1"};
    if (std::find(std::begin(brands), std::end(brands), brand) == std::end(brands)) return std::nullopt;
    std::optional<Size> size;
    for (std::size_t at = b.find("ispe"); at != std::string_view::npos; at = b.find("ispe", at + 4)) {
        if (at + 16 > b.size()) break;
        const Size found{bigEndian32(b, at + 8), bigEndian32(b, at + 12)};
        size = size ? larger(*size, found) : found;
    }
    return size;
}

bool looksLikeSVG(std::string_view b) {
    const auto head = b.substr(0, 4096);
    std::size_t at = 0;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while (at < head.size() && g_ascii_isspace(head[at])) ++at;
    if (at >= head.size() || head[at] != '<') return false;
    std::string lowered(head.substr(at));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return lowered.find("<svg") != std::string::npos;
}

Declared declaredAt(std::string_view bytes, int depth);

// The largest bitmap an SVG embeds as a data: URL (base64); unknown when one cannot be told.
Declared svgDeclared(std::string_view b, int depth) {
    Size largest;
    for (std::size_t at = b.find("base64,"); at != std::string_view::npos; at = b.find("base64,", at + 7)) {
        const std::size_t start = at + 7;
        std::size_t end = start;
        // The header is enough: at most this much of the payload is decoded.
        constexpr std::size_t headerCharacters = 256 * 1024;
        while (end < b.size() && end - start < headerCharacters &&
               (g_ascii_isalnum(b[end]) || b[end] == '+' || b[end] == '/' || b[end] == '=' || g_ascii_isspace(b[end])))
            ++end;
        std::string encoded(b.substr(start, end - start));
        encoded.erase(std::remove_if(encoded.begin(), encoded.end(), [](char c) { return g_ascii_isspace(c); }),
                      encoded.end());
        encoded.resize(encoded.size() / 4 * 4);
        gsize length = 0;
        guchar* decoded = g_base64_decode(encoded.c_str(), &length);
        const Declared inner = depth < 2
                                   ? declaredAt(std::string_view(reinterpret_cast<char*>(decoded), length), depth + 1)
                                   : Declared{};
        g_free(decoded);
        if (inner.kind == Kind::unknown) continue; // fonts and other data the page never decodes as pixels
        largest = larger(largest, inner.size);
    }
    return {Kind::vector, largest};
}

Declared declaredAt(std::string_view bytes, int depth) {
    for (auto* reader : {&pngSize, &gifSize, &jpegSize, &webpSize, &bmpSize, &iconSize, &isoImageSize}) {
        if (auto size = reader(bytes)) return raster(size->width, size->height);
    }
    if (looksLikeSVG(bytes)) return svgDeclared(bytes, depth);
    return {};
}

} // namespace

ImagePixels::Declared ImagePixels::declared(std::string_view bytes) {
    return declaredAt(bytes, 0);
}

bool ImagePixels::decodable(std::string_view bytes) {
    const Declared found = declared(bytes);
    if (found.kind == Kind::unknown) return false;
    if (found.kind == Kind::raster && (found.size.width <= 0 || found.size.height <= 0)) return false;
    return found.size.pixels() <= maximumPixels;
}

} // namespace penvarro::platform
