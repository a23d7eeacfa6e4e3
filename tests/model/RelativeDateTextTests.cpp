#include "model/RelativeDateText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace relativeDateTextTests {

using namespace penvarro::model;
using namespace std::chrono_literals;

namespace {

struct RelativeCase {
    std::chrono::seconds offset; // date minus now
    const char* text;
};

class RelativeDateTextTest : public ::testing::TestWithParam<RelativeCase> {};

// Fifty years after the clock's epoch: its nanoseconds reach only about 292 years either side.
constexpr auto kFiftyYears = 50 * 365 * 24h;

TEST_P(RelativeDateTextTest, TellsTheLargestWholeUnit) {
    const auto now = std::chrono::system_clock::time_point{} + kFiftyYears;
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

// Walked from two years ahead of a date to three years after it, change by change: each moment
// relativeDateTextChangesAt names comes later, the text reads otherwise there and as before an
// instant earlier.
TEST(RelativeDateTextChangeTest, NamesEachMomentTheTextMovesOn) {
    using namespace std::chrono;
    const auto date = system_clock::time_point{} + kFiftyYears + 123ms;
    const auto instant = system_clock::duration(1);
    std::vector<std::string> seen;
    auto now = date - 2 * 365 * 24h - 5h - 17s;
    while (now < date + 3 * 365 * 24h) {
        const auto next = relativeDateTextChangesAt(date, now);
        ASSERT_GT(next, now);
        const std::string text = relativeDateText(date, now);
        EXPECT_EQ(relativeDateText(date, next - instant), text) << "changed before the moment named";
        EXPECT_NE(relativeDateText(date, next), text) << "no change at the moment named";
        seen.push_back(text);
        now = next;
    }
    const std::vector<std::string> around{"in 2 s", "in 1 s", "now", "1 s ago", "2 s ago"};
    EXPECT_NE(std::search(seen.begin(), seen.end(), around.begin(), around.end()), seen.end());
    for (const char* text :
         {"in 1 yr", "in 12 mo", "in 1 mo", "in 4 wk", "in 59 min", "59 s ago", "1 min ago", "23 hr ago", "6 days ago",
          "1 wk ago", "4 wk ago", "1 mo ago", "12 mo ago", "1 yr ago", "2 yr ago"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), text), seen.end()) << text;
    // In the middle of a minute, the next minute; a second before a month, the month.
    EXPECT_EQ(relativeDateTextChangesAt(date, date + 90s), date + 120s);
    EXPECT_EQ(relativeDateTextChangesAt(date, date + 29 * 24h + 23h), date + 30 * 24h);
}

} // namespace

} // namespace relativeDateTextTests
