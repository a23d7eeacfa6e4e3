#include "sidebar/TabBarHeightTracker.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "platform/Defaults.h"

namespace tabBarHeightTrackerTests {

namespace {

using penvarro::sidebar::TabBarHeightTracker;

struct TrackerTest : ::testing::Test {
    penvarro::test::TempDir dir;
    penvarro::platform::Defaults defaults{dir / "defaults.json"};
    TabBarHeightTracker tracker{&defaults};

    std::optional<double> stored() const {
        auto value = defaults.objectForKey(TabBarHeightTracker::heightKey);
        if (!value || !value->is_number()) return std::nullopt;
        return value->get<double>();
    }
};

// A window without a tab row teaches the baseline; one with it, the row's height, which then
// takes the row's height off the sidebar's top inset.
TEST_F(TrackerTest, TheHeightIsLearnedFromTheTwoInsetsAndTakenOffTheTop) {
    EXPECT_EQ(tracker.correctedTopInset(48, true, false), 48);
    EXPECT_EQ(tracker.nonTabbedBaseline, 48);
    // First sight of the row: the height read before learning (28 while none is stored).
    EXPECT_EQ(tracker.correctedTopInset(85, true, true), 85 - 28);
    EXPECT_EQ(stored(), 37);
    EXPECT_EQ(tracker.correctedTopInset(85, true, true), 48);
    // A difference within half a point is not written again.
    defaults.set(TabBarHeightTracker::heightKey, 37.3);
    tracker.record(85);
    EXPECT_EQ(stored(), 37.3);
    tracker.record(86);
    EXPECT_EQ(stored(), 38);
}

struct Case {
    const char* name;
    std::optional<double> baseline;
    std::optional<double> storedHeight;
    double top;
    bool inTabGroup;
    bool rowVisible;
    double corrected;
    std::optional<double> storedAfter;
};

TEST_F(TrackerTest, TheRulesOfTheCorrection) {
    const std::vector<Case> cases = {
        {"no baseline: the stored height, nothing learned", std::nullopt, 30.0, 90, true, true, 60, 30.0},
        {"no baseline, nothing stored: 28", std::nullopt, std::nullopt, 90, true, true, 62, std::nullopt},
        {"a stored 0 counts as none", std::nullopt, 0.0, 90, true, true, 62, 0.0},
        {"too little left: unchanged", 48.0, 37.0, 60, true, true, 60, 12.0},
        {"not in a tab group: unchanged", 48.0, 37.0, 85, false, true, 85, 37.0},
        {"an implausible difference is ignored", 10.0, 37.0, 200, true, true, 163, 37.0},
        {"a smaller inset teaches nothing", 90.0, 37.0, 85, true, true, 48, 37.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TabBarHeightTracker fresh(&defaults);
        fresh.nonTabbedBaseline = c.baseline;
        if (c.storedHeight) {
            defaults.set(TabBarHeightTracker::heightKey, *c.storedHeight);
        } else {
            defaults.remove(TabBarHeightTracker::heightKey);
        }
        EXPECT_EQ(fresh.correctedTopInset(c.top, c.inTabGroup, c.rowVisible), c.corrected);
        EXPECT_EQ(stored(), c.storedAfter);
    }
}

} // namespace

} // namespace tabBarHeightTrackerTests
