/*
 * Drives CompareHUDTimer from a clock the test moves, then checks the message and icon chosen for
 * the notices. The clock gives the timer its sleep function: each sleep stores a deadline and
 * suspends on an event. Moving the clock sets the events that are due and runs the main loop, so
 * the woken tasks can reach the dismissal callback. The tests count those callbacks, and time
 * passes for the timer only through the clock.
 */
#include "detail/CompareHUDModel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace compareHUDTimerTests {

using namespace penvarro;
using namespace std::chrono_literals;
using detail::CompareHUDTimer;
using HUD = state::ActiveCompareHUD;

namespace {

// A clock the test moves: each wait ends once the clock has passed its deadline.
class ManualClock {
public:
    std::chrono::milliseconds now{0};

    CompareHUDTimer::Sleep sleeper() {
        return [this](std::chrono::milliseconds duration) -> platform::Task<void> {
            platform::AsyncEvent woken;
            // The list holds a copy of the event while the coroutine waits on its own, so setting
            // the stored copy has to wake the other one.
            waits_.push_back({now + duration, woken});
            co_await woken.wait();
        };
    }
    void advance(std::chrono::milliseconds by) {
        now += by;
        // Entries stay in the list, so an event that is already due is set again on later moves.
        for (auto& wait : waits_)
            if (wait.deadline <= now) wait.event.set();
        // Every woken task runs before the test looks.
        test::runMainLoopFor(20ms);
    }

private:
    struct Wait {
        std::chrono::milliseconds deadline;
        platform::AsyncEvent event;
    };
    std::vector<Wait> waits_;
};

// The timer's callbacks point into this object and at the clock. Members are destroyed in reverse
// order, so the timer goes before both.
struct CompareHUDTimerTest : ::testing::Test {
    ManualClock clock;
    int dismissals = 0;
    CompareHUDTimer timer{[this] { ++dismissals; }, clock.sleeper()};
};

TEST_F(CompareHUDTimerTest, DismissesAfterThreeSeconds) {
    timer.show(HUD::largeDocPending());
    clock.advance(2999ms);
    EXPECT_EQ(dismissals, 0);
    clock.advance(1ms);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(timer.isWaiting());
}

TEST_F(CompareHUDTimerTest, ADifferentValueRestartsTheWaitAnEqualOneDoesNot) {
    const auto date = std::chrono::system_clock::now();
    timer.show(HUD::noChanges(date));
    clock.advance(2000ms);
    timer.show(HUD::noChanges(date)); // equal: the running wait goes on
    // The first wait began at 0 and ends at 3000. A restart at 2000 would have moved its end to
    // 5000 and left the count at 0.
    clock.advance(1000ms);
    EXPECT_EQ(dismissals, 1);

    timer.show(HUD::largeDocPending());
    clock.advance(2000ms);
    timer.show(HUD::splitFallback()); // another case
    clock.advance(2000ms);
    EXPECT_EQ(dismissals, 1);
    // The deadlines so far were 6000 for the notice shown at 3000 and 8000 for the one shown at
    // 5000. This one, shown at 7000, ends at 10000, so 9000 is still too early.
    timer.show(HUD::noChanges(date - 1h)); // noChanges of another date is another value
    clock.advance(2000ms);
    EXPECT_EQ(dismissals, 1);
    clock.advance(1000ms);
    EXPECT_EQ(dismissals, 2);
}

TEST_F(CompareHUDTimerTest, ADismissalCancelsTheWait) {
    timer.show(HUD::largeDocPending());
    clock.advance(1000ms);
    // The callback runs inside dismiss(), before the clock moves again.
    timer.dismiss();
    EXPECT_EQ(dismissals, 1);
    clock.advance(5000ms);
    EXPECT_EQ(dismissals, 1) << "the cancelled wait called nothing";

    // The notice taken away by its owner: nothing is called at all.
    timer.show(HUD::splitFallback());
    timer.show(HUD::none());
    clock.advance(5000ms);
    EXPECT_EQ(dismissals, 1);
}

TEST(CompareHUDTimerLifetimeTest, ATimerGoneBeforeItsWaitEndsCallsNothing) {
    ManualClock clock;
    int dismissals = 0;
    {
        CompareHUDTimer timer([&] { ++dismissals; }, clock.sleeper());
        timer.show(HUD::largeDocPending());
    }
    clock.advance(5000ms);
    EXPECT_EQ(dismissals, 0);
}

TEST(CompareHUDContentTest, EachCaseHasItsIconAndMessage) {
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(detail::compareHUDContent(HUD::none(), now), std::nullopt);
    EXPECT_EQ(detail::compareHUDContent(HUD::noChanges(now - 2h), now)->message, "No changes vs 2 hr ago");
    EXPECT_EQ(detail::compareHUDContent(HUD::noChanges(now + 3 * 24h), now)->message, "No changes vs in 3 days");
    EXPECT_EQ(detail::compareHUDContent(HUD::largeDocPending(), now)->message,
              "Diff highlights pending for large files");
    EXPECT_EQ(detail::compareHUDContent(HUD::splitFallback(), now)->message,
              "Side by Side pending for large files — using inline");
    EXPECT_EQ(detail::compareHUDContent(HUD::largeDocPending(), now)->iconName, "document-open-recent-symbolic");
}

} // namespace

} // namespace compareHUDTimerTests
