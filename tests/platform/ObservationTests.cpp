/*
 * Tests withObservationTracking, which runs a callback, notes the Observables it reads with get,
 * and calls a handler at the first change to one of them. The handler runs once per arming, on the
 * thread that made the change and before set returns, so whoever wants to keep watching must arm
 * again. peek reads without registering, and point().hasObservers() tells whether an arming
 * remains on a property.
 */
#include "platform/Observation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <type_traits>

namespace observationTests {

using namespace penvarro::platform;

TEST(Observation, FiresOnceOnTheFirstChangeOfAnyPropertyRead) {
    Observable<int> a{1}, b{2}, unread{3};
    int calls = 0;
    // The call passes on the result of its first callback, here 1 + 2 = 3. unread is left out of
    // the sum, so setting it fires nothing.
    int sum = withObservationTracking([&] { return a.get() + b.get(); }, [&] { ++calls; });
    EXPECT_EQ(sum, 3);
    unread.set(9);
    EXPECT_EQ(calls, 0);
    b.set(5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(b.peek(), 5);
    a.set(7);
    b.set(6);
    EXPECT_EQ(calls, 1); // one call per arming
    // Firing took the arming off the other property as well.
    EXPECT_FALSE(a.point().hasObservers());
}

TEST(Observation, HandlerSeesTheNewValue) {
    Observable<std::string> name{"old"};
    std::string seen;
    withObservationTracking([&] { (void)name.get(); }, [&] { seen = name.peek(); });
    // Assignment notifies just as set does, and the value is stored before the handler runs, so
    // its peek finds "new".
    name = "new";
    EXPECT_EQ(seen, "new");
}

TEST(Observation, NothingReadArmsNothing) {
    Observable<int> a;
    int calls = 0;
    withObservationTracking([&] { (void)a.peek(); }, [&] { ++calls; });
    a.set(1);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(a.point().hasObservers());
}

TEST(Observation, SetIfChangedNotifiesOnlyOnDifference) {
    Observable<int> a{4};
    int calls = 0;
    withObservationTracking([&] { (void)a.get(); }, [&] { ++calls; });
    EXPECT_FALSE(a.setIfChanged(4));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(a.setIfChanged(5));
    EXPECT_EQ(calls, 1);
    // set() notifies even with an equal value.
    withObservationTracking([&] { (void)a.get(); }, [&] { ++calls; });
    a.set(5);
    EXPECT_EQ(calls, 2);
    // Each arming is used up by one call, so it takes a new one before mutate can be heard.
    withObservationTracking([&] { (void)a.get(); }, [&] { ++calls; });
    // Edits the value in place and notifies: 5 becomes 6.
    a.mutate([](int& v) { v += 1; });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(a.peek(), 6);
}

TEST(Observation, NestedTrackingCountsForTheOuterOne) {
    Observable<int> inner{0}, outer{0};
    int innerCalls = 0, outerCalls = 0;
    withObservationTracking(
        [&] {
            (void)outer.get();
            // The read of inner registers with both trackings, so one change to it calls both
            // handlers, although the outer callback never reads it directly.
            withObservationTracking([&] { (void)inner.get(); }, [&] { ++innerCalls; });
        },
        [&] { ++outerCalls; });
    inner.set(1);
    EXPECT_EQ(innerCalls, 1);
    EXPECT_EQ(outerCalls, 1);
}

TEST(Observation, ChangeOnAnotherThreadCallsTheHandlerThere) {
    Observable<int> a;
    std::thread::id handlerThread;
    withObservationTracking([&] { (void)a.get(); }, [&] { handlerThread = std::this_thread::get_id(); });
    std::thread::id changer;
    std::thread t([&] {
        changer = std::this_thread::get_id();
        a.set(1);
    });
    // Joining makes the ids written on the other thread visible here before they are compared.
    t.join();
    EXPECT_EQ(handlerThread, changer);
}

TEST(Observation, ReArmingDoesNotPileUpOnQuietProperties) {
    Observable<int> quiet, busy;
    int calls = 0;
    // A std::function rather than auto, because the lambda has to call itself by name from the
    // handler.
    std::function<void()> arm = [&] {
        withObservationTracking(
            [&] {
                (void)quiet.get();
                (void)busy.get();
            },
            [&] {
                ++calls;
                // Arming again inside the handler keeps the next busy.set heard, so 100 sets give
                // 100 calls.
                arm();
            });
    };
    arm();
    for (int i = 0; i < 100; ++i) busy.set(i);
    EXPECT_EQ(calls, 100);
    // Only the current arming is registered on the quiet property.
    quiet.set(1);
    // quiet has been read by 101 armings, the first and one per call, yet its change adds a single
    // call: 100 + 1.
    EXPECT_EQ(calls, 101);
}

// A copy would share nothing with the observers of what it copied, so nothing may copy one.
static_assert(!std::is_copy_constructible_v<Observable<int>> && !std::is_copy_assignable_v<Observable<int>>);

TEST(Observation, DestroyedPropertyWithArmedHandlerIsSafe) {
    int calls = 0;
    Observable<int> other;
    {
        // Destroyed at the end of the block while the arming is still registered on it and on
        // other.
        Observable<int> gone;
        withObservationTracking(
            [&] {
                (void)gone.get();
                (void)other.get();
            },
            [&] { ++calls; });
    }
    // The arming outlives the lost property: other still fires it, once, and clearing it must not
    // touch the destroyed one.
    other.set(1);
    EXPECT_EQ(calls, 1);
}

} // namespace observationTests
