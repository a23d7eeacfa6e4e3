#include "platform/UTF8.h"

#include <glib.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace penvarro::platform {

namespace {

// The scans below find the first non-ASCII byte of a word by its lowest set bit.
static_assert(std::endian::native == std::endian::little, "the word-wise scans assume little-endian byte order");

// The first byte at or after `p` that is not ASCII, or `end`. ASCII dominates source and
// prose: eight bytes are tested at a time.
const unsigned char* skipASCII(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t high = word & 0x8080808080808080ull;
        if (high != 0) return p + static_cast<unsigned>(std::countr_zero(high)) / 8;
        p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    return p;
}

} // namespace

void appendUTF8(std::string& out, char32_t c) {
    if (!isUnicodeScalar(c)) c = kReplacementCharacter;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 2);
    } else if (c < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 4);
    }
}

bool isValidUTF8(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    while ((p = skipASCII(p, end)) < end) {
        const UTF8Step step = decodeUTF8At(p, end);
        if (!step.valid) return false;
        p += step.length;
    }
    return true;
}

bool isUTF8Text(std::string_view bytes) {
    return bytes.find('\0') == std::string_view::npos && isValidUTF8(bytes);
}

std::string decodeUTF8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    auto runStart = p; // start of the well-formed run not yet copied
    while ((p = skipASCII(p, end)) < end) {
        const UTF8Step step = decodeUTF8At(p, end);
        if (!step.valid) {
            out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(p - runStart));
            out.append("\xEF\xBF\xBD");
            runStart = p + step.length;
        }
        p += step.length;
    }
    out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(end - runStart));
    return out;
}

std::string displayName(std::string_view name) {
    // A name never holds NUL; what follows one could not be shown anyway.
    const std::string bytes(name.substr(0, name.find('\0')));
    gchar* shown = g_filename_display_name(bytes.c_str());
    std::string text = shown ? shown : decodeUTF8Lossy(bytes);
    g_free(shown);
    std::string out;
    out.reserve(text.size());
    forEachUTF8Scalar(text, [&](char32_t c) {
        appendUTF8(out, isBidiControl(c) || isControlOrSeparator(c) ? kReplacementCharacter : c);
    });
    return out;
}

} // namespace penvarro::platform
