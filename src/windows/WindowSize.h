#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace penvarro::windows {

// The document window size setting: the content size of the last document top-level that was
// resized or closed, used for the next new one.
inline constexpr const char* windowSizeDefaultsKey = "PenvarroDocumentWindowSize";

struct WindowSize {
    double width = 0;
    double height = 0;
    bool operator==(const WindowSize&) const = default;
};

// "<width>x<height>", each truncated toward zero to a whole number (1024.7 x 768.2 -> "1024x768").
std::string formatWindowSize(double width, double height);

// The size stored as text: split at every "x" with empty pieces dropped; exactly two pieces
// that are decimal numbers. Sizes no window can have (zero, negative, not finite) are
// rejected too, so a hand-edited value can never give an unusable window.
std::optional<WindowSize> parseWindowSize(std::string_view text);

} // namespace penvarro::windows
