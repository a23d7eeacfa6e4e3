/*
 * Drives ObservationLoop, which runs a track callback, follows the observables it read and, after
 * one changes, runs onChange and then track again. The first track runs inside make. A change only
 * schedules the reaction, which waits for the main loop to turn, so tests pump it with
 * runMainLoopFor or runMainLoopUntil. Tracks and changes are counted separately because a loop can
 * be stopped or released before or during a reaction, and hasObservers shows whether a
 * registration is left behind.
 */
#include "platform/ObservationLoop.h"
#include "platform/MainThread.h"
#include "platform/Observation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace observationLoopTests {

using namespace penvarro::platform;
using namespace std::chrono_literals;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;

namespace {
// Each test declares its model before the loop, so the observables outlive the loop registered on
// them.
struct Model {
    Observable<int> count{0};
    Observable<bool> followDetail{false};
    Observable<std::string> detail{""};
};
} // namespace

TEST(ObservationLoop, CreationTracksOnceAndDoesNotReact) {
    Model m;
    int tracks = 0, changes = 0;
    auto loop = ObservationLoop::make(
        [&] {
            ++tracks;
            (void)m.count.get();
        },
        [&] { ++changes; });
    EXPECT_EQ(tracks, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(loop->isActive());
    // Gives a wrongly scheduled reaction time to run before the count is checked again.
    runMainLoopFor(10ms);
    EXPECT_EQ(changes, 0);
}

TEST(ObservationLoop, ChangeRunsOnChangeOnTheMainThreadThenTracksAgain) {
    Model m;
    std::vector<std::string> events;
    bool onMain = false;
    auto loop = ObservationLoop::make([&] { events.push_back("track " + std::to_string(m.count.get())); },
                                      [&] {
                                          onMain = isMainThread();
                                          // peek reads without registering; only the reads in
                                          // track decide what the loop follows.
                                          events.push_back("change " + std::to_string(m.count.peek()));
                                      });
    // Set from another thread on purpose: the reaction still has to run on the main one, which
    // onMain records.
    std::thread([&] { m.count.set(1); }).join();
    EXPECT_EQ(events.size(), 1u); // nothing until the main loop turns
    ASSERT_TRUE(runMainLoopUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (std::vector<std::string>{"track 0", "change 1", "track 1"}));
    EXPECT_TRUE(onMain);
}

TEST(ObservationLoop, SeveralChangesBeforeTheTurnGiveOneReaction) {
    Model m;
    int changes = 0, tracks = 0;
    auto loop = ObservationLoop::make(
        [&] {
            ++tracks;
            (void)m.count.get();
        },
        [&] { ++changes; });
    m.count.set(1);
    // Falls into the same turn as the set above, so both share one reaction. The two tracks are
    // the one from make and the one after that reaction.
    m.count.set(2);
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tracks, 2);
    m.count.set(3); // re-armed: follows again
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 2);
}

TEST(ObservationLoop, StoppingInsideOnChangeEndsTheLoop) {
    Model m;
    int changes = 0, tracks = 0;
    // Declared first so that onChange can capture it by reference. It is still null while make
    // runs, which is fine because make calls track but not onChange. Capturing a copy of the
    // assigned pointer instead would make the loop own itself.
    std::shared_ptr<ObservationLoop> loop;
    loop = ObservationLoop::make(
        [&] {
            ++tracks;
            (void)m.count.get();
        },
        [&] {
            ++changes;
            // Stopping here must also cancel the track that normally follows onChange, so tracks
            // stays at 1 and no observer is left on count.
            loop->setIsActive(false);
        });
    m.count.set(1);
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tracks, 1);
    m.count.set(2);
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(m.count.point().hasObservers());
}

TEST(ObservationLoop, InactiveLoopIgnoresAPendingChange) {
    Model m;
    int changes = 0;
    auto loop = ObservationLoop::make([&] { (void)m.count.get(); }, [&] { ++changes; });
    m.count.set(1);
    // The reaction is already scheduled at this point, so the loop has to honour the stop when the
    // turn comes, not just when a change arrives.
    loop->setIsActive(false);
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 0);
}

TEST(ObservationLoop, ReleasedLoopWithAPendingChangeCallsNothing) {
    Model m;
    int changes = 0, tracks = 0;
    auto loop = ObservationLoop::make(
        [&] {
            ++tracks;
            (void)m.count.get();
        },
        [&] { ++changes; });
    std::weak_ptr<ObservationLoop> weak = loop;
    m.count.set(1);
    loop.reset();
    EXPECT_TRUE(weak.expired()); // pending work holds the loop weakly
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(tracks, 1);
}

TEST(ObservationLoop, ConditionalReadsFollowTheLastArming) {
    Model m;
    int changes = 0;
    auto loop = ObservationLoop::make(
        [&] {
            // detail is read only while followDetail is true, so each run of track can leave the
            // loop following a different set of observables.
            if (m.followDetail.get()) (void)m.detail.get();
        },
        [&] { ++changes; });
    m.detail.set("ignored"); // not read at the last arming
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 0);
    // This change causes the first reaction, and the track after it reads detail for the first
    // time. From then on detail is followed too.
    m.followDetail.set(true);
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 1);
    m.detail.set("followed");
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 2);
    // followDetail itself is still followed, so switching it off counts as the third change. The
    // track after it skips detail, and the last set goes unnoticed.
    m.followDetail.set(false);
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 3);
    m.detail.set("ignored again");
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 3);
}

// A track whose reads depend on something no observable says (the front window): refresh
// follows what it reads now and lets go of what it read before, and a stopped loop waits on
// nothing.
TEST(ObservationLoop, RefreshFollowsTheNewReadsOnlyAndAStoppedLoopWaitsOnNothing) {
    Model m;
    // No observable reports this flag, so flipping it cannot wake the loop; refresh() has to be
    // called by hand.
    bool readDetail = false; // not observable
    int tracks = 0, changes = 0;
    auto loop = ObservationLoop::make(
        [&] {
            ++tracks;
            if (readDetail) {
                (void)m.detail.get();
            } else {
                (void)m.count.get();
            }
        },
        [&] { ++changes; });
    EXPECT_TRUE(m.count.point().hasObservers());
    readDetail = true;
    // Runs track at once, without waiting for the main loop: the counts are checked right after
    // it.
    loop->refresh();
    EXPECT_EQ(tracks, 2);
    EXPECT_EQ(changes, 0) << "a refresh is no change";
    EXPECT_FALSE(m.count.point().hasObservers()) << "the old reads are let go";
    EXPECT_TRUE(m.detail.point().hasObservers());
    m.detail.set("followed");
    // The three tracks are the one from make, the one from refresh and the one after this
    // reaction.
    ASSERT_TRUE(runMainLoopUntil([&] { return changes == 1 && tracks == 3; }));
    loop->setIsActive(false);
    EXPECT_FALSE(m.detail.point().hasObservers());
    loop->refresh();
    EXPECT_EQ(tracks, 3) << "a stopped loop does not track again";
}

TEST(ObservationLoop, ReleasingTheOwnerInsideOnChangeDoesNotTrackAgain) {
    Model m;
    // Owns the loop whose track points back at it, so track must not run once the owner is
    // destroyed.
    struct Owner {
        Model& model;
        int tracks = 0;
        std::shared_ptr<ObservationLoop> loop;
    };
    auto owner = std::make_unique<Owner>(Owner{m, 0, nullptr});
    // A plain pointer for track to capture. It dangles after the reset in onChange, so one more
    // track would read freed memory.
    Owner* o = owner.get();
    int changes = 0;
    // `track` refers to the owner, as real owners' tracks do; the reaction closes the owner.
    o->loop = ObservationLoop::make(
        [o] {
            ++o->tracks;
            (void)o->model.count.get();
        },
        [&] {
            ++changes;
            // Destroys the owner, and with it the test's only reference to the loop, while the
            // loop is still inside this callback. The loop has to get through the rest of its
            // reaction without calling track.
            owner.reset();
        });
    m.count.set(1);
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(owner);
    EXPECT_FALSE(m.count.point().hasObservers());
    m.count.set(2);
    runMainLoopFor(20ms);
    EXPECT_EQ(changes, 1);
}

} // namespace observationLoopTests
