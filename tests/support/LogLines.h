#pragma once

// What the program logs, counted: how a test sees how often the program did something it
// keeps no count of. Hold a platform::LogCapture across the steps (it also turns on the debug
// and info lines), then count.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/Log.h"

namespace penvarro::test {

// How many lines `capture` holds of the log category `category` whose message begins with `start`.
inline std::size_t countLogLines(const platform::LogCapture& capture, std::string_view category,
                                 std::string_view start) {
    const auto lines = capture.lines(category);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.message.starts_with(start); }));
}

} // namespace penvarro::test
