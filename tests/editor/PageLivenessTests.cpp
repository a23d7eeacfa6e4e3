#include "editor/PageLiveness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace pageLivenessTests {

using penvarro::editor::PageLiveness;
using Verdict = PageLiveness::Verdict;
using namespace std::chrono_literals;

namespace {

// A page's web process as the rule sees it: the wall clock, and the processor time the process
// has had, both moved by the test. `share` is the part of each second of the wall clock the
// machine gives the process (1: it spins on a core of its own; 0.05: every core is busy).
struct Machine {
    PageLiveness::Clock::time_point now{};
    std::chrono::nanoseconds processorTime{5s};
    bool readable = true;

    void pass(std::chrono::milliseconds wall, double share) {
        now += wall;
        processorTime += std::chrono::duration_cast<std::chrono::nanoseconds>(wall * share);
    }

    PageLiveness liveness() {
        return PageLiveness([this] { return now; },
                            [this]() -> std::optional<std::chrono::nanoseconds> {
                                if (!readable) return std::nullopt;
                                return processorTime;
                            });
    }
};

// Looks every half second for `wall`, the process getting `share` of it; the first verdict
// other than waiting, or waiting.
Verdict lookFor(Machine& machine, PageLiveness& liveness, std::chrono::milliseconds wall, double share) {
    for (auto left = wall; left > 0ms; left -= 500ms) {
        machine.pass(500ms, share);
        if (const auto verdict = liveness.look(); verdict != Verdict::waiting) return verdict;
    }
    return Verdict::waiting;
}

} // namespace

TEST(PageLivenessTest, APageWithNoCallWaitingAnswers) {
    Machine machine;
    auto liveness = machine.liveness();
    machine.pass(10min, 1.0);
    EXPECT_EQ(liveness.look(), Verdict::answering);
    EXPECT_FALSE(liveness.callWaits());
}

TEST(PageLivenessTest, APageStarvedOfTheProcessorForLongIsNotHung) {
    Machine machine;
    auto liveness = machine.liveness();
    liveness.called();
    // Five minutes on a machine that gives the process a hundredth of a core: 3 s of its time.
    EXPECT_EQ(lookFor(machine, liveness, 5min, 0.01), Verdict::waiting);
    EXPECT_EQ(liveness.waited(), 5min);
    EXPECT_LT(*liveness.processorTimeMeanwhile(), 4s);
    liveness.answered();
    EXPECT_EQ(liveness.look(), Verdict::answering);
}

TEST(PageLivenessTest, APageSpinningInAScriptIsHungOnceItHadTheProcessorLongEnough) {
    Machine machine;
    auto liveness = machine.liveness();
    liveness.called();
    // Three seconds of a core of its own: not long enough to tell.
    EXPECT_EQ(lookFor(machine, liveness, 3s, 1.0), Verdict::waiting);
    EXPECT_EQ(lookFor(machine, liveness, 2s, 1.0), Verdict::hung);
    EXPECT_EQ(liveness.waited(), 4s);
    EXPECT_EQ(*liveness.processorTimeMeanwhile(), 4s);
    // It stays hung without looking at the clock again.
    machine.pass(1min, 0);
    EXPECT_EQ(liveness.look(), Verdict::hung);
}

TEST(PageLivenessTest, APageSpinningOnABusyMachineIsHungWhenItHasHadItsShare) {
    Machine machine;
    auto liveness = machine.liveness();
    liveness.called();
    // A quarter of a core: four seconds of processor time take sixteen of the clock.
    EXPECT_EQ(lookFor(machine, liveness, 15500ms, 0.25), Verdict::waiting);
    EXPECT_EQ(lookFor(machine, liveness, 1s, 0.25), Verdict::hung);
}

TEST(PageLivenessTest, APageWorkingThroughKeysTypedAheadIsNotHung) {
    Machine machine;
    auto liveness = machine.liveness();
    liveness.called();
    // A minute on a core of its own, the call behind hundreds of keys, each of which the page
    // reports once it has taken it.
    for (int turn = 0; turn < 240; ++turn) {
        machine.pass(250ms, 1.0);
        liveness.tookATurn();
        EXPECT_EQ(liveness.look(), Verdict::waiting);
    }
    EXPECT_EQ(liveness.waited(), 0s);
    // Then a key that never ends: the time counts from the last one.
    EXPECT_EQ(lookFor(machine, liveness, 3500ms, 1.0), Verdict::waiting);
    EXPECT_EQ(lookFor(machine, liveness, 500ms, 1.0), Verdict::hung);
    // A word from it again.
    liveness.tookATurn();
    EXPECT_EQ(liveness.look(), Verdict::waiting);
    liveness.answered();
    EXPECT_EQ(liveness.look(), Verdict::answering);
}

TEST(PageLivenessTest, APageThatAnswersLateAnswersAgain) {
    Machine machine;
    auto liveness = machine.liveness();
    liveness.called();
    EXPECT_EQ(lookFor(machine, liveness, 40s, 0.05), Verdict::waiting);
    liveness.answered();
    EXPECT_EQ(liveness.look(), Verdict::answering);

    // Even once taken as hung: a script that ran for long and returned.
    liveness.called();
    EXPECT_EQ(lookFor(machine, liveness, 5s, 1.0), Verdict::hung);
    liveness.answered();
    EXPECT_EQ(liveness.look(), Verdict::answering);
    EXPECT_FALSE(liveness.callWaits());
}

TEST(PageLivenessTest, ACallMadeWhileAnotherWaitsDoesNotRestartTheWait) {
    Machine machine;
    auto liveness = machine.liveness();
    liveness.called();
    EXPECT_EQ(lookFor(machine, liveness, 3500ms, 1.0), Verdict::waiting);
    liveness.called();
    EXPECT_EQ(lookFor(machine, liveness, 500ms, 1.0), Verdict::hung);
}

TEST(PageLivenessTest, AWordFromAPageWithNoCallWaitingChangesNothing) {
    Machine machine;
    auto liveness = machine.liveness();
    liveness.tookATurn();
    EXPECT_FALSE(liveness.callWaits());
    EXPECT_EQ(liveness.look(), Verdict::answering);
}

TEST(PageLivenessTest, WithoutTheProcessorTimeOnlyALongWaitMakesAPageHung) {
    Machine machine;
    machine.readable = false;
    auto liveness = machine.liveness();
    liveness.called();
    EXPECT_EQ(lookFor(machine, liveness, 59s, 1.0), Verdict::waiting);
    EXPECT_FALSE(liveness.processorTimeMeanwhile().has_value());
    EXPECT_EQ(lookFor(machine, liveness, 1s, 1.0), Verdict::hung);
}

TEST(PageLivenessTest, TheProcessorTimeCountsFromItsFirstReading) {
    Machine machine;
    machine.readable = false;
    auto liveness = machine.liveness();
    liveness.called();
    // The process is known only later (its launch is still under way): the time it had before
    // it was read cannot count.
    machine.pass(10s, 1.0);
    machine.readable = true;
    EXPECT_EQ(liveness.look(), Verdict::waiting);
    EXPECT_EQ(*liveness.processorTimeMeanwhile(), 0s);
    EXPECT_EQ(lookFor(machine, liveness, 3500ms, 1.0), Verdict::waiting);
    EXPECT_EQ(lookFor(machine, liveness, 500ms, 1.0), Verdict::hung);
}

} // namespace pageLivenessTests
