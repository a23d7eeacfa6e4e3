/*
 * Checks that assertMainThread passes on the main thread, aborts elsewhere with its label in the
 * message, and lets calls through once switched off.
 */
#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace mainThreadTests {

using namespace penvarro::platform;

TEST(MainThreadChecks, AreOnInTestsWhateverTheBuildType) {
    EXPECT_TRUE(mainThreadChecksEnabled());
    assertMainThread("on the main thread"); // passes
}

TEST(MainThreadChecksDeathTest, CodeCalledOffTheMainThreadAborts) {
    // The child process runs the test afresh instead of continuing from a fork, which suits a
    // statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { assertMainThread("Widget::update"); }).join(),
                 "Widget::update called off the main thread");
}

TEST(MainThreadChecks, SwitchedOffTheyLetEverythingThrough) {
    setMainThreadChecksEnabled(false);
    std::thread([] { assertMainThread("anything"); }).join();
    // The switch outlasts this test, so later ones need it back on.
    setMainThreadChecksEnabled(true);
    SUCCEED();
}

} // namespace mainThreadTests
