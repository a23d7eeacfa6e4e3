#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detail/DetailEditorWiring.h"

#include <chrono>

namespace detailEditorWiringTests {

using namespace penvarro;
using namespace std::chrono_literals;
using test::runMainLoopFor;
using test::runMainLoopUntil;

TEST(WikilinkSyncTest, SeveralRevisionsGiveOnePushAfterTheLast) {
    detail::WikilinkSyncScheduler scheduler;
    int pushes = 0;
    std::chrono::steady_clock::time_point lastRestart;
    std::chrono::steady_clock::time_point pushedAt;
    // Restarted back to back, with no main-loop turn between that could let an earlier timer
    // fire on a busy machine: each restart must replace the pending one.
    for (int i = 0; i < 5; ++i) {
        lastRestart = std::chrono::steady_clock::now();
        scheduler.restart([&] {
            ++pushes;
            pushedAt = std::chrono::steady_clock::now();
        });
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return pushes > 0; }, 10s));
    // Never earlier than the delay after the last change (a busy machine may be later).
    EXPECT_GE(pushedAt - lastRestart, 120ms);
    runMainLoopFor(300ms);
    EXPECT_EQ(pushes, 1);
    EXPECT_FALSE(scheduler.isPending());
}

TEST(WikilinkSyncTest, ACancelledOrDroppedSyncSendsNothing) {
    int pushes = 0;
    {
        detail::WikilinkSyncScheduler scheduler(10ms);
        scheduler.restart([&] { ++pushes; });
        EXPECT_TRUE(scheduler.isPending());
        scheduler.cancel();
        EXPECT_FALSE(scheduler.isPending());
        scheduler.restart([&] { ++pushes; });
    } // dropped while pending
    runMainLoopFor(200ms);
    EXPECT_EQ(pushes, 0);
}

} // namespace detailEditorWiringTests
