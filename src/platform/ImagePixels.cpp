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

// The logical screen says little: decoders grow the canvas to a first frame larger than it, and
// some keep each frame at its own size, so every frame's extent counts. The pixels of all its
// frames together go to `framePixels` when it is given.
std::optional<Size> gifWalk(std::string_view b, std::int64_t* framePixels) {
    if (b.size() < 10 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) return std::nullopt;
    std::int64_t width = littleEndian16(b, 6), height = littleEndian16(b, 8);
    // Skips a run of data sub-blocks from `at`; npos when cut short.
    const auto skipSubBlocks = [&b](std::size_t at) {
        while (at < b.size()) {
            const std::size_t length = std::uint8_t(b[at]);
            if (length == 0) return at + 1;
            at += 1 + length;
        }
        return std::string_view::npos;
    };
    const auto colorTable = [](std::uint8_t packed) {
        return (packed & 0x80) ? std::size_t(3) << ((packed & 0x07) + 1) : std::size_t(0);
    };
    std::size_t at = b.size() >= 13 ? 13 + colorTable(std::uint8_t(b[10])) : b.size();
    while (at < b.size()) {
        const char block = b[at];
        if (block == 0x21) { // an extension: its label, then data
            at = at + 2 <= b.size() ? skipSubBlocks(at + 2) : std::string_view::npos;
        } else if (block == 0x2C && at + 10 <= b.size()) { // a frame
            if (framePixels) *framePixels += std::int64_t(littleEndian16(b, at + 5)) * littleEndian16(b, at + 7);
            width = std::max<std::int64_t>(width, std::int64_t(littleEndian16(b, at + 1)) + littleEndian16(b, at + 5));
            height = std::max<std::int64_t>(height,
                                            std::int64_t(littleEndian16(b, at + 3)) + littleEndian16(b, at + 7));
            at += 10 + colorTable(std::uint8_t(b[at + 9]));
            at = at + 1 <= b.size() ? skipSubBlocks(at + 1) : std::string_view::npos; // the LZW code size first
        } else {
            break; // the trailer, or bytes decoders stop at too
        }
    }
    return Size{width, height};
}

std::optional<Size> gifSize(std::string_view b) {
    return gifWalk(b, nullptr);
}

// The pixels of an animated WebP's frames together: each frame chunk says its size.
std::int64_t webpFramePixels(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return 0;
    std::int64_t pixels = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint64_t length = littleEndian32(b, at + 4);
        if (b.substr(at, 4) == "ANMF" && at + 8 + 12 <= b.size())
            pixels += (std::int64_t(littleEndian24(b, at + 14)) + 1) * (std::int64_t(littleEndian24(b, at + 17)) + 1);
        at += 8 + length + (length & 1);
    }
    return pixels;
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

int hexDigit(char c) {
    return g_ascii_isxdigit(c) ? g_ascii_xdigit_value(c) : -1;
}

// The text with XML character references and the predefined entities replaced, as every
// attribute and text reader sees them. A character that ends a URL in the text ("'", '"', ")")
// and "%" itself come out percent-encoded: written as a reference, it is part of the
// URL, and the URL's own percent-decoding gives it back.
std::string withReferencesReplaced(std::string_view b) {
    std::string out;
    out.reserve(b.size());
    for (std::size_t at = 0; at < b.size(); ++at) {
        if (b[at] != '&') {
            out += b[at];
            continue;
        }
        const std::size_t semicolon = b.find(';', at);
        if (semicolon == std::string_view::npos || semicolon - at > 12) {
            out += b[at];
            continue;
        }
        const std::string_view name = b.substr(at + 1, semicolon - at - 1);
        long code = -1;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            code = digits.empty() ? -1 : std::strtol(digits.c_str(), &end, hex ? 16 : 10);
            if (!end || *end != '\0') code = -1;
        } else if (name == "amp") {
            code = '&';
        } else if (name == "lt") {
            code = '<';
        } else if (name == "gt") {
            code = '>';
        } else if (name == "quot") {
            code = '"';
        } else if (name == "apos") {
            code = '\'';
        }
        if (code <= 0 || code > 0x7F) { // beyond ASCII: never part of a data: URL's syntax
            out += b[at];
            continue;
        }
        const char c = static_cast<char>(code);
        if (c == '\'' || c == '"' || c == ')' || c == '%') {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[(c >> 4) & 0xF];
            out += digits[c & 0xF];
        } else {
            out += c;
        }
        at = semicolon;
    }
    return out;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && hexDigit(text[at + 1]) >= 0 && hexDigit(text[at + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[at + 1]) * 16 + hexDigit(text[at + 2]));
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// Forgiving base64: whitespace and anything outside the alphabet skipped, as decoders do.
std::string base64Decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+' || c == '-')
            value = 62;
        else if (c == '/' || c == '_')
            value = 63;
        if (value < 0) continue;
        bits = (bits << 6) | std::uint32_t(value);
        if (++count == 4) {
            out += static_cast<char>(bits >> 16);
            out += static_cast<char>(bits >> 8);
            out += static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out += static_cast<char>(bits >> 10);
        out += static_cast<char>(bits >> 2);
    } else if (count == 2) {
        out += static_cast<char>(bits >> 4);
    }
    return out;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return out;
}

// The data: URL that starts `text` ("data:" already checked), read as leniently as any reader
// does: the media type and its parameters in any case, percent-encoded or not, the comma too;
// the payload percent-decoded, then base64-decoded when a parameter says so. It ends where the
// text around it would end it.
std::optional<ImagePixels::DataURL> readDataURL(std::string_view text) {
    const std::string_view rest = text.substr(5);
    const std::string low = lowered(rest.substr(0, 1024));
    std::size_t comma = low.find(',');
    std::size_t bodyStart = comma == std::string::npos ? 0 : comma + 1;
    const std::size_t encodedComma = low.find("%2c");
    if (encodedComma != std::string::npos && (comma == std::string::npos || encodedComma < comma)) {
        comma = encodedComma;
        bodyStart = encodedComma + 3;
    }
    if (comma == std::string::npos) return std::nullopt;
    const std::string header = percentDecoded(low.substr(0, comma));
    ImagePixels::DataURL url;
    bool base64 = false;
    std::size_t from = 0;
    for (bool first = true; from <= header.size(); first = false) {
        const std::size_t semicolon = std::min(header.find(';', from), header.size());
        std::string part = header.substr(from, semicolon - from);
        part.erase(std::remove_if(part.begin(), part.end(), [](char c) { return g_ascii_isspace(c); }), part.end());
        if (first)
            url.mediaType = part;
        else if (part == "base64")
            base64 = true;
        from = semicolon + 1;
    }
    std::size_t end = bodyStart;
    while (end < rest.size() && rest[end] != '"' && rest[end] != '\'' && rest[end] != ')') ++end;
    url.bytes = percentDecoded(rest.substr(bodyStart, end - bodyStart));
    if (base64) url.bytes = base64Decoded(url.bytes);
    return url;
}

// The largest bitmap an SVG embeds as a data: URL; unknown when a data: URL of an image type
// holds something whose size cannot be told.
Declared svgDeclared(std::string_view b, int depth) {
    const std::string text = withReferencesReplaced(b);
    const std::string low = lowered(text);
    Size largest;
    for (std::size_t at = low.find("data:"); at != std::string::npos; at = low.find("data:", at + 5)) {
        const auto url = readDataURL(std::string_view(text).substr(at));
        if (!url) continue;
        const Declared inner = depth < 2 ? declaredAt(url->bytes, depth + 1) : Declared{};
        if (inner.kind == Kind::unknown) {
            // Fonts and other data never decoded as pixels; an image type must be readable.
            if (url->mediaType.rfind("image/", 0) == 0) return {};
            continue;
        }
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

std::optional<ImagePixels::DataURL> ImagePixels::dataURL(std::string_view url) {
    if (url.size() < 5 || lowered(url.substr(0, 5)) != "data:") return std::nullopt;
    return readDataURL(url);
}

ImagePixels::Declared ImagePixels::declared(std::string_view bytes) {
    return declaredAt(bytes, 0);
}

std::int64_t ImagePixels::framePixels(std::string_view bytes) {
    std::int64_t pixels = 0;
    if (gifWalk(bytes, &pixels)) return pixels;
    return webpFramePixels(bytes);
}

bool ImagePixels::decodable(std::string_view bytes) {
    const Declared found = declared(bytes);
    if (found.kind == Kind::unknown) return false;
    if (found.kind == Kind::raster && (found.size.width <= 0 || found.size.height <= 0)) return false;
    return found.size.pixels() <= maximumPixels;
}

} // namespace penvarro::platform
