#include "model/LocalizedDateText.h"

#include <gtest/gtest.h>

namespace localizedDateTextTests {

using namespace penvarro::model;

namespace {

// 15 December 2026, 14:03:07.
std::tm afternoon() {
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 15;
    local.tm_hour = 14;
    local.tm_min = 3;
    local.tm_sec = 7;
    local.tm_wday = 2;
    local.tm_yday = 348;
    return local;
}

struct LocaleCase {
    const char* locale;
    const char* dateFormat;
    const char* timeFormat;
    const char* text;
};

class LocalizedDateTextTest : public ::testing::TestWithParam<LocaleCase> {};

// A locale of the user's writes the date its way; the C locales, whose "12/15/26" means
// something else in most countries, give the month's name and the whole year.
TEST_P(LocalizedDateTextTest, FollowsTheLocalesFormatsOrNamesTheMonth) {
    const auto& c = GetParam();
    EXPECT_EQ(localizedDateText(afternoon(), c.locale, c.dateFormat, c.timeFormat), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, LocalizedDateTextTest,
                         ::testing::Values(LocaleCase{"C", "%m/%d/%y", "%H:%M:%S", "Dec 15, 2026 14:03"},
                                           LocaleCase{"C.UTF-8", "%m/%d/%y", "%H:%M:%S", "Dec 15, 2026 14:03"},
                                           LocaleCase{"POSIX", "%m/%d/%y", "%H:%M:%S", "Dec 15, 2026 14:03"},
                                           LocaleCase{"de_DE.UTF-8", "%d.%m.%Y", "%T", "15.12.2026 14:03:07"},
                                           LocaleCase{"en_US.UTF-8", "%m/%d/%Y", "%r", "12/15/2026 02:03:07 PM"},
                                           LocaleCase{"ja_JP.UTF-8", "%Y年%m月%d日", "%H時%M分%S秒",
                                                      "2026年12月15日 14時03分07秒"},
                                           // A locale without a date format of its own falls back as C does.
                                           LocaleCase{"xx_XX.UTF-8", "", "", "Dec 15, 2026 14:03"}));

// Told to, the time has its seconds: from the locale's own time where it writes them, else
// added after its date; the fallback adds them to its minutes.
TEST(LocalizedDateTextWithSeconds, TellsTheSecondsWhereverTheFormatLeavesThemOut) {
    const LocaleCase cases[] = {
        {"C", "%m/%d/%y", "%H:%M:%S", "Dec 15, 2026 14:03:07"},
        {"de_DE.UTF-8", "%d.%m.%Y", "%T", "15.12.2026 14:03:07"},
        {"en_US.UTF-8", "%m/%d/%Y", "%r", "12/15/2026 02:03:07 PM"},
        {"xx_XX.UTF-8", "%d/%m/%Y", "%H:%M", "15/12/2026 14:03:07"},
        {"yy_YY.UTF-8", "%d/%m/%Y", "", "15/12/2026 14:03:07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localizedDateText(afternoon(), c.locale, c.dateFormat, c.timeFormat, true), c.text) << c.locale;
}

// The program's own locale here is a C one (no other is set up for the tests).
TEST(LocalizedDateTextOfTheProcess, NamesTheMonthInTheCLocale) {
    const std::time_t seconds = 1'797'343'387; // mid-December 2026
    std::tm local{};
    ASSERT_TRUE(::localtime_r(&seconds, &local));
    const auto text = localizedDateText(std::chrono::system_clock::from_time_t(seconds));
    char year[8];
    std::strftime(year, sizeof year, "%Y", &local);
    EXPECT_NE(text.find(year), std::string::npos) << text;
    EXPECT_EQ(text.find('/'), std::string::npos) << text;
}

} // namespace

} // namespace localizedDateTextTests
