#include "model/RelativeDateText.h"

#include <gtest/gtest.h>

namespace relativeDateTextTests {

using namespace penvarro::model;
using namespace std::chrono_literals;

namespace {

struct RelativeCase {
    std::chrono::seconds offset; // date minus now
    const char* text;
};

class RelativeDateTextTest : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeDateTextTest, TellsTheLargestWholeUnit) {
    const auto now = std::chrono::system_clock::time_point{} + 1000 * 24h * 365;
    EXPECT_EQ(relativeDateText(now + GetParam().offset, now), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, RelativeDateTextTest,
                         ::testing::Values(RelativeCase{0s, "now"}, RelativeCase{-1s, "1 s ago"},
                                           RelativeCase{-59s, "59 s ago"}, RelativeCase{-60s, "1 min ago"},
                                           RelativeCase{-(59min + 59s), "59 min ago"}, RelativeCase{-2h, "2 hr ago"},
                                           RelativeCase{-24h, "1 day ago"}, RelativeCase{-48h, "2 days ago"},
                                           RelativeCase{-13 * 24h, "1 wk ago"}, RelativeCase{-14 * 24h, "2 wk ago"},
                                           RelativeCase{-45 * 24h, "1 mo ago"}, RelativeCase{-800 * 24h, "2 yr ago"},
                                           RelativeCase{90s, "in 1 min"}, RelativeCase{2h, "in 2 hr"},
                                           RelativeCase{3 * 24h, "in 3 days"}, RelativeCase{400 * 24h, "in 1 yr"}));

TEST(RelativeDateTextDurationTest, PartsOfASecondCountAsNow) {
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(relativeDateText(now - 400ms, now), "now");
    EXPECT_EQ(relativeDateText(now + 999ms, now), "now");
}

} // namespace

} // namespace relativeDateTextTests
