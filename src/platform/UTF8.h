#pragma once

// The program's one UTF-8 codec: well-formedness as Unicode defines it (no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequence) and, where text must be repaired,
// one U+FFFD for each maximal ill-formed subpart, the practice browsers and the Unicode
// standard recommend. Everything that encodes, decodes or checks UTF-8 goes through here.

#include <cstddef>
#include <string>
#include <string_view>

namespace penvarro::platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
constexpr bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
// The scalar a high surrogate and the low one after it stand for.
constexpr char32_t combineSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// The two UTF-16 code units of a scalar above U+FFFF: the high surrogate, then the low one.
constexpr char16_t highSurrogateOf(char32_t c) {
    return static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
}
constexpr char16_t lowSurrogateOf(char32_t c) {
    return static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
}
// A code point that may stand in text: not a surrogate, not above U+10FFFF.
constexpr bool isUnicodeScalar(char32_t c) {
    return c <= 0x10FFFF && !isSurrogate(c);
}

// Appends the UTF-8 form of `c`; a value that is not a scalar (a lone surrogate, above
// U+10FFFF) is written as U+FFFD, so the output is always well-formed.
void appendUTF8(std::string& out, char32_t c);

// One step of decoding: the scalar at the start of the input and the bytes it takes. For an
// ill-formed start `valid` is false, `scalar` is U+FFFD and `length` is that of the maximal
// subpart (at least 1), the unit that is replaced as a whole.
struct UTF8Step {
    char32_t scalar;
    int length;
    bool valid;
};

// Decodes the sequence at `p` (before `end`, which must be beyond `p`).
inline UTF8Step decodeUTF8At(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {lead, 1, true};
    int length;
    char32_t scalar;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlongs
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // no overlongs
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return {kReplacementCharacter, 1, false};
    }
    const unsigned char* q = p + 1;
    if (q >= end || *q < low || *q > high) return {kReplacementCharacter, 1, false};
    scalar = (scalar << 6) | (*q & 0x3F);
    for (int i = 2; i < length; ++i) {
        ++q;
        if (q >= end || *q < 0x80 || *q > 0xBF) return {kReplacementCharacter, i, false};
        scalar = (scalar << 6) | (*q & 0x3F);
    }
    return {scalar, length, true};
}

// True when `bytes` is well-formed UTF-8. NUL is allowed.
bool isValidUTF8(std::string_view bytes);
// True when `bytes` is well-formed UTF-8 without a NUL: text as GLib's validation takes it, for
// what is handed to C strings or GLib's text functions.
bool isUTF8Text(std::string_view bytes);

// `bytes` with each maximal ill-formed subpart replaced by U+FFFD (well-formed input comes
// back unchanged).
std::string decodeUTF8Lossy(std::string_view bytes);

// A file name (or path) as menus, titles and the sidebar show it: GLib's display-name form (bytes
// that are not text in the file-name encoding become U+FFFD), and every bidirectional control
// character (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) shown as U+FFFD too,
// so that a name cannot display as another extension; so is every control character and line
// or paragraph separator (U+2028, U+2029), so that a name is always one line (a menu row).
// Always well-formed UTF-8, never empty for a non-empty name.
std::string displayName(std::string_view name);
// Whether `c` is a control character (C0, DEL, C1) or a line or paragraph separator.
constexpr bool isControlOrSeparator(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}
// Whether `c` is one of those bidirectional controls.
constexpr bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Calls `visit(char32_t)` with every scalar of `bytes`, U+FFFD for each maximal ill-formed
// subpart. Answers whether the input was well-formed.
template <typename Visit>
bool forEachUTF8Scalar(std::string_view bytes, Visit&& visit) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto end = p + bytes.size();
    bool wellFormed = true;
    while (p < end) {
        const UTF8Step step = decodeUTF8At(p, end);
        wellFormed = wellFormed && step.valid;
        visit(step.scalar);
        p += step.length;
    }
    return wellFormed;
}

} // namespace penvarro::platform
