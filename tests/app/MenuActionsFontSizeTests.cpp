/*
 * Tests the font size commands through the shared fixture, comparing three places after each one:
 * the live appearance record, the defaults file behind it, and the toolbar refreshes and events
 * the fixture's ports count. A command that leaves the size as it was still has to save, refresh
 * and send. To show that, two tests first make the file differ from the record, so a skipped write
 * leaves the wrong number behind. Counters and events add up over a test, so the loops clear them
 * before each command.
 */
#include "MenuActionsTestSupport.h"

#include <cmath>
#include <limits>

#include "platform/Observation.h"

namespace menuActionsFontSizeTests {

using namespace penvarro;
using namespace penvarro::app;
using namespace penvarro::app::testing;

namespace {

struct MenuActionsFontSizeTests : MenuActionsFixture {
    // The size a fresh record read from the defaults file holds.
    double storedSize() {
        // A second record over the same defaults has no memory of what `appearance` holds, so the
        // value it reports has to come from what was saved.
        model::AppearanceSettings reread{[](const model::FilePreviewAppearance&) {}, defaults};
        return reread.editorFontSize();
    }
    // Writes `size` into the defaults file behind the commands' record.
    void storeBehindTheRecord(double size) {
        // `appearance` keeps its own value while the stored one changes. With 24 in the record and
        // 20 stored, only a real write by the command brings the stored size back to 24.
        model::AppearanceSettings other{[](const model::FilePreviewAppearance&) {}, defaults};
        other.setEditorFontSize(size);
    }
};

TEST_F(MenuActionsFontSizeTests, OneStepWithinElevenToTwentyFour) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double start;
        int direction;
        double expected;
    };
    // Only the side the step moves towards is bounded: an increase gives min(size + 1, 24), a
    // decrease max(size - 1, 11). So 30 steps down to 29, still above the top, while 10.5 steps
    // down to 9.5 and is raised to 11. Values that are not finite are bounded before the step:
    // infinity becomes 24, then 23.
    const Case cases[] = {
        {"increase inside the range", 15, +1, 16},
        {"decrease inside the range", 15, -1, 14},
        {"increase beyond the top comes back to the top", 30, +1, 24},
        {"decrease beyond the top goes one step down", 30, -1, 29},
        {"decrease below the bottom comes up to the bottom", 10.5, -1, 11},
        {"increase below the bottom goes one step up", 10.5, +1, 11.5},
        {"increase at the top stays", 24, +1, 24},
        {"decrease at the bottom stays", 11, -1, 11},
        {"no rounding", 12.25, +1, 13.25},
        {"not a number is pulled to the bottom first", nan, +1, 12},
        {"infinity is pulled to the top first", inf, -1, 23},
        {"minus infinity is pulled to the bottom first", -inf, -1, 11},
    };
    addWindow(item("a.md"));
    addWindow(item("b.md"));
    for (const auto& c : cases) {
        appearance.setEditorFontSize(c.start);
        events.clear();
        toolbarRefreshes = 0;
        menuValidations = 0;
        if (c.direction > 0) {
            actions->view().increaseFontSize();
        } else {
            actions->view().decreaseFontSize();
        }
        EXPECT_EQ(appearance.editorFontSize(), c.expected) << c.name;
        EXPECT_EQ(storedSize(), c.expected) << c.name << ": saved";
        // Neither window is made `current`, so a count of two shows the refresh goes to the
        // registered windows and not just the active one.
        EXPECT_EQ(toolbarRefreshes, 2) << c.name << ": every window's toolbar";
        EXPECT_EQ(menuValidations, 1) << c.name;
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].name, "view.font_size_changed") << c.name;
        EXPECT_EQ(events[0].properties, (platform::TelemetryProperties{{"size", c.expected}})) << c.name;
        EXPECT_EQ(ViewMenuActions::steppedFontSize(c.start, c.direction), c.expected) << c.name;
    }
}

TEST_F(MenuActionsFontSizeTests, AtTheTopIncreaseStillSavesRefreshesAndSendsTheBound) {
    addWindow(item("a.md"));
    appearance.setEditorFontSize(24);
    storeBehindTheRecord(20);
    int notified = 0;
    // The first closure's read is what subscribes to the size; the second runs if that size then
    // changes.
    platform::withObservationTracking([&] { (void)appearance.editorFontSize(); }, [&] { ++notified; });

    actions->activate("increaseFontSize");
    settle();

    EXPECT_EQ(appearance.editorFontSize(), 24);
    EXPECT_EQ(storedSize(), 24) << "the unchanged size is written again";
    EXPECT_EQ(notified, 0) << "observers hear of a real change only";
    EXPECT_EQ(toolbarRefreshes, 1);
    ASSERT_EQ(eventsNamed("view.font_size_changed").size(), 1u);
    EXPECT_EQ(eventsNamed("view.font_size_changed")[0].properties, (platform::TelemetryProperties{{"size", 24.0}}));
}

TEST_F(MenuActionsFontSizeTests, ResetAtFifteenStillSavesRefreshesAndSends) {
    addWindow(item("a.md"));
    // 19 is a real change and 15 is none, yet both must replace the stored 12 with 15.
    for (double start : {19.0, 15.0}) {
        appearance.setEditorFontSize(start);
        storeBehindTheRecord(12);
        events.clear();
        toolbarRefreshes = 0;

        actions->activate("resetFontSize");

        EXPECT_EQ(appearance.editorFontSize(), 15) << start;
        EXPECT_EQ(storedSize(), 15) << start;
        EXPECT_EQ(toolbarRefreshes, 1) << start;
        ASSERT_EQ(events.size(), 1u) << start;
        EXPECT_EQ(events[0].name, "view.font_size_reset");
        EXPECT_TRUE(events[0].properties.empty());
    }
}

} // namespace

} // namespace menuActionsFontSizeTests
