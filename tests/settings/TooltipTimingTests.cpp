/*
 * Checks the tooltip's timing rules as a pure state machine, with no widgets, timers or waiting. A
 * show returns a request, how long to wait and whether it is warm; the caller hands the request
 * back to present, which refuses it if it is out of date. A hide returns a generation, handed back
 * when the fade ends, so that an old fade cannot take down a newer tooltip. Each scenario gets its
 * own timing object and a clock it moves by hand.
 */
#include "settings/TooltipTiming.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tooltipTimingTests {

using namespace std::chrono_literals;
using penvarro::settings::TooltipTiming;

namespace {

// One scenario of the panel's timing on a clock the test moves by hand.
struct TimingCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    std::string name;
    std::function<void(TooltipTiming&, std::chrono::nanoseconds& clock)> run;
};

// Only the addresses are used, as two different owners; the values do not matter.
const int ownerA = 0, ownerB = 0;

// A caller that hides because the pointer left its own view: only while it is the owner.
void exitFrom(TooltipTiming& timing, const void* owner) {
    // Hide itself takes no owner and acts on whatever is current, so this check is the caller's
    // part.
    if (timing.currentOwner() == owner) timing.hide();
}

// The table is built on the first call, so it is ready whenever the suite registers its
// parameters.
const std::vector<TimingCase>& cases() {
    static const std::vector<TimingCase> table{
        {"ColdShowPresentsAfterTheDelayAndFadesIn",
         [](TooltipTiming& t, auto&) {
             auto shown = t.show(&ownerA);
             EXPECT_FALSE(shown.warm);
             // This is only the time the caller should wait. The clock has not moved when present
             // succeeds below, so present checks the request and not the delay.
             EXPECT_EQ(shown.wait, 300ms);
             EXPECT_EQ(t.currentOwner(), &ownerA);
             EXPECT_TRUE(t.isPending());
             EXPECT_FALSE(t.isVisible());
             EXPECT_TRUE(t.present(shown.request));
             EXPECT_TRUE(t.isVisible());
             EXPECT_FALSE(t.isPending());
         }},
        {"TheOwnersHideWithinTheDelayShowsNothingAndRecordsNoDismissTime",
         [](TooltipTiming& t, auto& clock) {
             auto shown = t.show(&ownerA);
             clock += 200ms;
             exitFrom(t, &ownerA);
             // A second hide with nothing pending or on screen is harmless and asks for no fade.
             auto dismissal = t.hide();
             EXPECT_FALSE(dismissal.fadeOut);
             EXPECT_FALSE(t.present(shown.request));
             EXPECT_FALSE(t.isVisible());
             EXPECT_EQ(t.lastDismissTime(), std::nullopt);
             EXPECT_EQ(t.currentOwner(), nullptr);
             // So the next one is cold.
             EXPECT_FALSE(t.show(&ownerB).warm);
         }},
        {"WarmWhileVisible",
         [](TooltipTiming& t, auto&) {
             // Present returns true only for a request that still counts, so the nested call goes
             // from nothing to visible in one step.
             ASSERT_TRUE(t.present(t.show(&ownerA).request));
             auto next = t.show(&ownerB);
             EXPECT_TRUE(next.warm);
             EXPECT_EQ(next.wait, 0ms);
             EXPECT_TRUE(t.present(next.request));
             EXPECT_EQ(t.currentOwner(), &ownerB);
         }},
        {"WarmWithinTheDelayAfterADismissal",
         [](TooltipTiming& t, auto& clock) {
             ASSERT_TRUE(t.present(t.show(&ownerA).request));
             clock += 1s;
             auto dismissal = t.hide();
             EXPECT_TRUE(dismissal.fadeOut);
             // The time is taken when the hide is made, here 11 s, and not when the fade ends.
             EXPECT_EQ(t.lastDismissTime(), clock);
             EXPECT_TRUE(t.fadeOutEnded(dismissal.generation));
             EXPECT_FALSE(t.isVisible());
             // At 11.299 s the dismissal is 299 ms old, one less than the limit of 300 ms.
             clock += 299ms;
             EXPECT_TRUE(t.show(&ownerB).warm);
         }},
        {"ColdAtTheDelayOrLaterAfterADismissal",
         [](TooltipTiming& t, auto& clock) {
             ASSERT_TRUE(t.present(t.show(&ownerA).request));
             EXPECT_TRUE(t.fadeOutEnded(t.hide().generation));
             // Exactly 300 ms after the dismissal is already cold, so the limit is not included in
             // the warm span.
             clock += 300ms;
             EXPECT_FALSE(t.show(&ownerB).warm);
             // This cancels a tooltip that was never shown.
             t.hide();
             clock += 5s;
             EXPECT_FALSE(t.show(&ownerA).warm);
         }},
        {"AWarmShowCancelledBeforeItsTurnShowsNothing",
         [](TooltipTiming& t, auto&) {
             ASSERT_TRUE(t.present(t.show(&ownerA).request));
             exitFrom(t, &ownerA);
             // The panel is still fading and so on screen, which makes this show warm.
             auto warm = t.show(&ownerB);
             ASSERT_TRUE(warm.warm);
             exitFrom(t, &ownerB);
             EXPECT_FALSE(t.present(warm.request));
             // The panel does not stay on screen without an owner: the latest fade ends it.
             auto last = t.hide();
             // The panel is on screen although its owner left and the warm request was cancelled,
             // so a further hide still asks for a fade, and its generation is the one that counts.
             EXPECT_TRUE(last.fadeOut);
             EXPECT_TRUE(t.fadeOutEnded(last.generation));
             EXPECT_FALSE(t.isVisible());
         }},
        {"ALaterShowReplacesAPendingOne",
         [](TooltipTiming& t, auto&) {
             auto first = t.show(&ownerA);
             auto second = t.show(&ownerB);
             // Each show makes the earlier request out of date, so a timer that fires late for it
             // has no effect.
             EXPECT_FALSE(t.present(first.request));
             EXPECT_TRUE(t.present(second.request));
             EXPECT_EQ(t.currentOwner(), &ownerB);
         }},
        {"AnExitFromAViewThatIsNoLongerTheOwnerChangesNothing",
         [](TooltipTiming& t, auto&) {
             ASSERT_TRUE(t.present(t.show(&ownerA).request));
             auto next = t.show(&ownerB);
             // Kept to show that the late exit starts no dismissal: owner, pending request,
             // generation and dismiss time all stay as they were.
             const auto generation = t.dismissGeneration();
             exitFrom(t, &ownerA);
             EXPECT_EQ(t.currentOwner(), &ownerB);
             EXPECT_TRUE(t.isPending());
             EXPECT_EQ(t.dismissGeneration(), generation);
             EXPECT_EQ(t.lastDismissTime(), std::nullopt);
             EXPECT_TRUE(t.present(next.request));
         }},
        {"TheGenerationStopsAFadeOutFromHidingANewerTooltip",
         [](TooltipTiming& t, auto& clock) {
             ASSERT_TRUE(t.present(t.show(&ownerA).request));
             auto fading = t.hide();
             ASSERT_TRUE(fading.fadeOut);
             clock += 50ms;
             auto next = t.show(&ownerB);
             EXPECT_TRUE(next.warm) << "a fading panel is still on screen";
             EXPECT_TRUE(t.present(next.request));
             // The generation is from the older hide, so the end of its fade is refused and the
             // new tooltip stays.
             EXPECT_FALSE(t.fadeOutEnded(fading.generation));
             EXPECT_TRUE(t.isVisible());
             EXPECT_EQ(t.currentOwner(), &ownerB);
         }},
        {"AClosedPanelIsOffScreenAndRecordsNoDismissal",
         [](TooltipTiming& t, auto&) {
             ASSERT_TRUE(t.present(t.show(&ownerA).request));
             // The panel left the screen without a hide, so there is nothing to fade and no
             // dismissal to measure warmth from.
             t.closed();
             EXPECT_FALSE(t.isVisible());
             EXPECT_FALSE(t.hide().fadeOut);
             EXPECT_EQ(t.lastDismissTime(), std::nullopt);
             // A request made while it was on screen stays warm and still presents.
             ASSERT_TRUE(t.present(t.show(&ownerA).request));
             auto next = t.show(&ownerB);
             t.closed();
             // Warmth is settled when the show is made and is not worked out again when it is
             // presented.
             EXPECT_TRUE(next.warm);
             EXPECT_TRUE(t.present(next.request));
             EXPECT_TRUE(t.isVisible());
         }},
    };
    return table;
}

class TooltipTimingTest : public testing::TestWithParam<TimingCase> {};

TEST_P(TooltipTimingTest, Scenario) {
    std::chrono::nanoseconds clock = 10s;
    // The lambda refers to the local clock that the scenario also receives, so each step there is
    // seen at once.
    TooltipTiming timing([&] { return clock; });
    EXPECT_FALSE(timing.isVisible());
    EXPECT_EQ(timing.currentOwner(), nullptr);
    GetParam().run(timing, clock);
}

INSTANTIATE_TEST_SUITE_P(, TooltipTimingTest, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(TooltipTimingClockTest, TheDefaultClockMovesForward) {
    auto first = TooltipTiming::now();
    auto second = TooltipTiming::now();
    EXPECT_GT(first.count(), 0);
    // Two readings may fall on the same tick, so equal values are allowed.
    EXPECT_GE(second, first);
}

} // namespace

} // namespace tooltipTimingTests
