/*
 * Converts a window size to text such as "650x900" and back. Parsing splits the text into pieces
 * and hands each to a number reader that refuses leftovers, so a damaged value gives no size.
 */
#include "windows/WindowSize.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace penvarro::windows {

namespace {

// A whole decimal floating-point number, as the C library reads it; nothing may follow it.
std::optional<double> parseDecimal(const std::string& piece) {
    // strtod skips leading blanks by itself, so " 650" has to be refused here.
    if (piece.empty() || std::isspace(static_cast<unsigned char>(piece.front()))) return std::nullopt;
    const char* begin = piece.c_str();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    // "650p" stops at the p and is refused, but strtod also reads "inf" and "nan", which
    // parseWindowSize must reject later.
    if (end == begin || *end != '\0') return std::nullopt;
    return value;
}

} // namespace

std::string formatWindowSize(double width, double height) {
    auto whole = [](double v) -> long long {
        // Converting infinity or NaN to an integer is undefined, so either becomes 0, which
        // parseWindowSize rejects.
        if (!std::isfinite(v)) return 0;
        return static_cast<long long>(std::trunc(v));
    };
    return std::to_string(whole(width)) + "x" + std::to_string(whole(height));
}

std::optional<WindowSize> parseWindowSize(std::string_view text) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (c == 'x') {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has no promised content.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    if (pieces.size() != 2) return std::nullopt;
    auto width = parseDecimal(pieces[0]);
    auto height = parseDecimal(pieces[1]);
    if (!width || !height) return std::nullopt;
    if (!std::isfinite(*width) || !std::isfinite(*height) || *width <= 0 || *height <= 0) return std::nullopt;
    return WindowSize{*width, *height};
}

} // namespace penvarro::windows
