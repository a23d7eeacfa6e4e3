/*
 * Pins the wording of shortcuts in a tooltip as plain data, with no widget involved. A table maps
 * single shortcuts to their key caps, and a second test feeds lists of none to three shortcuts to
 * the grouping function, which turns the first into caps and the second into text.
 */
#include "settings/TooltipKeyCaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tooltipLayoutTests {

using penvarro::model::AppShortcut;
using namespace penvarro::settings;

namespace {

// --- Key caps ---

struct KeyCapCase {
    AppShortcut shortcut;
    std::vector<std::string> caps;
};

class TooltipKeyCapTest : public testing::TestWithParam<KeyCapCase> {};

// Vector equality checks the order as well: the modifiers stand before the key.
TEST_P(TooltipKeyCapTest, OneCapForEachModifierAndOneForTheKeyInGnomesWords) {
    EXPECT_EQ(tooltipKeyCaps(GetParam().shortcut), GetParam().caps);
}

// Ctrl follows Shift and precedes Alt or Super, as in Shift, Ctrl, Alt, D. Letters are upper case,
// the backslash is spelled out, and brackets and the equals sign stay characters. The empty first
// argument gives the suite no name prefix.
INSTANTIATE_TEST_SUITE_P(, TooltipKeyCapTest,
                         testing::Values(KeyCapCase{AppShortcut::increaseFontSize, {"Ctrl", "="}},
                                         KeyCapCase{AppShortcut::toggleSidebarBackslash, {"Ctrl", "Backslash"}},
                                         KeyCapCase{AppShortcut::navigateBack, {"Ctrl", "["}},
                                         KeyCapCase{AppShortcut::navigateForward, {"Ctrl", "]"}},
                                         KeyCapCase{AppShortcut::newDocument, {"Ctrl", "N"}},
                                         KeyCapCase{AppShortcut::toggleDiff, {"Shift", "Ctrl", "D"}},
                                         KeyCapCase{AppShortcut::toggleDiffStyle, {"Shift", "Ctrl", "Alt", "D"}},
                                         KeyCapCase{AppShortcut::toggleSidebarCtrlS, {"Ctrl", "Super", "S"}},
                                         KeyCapCase{AppShortcut::softWrap, {"Alt", "Z"}},
                                         KeyCapCase{AppShortcut::enclosingFolder, {"Ctrl", "\u2191"}}));

TEST(TooltipKeyCapContentTest, ShortcutGroupShowsTheFirstAsCapsAndTheSecondAsText) {
    // No shortcuts means no caps and an absent alternative, not an empty string.
    EXPECT_TRUE(tooltipShortcutGroup({}).isEmpty());
    EXPECT_EQ(tooltipShortcutGroup({}).alternative, std::nullopt);

    auto one = tooltipShortcutGroup({AppShortcut::readingMode});
    EXPECT_EQ(one.keyCaps, (std::vector<std::string>{"Ctrl", "R"}));
    EXPECT_EQ(one.alternative, std::nullopt);

    // The second is written as the menus write it.
    auto two = tooltipShortcutGroup({AppShortcut::toggleSidebarBackslash, AppShortcut::toggleSidebarCtrlS});
    EXPECT_EQ(two.keyCaps, (std::vector<std::string>{"Ctrl", "Backslash"}));
    EXPECT_EQ(two.alternative, "Ctrl+Super+S");
    EXPECT_EQ(tooltipShortcutText(AppShortcut::toggleDiff), "Shift+Ctrl+D");

    auto three = tooltipShortcutGroup(
        {AppShortcut::toggleSidebarBackslash, AppShortcut::toggleSidebarCtrlS, AppShortcut::newDocument});
    EXPECT_EQ(three, two) << "a third shortcut is not shown";
    // This is a C string, so its characters are compared and not its address.
    EXPECT_STREQ(TooltipShortcutGroup::alternativeWord, "or");
}

} // namespace

} // namespace tooltipLayoutTests
