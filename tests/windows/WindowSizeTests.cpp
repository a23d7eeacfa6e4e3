/*
 * Holds the text form of a window size to its rules in both directions. A table of strings goes
 * through parseWindowSize, each paired with the size or the nullopt it must give; formatWindowSize
 * is then checked alone and fed back into the parser.
 */
#include "windows/WindowSize.h"

#include <gtest/gtest.h>

namespace windowSizeTests {

using penvarro::windows::formatWindowSize;
using penvarro::windows::parseWindowSize;
using penvarro::windows::WindowSize;

namespace {

struct ParseCase {
    const char* text;
    std::optional<WindowSize> expected;
};

class WindowSizeParseTest : public testing::TestWithParam<ParseCase> {};

} // namespace

TEST_P(WindowSizeParseTest, ParsesOrRejects) {
    auto& c = GetParam();
    EXPECT_EQ(parseWindowSize(c.text), c.expected) << "\"" << c.text << "\"";
}

// Empty pieces around an x are skipped, so "1280xx800" still gives 1280 by 800, but a third
// number, a space or a unit rejects the whole text.
INSTANTIATE_TEST_SUITE_P(
    WindowSizeTest, WindowSizeParseTest,
    testing::Values(ParseCase{"1280x800", WindowSize{1280, 800}}, ParseCase{"1280.5x800", WindowSize{1280.5, 800}},
                    ParseCase{"1280xx800", WindowSize{1280, 800}}, ParseCase{"x1280x800", WindowSize{1280, 800}},
                    ParseCase{"1280x800x", WindowSize{1280, 800}}, ParseCase{"1280x800x2", std::nullopt},
                    ParseCase{"1280", std::nullopt}, ParseCase{"", std::nullopt}, ParseCase{"x", std::nullopt},
                    ParseCase{"wide x tall", std::nullopt}, ParseCase{"1280 x 800", std::nullopt},
                    ParseCase{"1280x800px", std::nullopt},
                    // Values no window can have.
                    ParseCase{"infxnan", std::nullopt}, ParseCase{"0x800", std::nullopt},
                    ParseCase{"-5x10", std::nullopt}, ParseCase{"800x0", std::nullopt},
                    ParseCase{"1e400x800", std::nullopt}));

// The fraction is dropped, not rounded: 1024.9 gives 1024, where rounding would give 1025.
TEST(WindowSizeTest, FormatTruncatesTowardZero) {
    EXPECT_EQ(formatWindowSize(1024.9, 700.2), "1024x700");
    EXPECT_EQ(formatWindowSize(1024.7, 768.2), "1024x768");
    EXPECT_EQ(formatWindowSize(1280, 800), "1280x800");
}

TEST(WindowSizeTest, AFormattedSizeParsesBack) {
    EXPECT_EQ(parseWindowSize(formatWindowSize(1366.6, 768.1)), (WindowSize{1366, 768}));
}

} // namespace windowSizeTests
