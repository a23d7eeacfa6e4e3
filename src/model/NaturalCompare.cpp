#include "model/NaturalCompare.h"

#include <cstdint>

#include <glib.h>

namespace penvarro::model {

namespace {

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Reads one character at `i` (UTF-8), advancing `i`, and returns it case-folded (simple
// lower-casing). Malformed bytes are taken one by one as their own value.
std::uint32_t nextFolded(std::string_view s, std::size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return (c >= 'A' && c <= 'Z') ? c + 32u : c;
    }
    const char* start = s.data() + i;
    gunichar u = g_utf8_get_char_validated(start, static_cast<gssize>(s.size() - i));
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) {
        ++i;
        return 0x110000u + c; // after every real character
    }
    i = static_cast<std::size_t>(g_utf8_next_char(start) - s.data());
    return g_unichar_tolower(u);
}

} // namespace

int naturalCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        if (isDigit(ca) && isDigit(cb)) {
            // Compare the runs by value: skip leading zeros, then longer is larger, then digits.
            std::size_t ai = i, bj = j;
            while (ai < a.size() && a[ai] == '0') ++ai;
            while (bj < b.size() && b[bj] == '0') ++bj;
            std::size_t ae = ai, be = bj;
            while (ae < a.size() && isDigit(static_cast<unsigned char>(a[ae]))) ++ae;
            while (be < b.size() && isDigit(static_cast<unsigned char>(b[be]))) ++be;
            if (ae - ai != be - bj) return ae - ai < be - bj ? -1 : 1;
            for (std::size_t k = 0; k < ae - ai; ++k) {
                if (a[ai + k] != b[bj + k]) return a[ai + k] < b[bj + k] ? -1 : 1;
            }
            i = ae;
            j = be;
            continue;
        }
        auto fa = nextFolded(a, i);
        auto fb = nextFolded(b, j);
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Equal when folded ("A" and "a", "1" and "01"): a stable, byte-wise tie-break.
    int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

} // namespace penvarro::model

namespace penvarro::model {

std::string naturalSortKey(std::string_view s) {
    std::string key;
    key.reserve(s.size() * 2 + 2);
    appendNaturalSortKey(key, s);
    return key;
}

void appendNaturalSortKey(std::string& key, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (isDigit(c)) {
            // A digit run: '0' (so it orders against other characters as a digit does), the
            // count of significant digits (two bytes, plus one so it is never zero), the digits.
            std::size_t start = i;
            while (start < s.size() && s[start] == '0') ++start;
            std::size_t end = start;
            while (end < s.size() && isDigit(static_cast<unsigned char>(s[end]))) ++end;
            std::size_t digits = end - start + 1;
            key.push_back('0');
            key.push_back(static_cast<char>((digits >> 8) & 0xFF));
            key.push_back(static_cast<char>(digits & 0xFF));
            key.append(s.substr(start, end - start));
            i = end;
            continue;
        }
        if (c < 0x80) {
            key.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
            ++i;
            continue;
        }
        std::size_t before = i;
        auto folded = nextFolded(s, i);
        if (folded >= 0x110000u) {
            // A malformed byte sorts after every character, by its value.
            key.push_back(static_cast<char>(0xF8));
            key.push_back(static_cast<char>(s[before]));
            continue;
        }
        char buffer[6];
        int length = g_unichar_to_utf8(folded, buffer);
        key.append(buffer, static_cast<std::size_t>(length));
    }
    // Names equal when folded are told apart by their bytes, as naturalCompare does.
    key.push_back('\0');
    key.append(s);
}

} // namespace penvarro::model
