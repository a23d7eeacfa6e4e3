#include <gtest/gtest.h>

#include <chrono>

#include "TestSupport.h"
#include "platform/ApplicationActivity.h"
#include "platform/NotificationCenter.h"

namespace applicationActivityTests {

using namespace penvarro::platform;
using penvarro::test::runMainLoopFor;

// The program becomes active when one of its windows takes the focus while none had it; the
// focus moving between its own windows is no activation.
TEST(ApplicationActivityTests, PostsOnlyWhenTheProgramBecomesActive) {
    ApplicationActivity activity;
    int posted = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(applicationDidBecomeActiveNotification,
                                                                    [&](const Notification&) { ++posted; });
    int a = 0, b = 0;
    activity.windowDidBecomeActive(&a);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(activity.isActive());
    activity.windowDidBecomeActive(&a); // repeated report
    EXPECT_EQ(posted, 1);

    // From window a to window b: the toolkit reports a first.
    activity.windowDidResignActive(&a);
    activity.windowDidBecomeActive(&b);
    runMainLoopFor(std::chrono::milliseconds(10));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(activity.activeWindowCount(), 1u);

    // Away to another program, then back.
    activity.windowDidResignActive(&b);
    runMainLoopFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(activity.isActive());
    activity.windowDidBecomeActive(&b);
    EXPECT_EQ(posted, 2);

    // A window that goes away while active counts as resigned.
    activity.windowDidResignActive(&b);
    activity.windowDidResignActive(&b);
    runMainLoopFor(std::chrono::milliseconds(10));
    EXPECT_EQ(activity.activeWindowCount(), 0u);
    EXPECT_FALSE(activity.isActive());
}

} // namespace applicationActivityTests
