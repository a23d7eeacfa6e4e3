#include "settings/TooltipKeyCaps.h"
#include "settings/TooltipPanelFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tooltipLayoutTests {

using penvarro::model::AppShortcut;
using namespace penvarro::settings;

namespace {

// --- Placement ---

struct PlacementCase {
    std::string name;
    double fittingWidth, fittingHeight;
    TooltipRect anchor;
    std::vector<TooltipRect> monitors;
    std::optional<std::size_t> primary;
    TooltipRect expected;
};

const TooltipRect monitor{0, 0, 1000, 800};

class TooltipPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(TooltipPlacementTest, Frame) {
    const auto& c = GetParam();
    EXPECT_EQ(tooltipPanelFrame(c.fittingWidth, c.fittingHeight, c.anchor, c.monitors, c.primary), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    , TooltipPlacementTest,
    testing::Values(
        // Centred under the anchor, 4 below it.
        PlacementCase{"CentredBelow", 100, 30, {200, 100, 40, 20}, {monitor}, {}, {170, 124, 100, 30}},
        // A small label still gives 40 × 24.
        PlacementCase{"AtLeastFortyByTwentyFour", 12, 10, {200, 100, 40, 20}, {monitor}, {}, {200, 124, 40, 24}},
        PlacementCase{"ExactlyTheMinimum", 40, 24, {200, 100, 40, 20}, {monitor}, {}, {200, 124, 40, 24}},
        // Within 8 of the bottom: above the anchor.
        PlacementCase{"FlippedAboveNearTheBottom", 100, 30, {200, 750, 40, 20}, {monitor}, {}, {170, 716, 100, 30}},
        PlacementCase{"JustFitsBelow", 100, 30, {200, 738, 40, 20}, {monitor}, {}, {170, 762, 100, 30}},
        // Near the right edge: moved left so that 8 remain.
        PlacementCase{"KeptEightFromTheRight", 100, 30, {960, 100, 40, 20}, {monitor}, {}, {892, 124, 100, 30}},
        PlacementCase{"KeptEightFromTheLeft", 100, 30, {0, 100, 20, 20}, {monitor}, {}, {8, 124, 100, 30}},
        // Wider than the monitor: the left margin wins.
        PlacementCase{"LeftMarginWinsWhenTooWide", 1200, 30, {500, 100, 40, 20}, {monitor}, {}, {8, 124, 1200, 30}},
        // Taller than the room above and below: the bottom margin wins.
        PlacementCase{
            "BottomMarginWinsWhenTooTall", 100, 900, {200, 100, 40, 20}, {monitor}, {}, {170, -108, 100, 900}},
        // The monitor that holds the anchor's bottom-left corner, not the first one.
        PlacementCase{"TheAnchorsMonitor",
                      100,
                      30,
                      {1990, 100, 40, 20},
                      {monitor, {1000, 0, 1000, 800}},
                      {},
                      {1892, 124, 100, 30}},
        // An anchor on no monitor: the primary one.
        PlacementCase{"ThePrimaryMonitorOtherwise", 100, 30, {3000, 100, 40, 20}, {monitor}, 0, {892, 124, 100, 30}},
        // No monitor at all: unclamped.
        PlacementCase{"UnclampedWithoutAMonitor", 100, 30, {3000, 100, 40, 20}, {}, {}, {2970, 124, 100, 30}}),
    [](const auto& info) { return info.param.name; });

// --- Key caps ---

struct KeyCapCase {
    AppShortcut shortcut;
    std::vector<std::string> caps;
};

class TooltipKeyCapTest : public testing::TestWithParam<KeyCapCase> {};

TEST_P(TooltipKeyCapTest, WrittenAsTheToolkitsAcceleratorLabel) {
    EXPECT_EQ(tooltipKeyCaps(GetParam().shortcut), GetParam().caps);
}

INSTANTIATE_TEST_SUITE_P(, TooltipKeyCapTest,
                         testing::Values(KeyCapCase{AppShortcut::increaseFontSize, {"Ctrl+="}},
                                         KeyCapCase{AppShortcut::toggleSidebarBackslash, {"Ctrl+Backslash"}},
                                         KeyCapCase{AppShortcut::navigateBack, {"Ctrl+["}},
                                         KeyCapCase{AppShortcut::navigateForward, {"Ctrl+]"}},
                                         KeyCapCase{AppShortcut::newDocument, {"Ctrl+N"}},
                                         KeyCapCase{AppShortcut::toggleDiff, {"Shift+Ctrl+D"}},
                                         KeyCapCase{AppShortcut::toggleDiffStyle, {"Shift+Ctrl+Alt+D"}},
                                         KeyCapCase{AppShortcut::toggleSidebarCtrlS, {"Ctrl+Super+S"}},
                                         KeyCapCase{AppShortcut::softWrap, {"Alt+Z"}},
                                         KeyCapCase{AppShortcut::enclosingFolder, {"Ctrl+Up"}}));

TEST(TooltipKeyCapContentTest, ShortcutGroupShowsTheFirstAsCapsAndTheSecondAsText) {
    EXPECT_TRUE(tooltipShortcutGroup({}).isEmpty());
    EXPECT_EQ(tooltipShortcutGroup({}).alternative, std::nullopt);

    auto one = tooltipShortcutGroup({AppShortcut::readingMode});
    EXPECT_EQ(one.keyCaps, (std::vector<std::string>{"Ctrl+R"}));
    EXPECT_EQ(one.alternative, std::nullopt);

    auto two = tooltipShortcutGroup({AppShortcut::toggleSidebarBackslash, AppShortcut::toggleSidebarCtrlS});
    EXPECT_EQ(two.keyCaps, (std::vector<std::string>{"Ctrl+Backslash"}));
    EXPECT_EQ(two.alternative, "Ctrl+Super+S");

    auto three = tooltipShortcutGroup(
        {AppShortcut::toggleSidebarBackslash, AppShortcut::toggleSidebarCtrlS, AppShortcut::newDocument});
    EXPECT_EQ(three, two) << "a third shortcut is not shown";
    EXPECT_STREQ(TooltipShortcutGroup::alternativeWord, "or");
}

} // namespace

} // namespace tooltipLayoutTests
