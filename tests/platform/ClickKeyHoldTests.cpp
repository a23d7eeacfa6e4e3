#include "platform/ClickKeyHold.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace clickKeyHoldTests {

using penvarro::platform::ClickKeyHold;
using namespace std::chrono_literals;

namespace {

// The window's waits and the main loop's timers, as the hold sees them: a wait lasts while its
// token lives; a timer fires when the test says.
struct Window {
    int waitsBegun = 0;
    std::weak_ptr<void> lastWait;

    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> fire;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Timer>> timers;

    ClickKeyHold::BeginWait beginWait() {
        return [this] {
            ++waitsBegun;
            auto token = std::make_shared<int>(0);
            lastWait = token;
            return token;
        };
    }
    ClickKeyHold::Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            auto timer = std::make_shared<Timer>(Timer{delay, std::move(fire)});
            timers.push_back(timer);
            return [timer] { timer->cancelled = true; };
        };
    }
    bool keysWait() const { return !lastWait.expired(); }
    std::size_t timersRunning() const {
        std::size_t n = 0;
        for (const auto& t : timers) n += t->cancelled ? 0 : 1;
        return n;
    }
    // The timer set last runs out (if it still runs).
    void lastTimerRunsOut() {
        ASSERT_FALSE(timers.empty());
        auto timer = timers.back();
        if (timer->cancelled) return;
        timer->cancelled = true;
        timer->fire();
    }
};

} // namespace

// One wait covers every release not yet answered; the keys go on with the last answer.
TEST(ClickKeyHoldTests, OneWaitLastsUntilEveryReleaseIsAnswered) {
    Window window;
    ClickKeyHold hold(window.beginWait(), window.scheduler());
    EXPECT_FALSE(window.keysWait());

    hold.released();
    hold.released();
    hold.released();
    EXPECT_TRUE(window.keysWait());
    EXPECT_EQ(window.waitsBegun, 1);
    EXPECT_EQ(hold.unanswered(), 3u);

    hold.answered();
    hold.answered();
    EXPECT_TRUE(window.keysWait());
    hold.answered();
    EXPECT_FALSE(window.keysWait());
    EXPECT_FALSE(hold.isHolding());
    EXPECT_EQ(window.timersRunning(), 0u) << "the bound's timer outlived the wait";

    // A later click begins a wait of its own.
    hold.released();
    EXPECT_TRUE(window.keysWait());
    EXPECT_EQ(window.waitsBegun, 2);
    hold.answered();
    EXPECT_FALSE(window.keysWait());
}

// A page that does not answer keeps the keys the bound after it showed it can answer since the
// last release, no longer; what it answers late does not end a later click's wait before that
// click's own answer.
TEST(ClickKeyHoldTests, APageThatDoesNotAnswerFreesTheKeysAtTheBoundAfterTheLastRelease) {
    Window window;
    ClickKeyHold hold(window.beginWait(), window.scheduler(), 2s, 10s);
    std::vector<std::size_t> gaveUp;
    hold.onGaveUp = [&](std::size_t unanswered) { gaveUp.push_back(unanswered); };

    hold.released();
    hold.pageAnswers();
    ASSERT_EQ(window.timers.size(), 2u);
    EXPECT_EQ(window.timers[1]->delay, 2s);
    hold.released();
    // The second release gives the page its own time anew.
    ASSERT_EQ(window.timers.size(), 3u);
    EXPECT_TRUE(window.timers[1]->cancelled);
    EXPECT_EQ(window.timersRunning(), 1u);
    EXPECT_TRUE(window.keysWait());
    hold.pageAnswers();
    EXPECT_EQ(window.timers.back()->delay, 2s);
    EXPECT_EQ(window.timersRunning(), 1u);

    window.lastTimerRunsOut();
    EXPECT_FALSE(window.keysWait());
    EXPECT_EQ(hold.unanswered(), 0u);
    EXPECT_EQ(gaveUp, std::vector<std::size_t>{2});

    // Late answers of the forgotten releases change nothing.
    hold.answered();
    hold.answered();
    EXPECT_FALSE(window.keysWait());
    EXPECT_EQ(window.waitsBegun, 1);
}

// A page busy past the bound (another page loading in its web process) keeps the keys until it
// takes its turns again, and then has the bound to answer the release; one that never shows it
// can answer keeps them its patience after the last release, no longer.
TEST(ClickKeyHoldTests, ABusyPageKeepsTheKeysUntilItCanAnswerAndThenItsBound) {
    Window window;
    ClickKeyHold hold(window.beginWait(), window.scheduler(), 2s, 10s);
    std::vector<std::size_t> gaveUp;
    hold.onGaveUp = [&](std::size_t unanswered) { gaveUp.push_back(unanswered); };

    hold.released();
    ASSERT_EQ(window.timers.size(), 1u);
    EXPECT_EQ(window.timers[0]->delay, 10s) << "a busy page lost the keys after the short bound";
    EXPECT_TRUE(window.keysWait());
    // Busy for a while, then it takes its turns: the release is next, within the bound.
    hold.pageAnswers();
    ASSERT_EQ(window.timers.size(), 2u);
    EXPECT_TRUE(window.timers[0]->cancelled);
    EXPECT_EQ(window.timers[1]->delay, 2s);
    hold.answered();
    EXPECT_FALSE(window.keysWait());
    EXPECT_EQ(window.timersRunning(), 0u);
    EXPECT_TRUE(gaveUp.empty());

    // A page that never shows it can answer: the patience ends the wait.
    hold.released();
    EXPECT_EQ(window.timers.back()->delay, 10s);
    window.lastTimerRunsOut();
    EXPECT_FALSE(window.keysWait());
    EXPECT_EQ(gaveUp, std::vector<std::size_t>{1});
    // Its late sign changes nothing.
    hold.pageAnswers();
    EXPECT_EQ(window.timersRunning(), 0u);
}

// While another page loads in the page's web process, the page answers calls but takes its
// click late: its bound runs again while that lasts, up to its patience after it showed it can
// answer; once nothing keeps it busy, the bound ends the wait.
TEST(ClickKeyHoldTests, ThePageGetsItsBoundAgainWhileItIsKeptBusy) {
    Window window;
    ClickKeyHold hold(window.beginWait(), window.scheduler(), 2s, 10s);
    bool busy = true;
    hold.pageBusy = [&] { return busy; };
    std::vector<std::size_t> gaveUp;
    hold.onGaveUp = [&](std::size_t unanswered) { gaveUp.push_back(unanswered); };

    hold.released();
    hold.pageAnswers();
    window.lastTimerRunsOut();
    EXPECT_TRUE(window.keysWait()) << "the keys went on while the page was kept busy";
    EXPECT_EQ(window.timers.back()->delay, 2s);
    hold.answered();
    EXPECT_FALSE(window.keysWait());
    EXPECT_TRUE(gaveUp.empty());

    // Busy without end: the bound runs again until the patience is spent, then the keys go on.
    hold.released();
    hold.pageAnswers();
    int bounds = 0;
    while (window.keysWait() && bounds < 20) {
        ++bounds;
        window.lastTimerRunsOut();
    }
    EXPECT_FALSE(window.keysWait());
    EXPECT_EQ(bounds, 5) << "2 s and four more, 10 s in all";
    EXPECT_EQ(gaveUp, std::vector<std::size_t>{1});

    // Not busy: the bound ends the wait the first time.
    busy = false;
    hold.released();
    hold.pageAnswers();
    window.lastTimerRunsOut();
    EXPECT_FALSE(window.keysWait());
    EXPECT_EQ(gaveUp, (std::vector<std::size_t>{1, 1}));
}

// An answer with nothing unanswered begins nothing and ends nothing.
TEST(ClickKeyHoldTests, AnAnswerWithoutAReleaseChangesNothing) {
    Window window;
    ClickKeyHold hold(window.beginWait(), window.scheduler());
    hold.answered();
    EXPECT_FALSE(window.keysWait());
    EXPECT_EQ(window.waitsBegun, 0);
    hold.released();
    EXPECT_EQ(hold.unanswered(), 1u);
    EXPECT_TRUE(window.keysWait());
}

// The hold's end lets the keys go and removes its timer; a timer that fires anyway finds nobody.
TEST(ClickKeyHoldTests, TheHoldsEndFreesTheKeysAndRemovesItsTimer) {
    Window window;
    auto hold = std::make_unique<ClickKeyHold>(window.beginWait(), window.scheduler());
    bool gaveUp = false;
    hold->onGaveUp = [&](std::size_t) { gaveUp = true; };
    hold->released();
    ASSERT_TRUE(window.keysWait());
    ASSERT_EQ(window.timersRunning(), 1u);
    auto timer = window.timers.back();

    hold.reset();
    EXPECT_FALSE(window.keysWait());
    EXPECT_TRUE(timer->cancelled);
    timer->fire();
    EXPECT_FALSE(gaveUp);
}

} // namespace clickKeyHoldTests
