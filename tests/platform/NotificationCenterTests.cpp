/*
 * Drives NotificationCenter through its handles: addObserver returns a NotificationObserver that
 * keeps the observation alive, and post runs the matching callbacks. A post on the main thread
 * calls them before it returns, while one from another thread is queued until the main loop turns,
 * so those tests pump the loop with runMainLoopUntil. The remaining tests change the observers
 * during a delivery, or destroy the handle or the center first.
 */
#include "platform/NotificationCenter.h"

#include "GuardedPlace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace notificationCenterTests {

using namespace penvarro::platform;

TEST(NotificationCenter, DeliversByNameAndObjectInOrder) {
    NotificationCenter center;
    int sender = 0, other = 0;
    std::vector<std::string> seen;
    // The handle has to be kept, since losing it ends the observation. The callback dereferences
    // info() unchecked, which works because both "Changed" posts carry a string under "key".
    auto any = center.addObserver("Changed",
                                  [&](const Notification& n) { seen.push_back("any:" + *n.info<std::string>("key")); });
    auto filtered = center.addObserver("Changed", &sender, [&](const Notification&) { seen.push_back("sender"); });
    auto all = center.addObserver("", [&](const Notification& n) { seen.push_back("all:" + n.name); });
    center.post("Changed", &sender, {{"key", std::string("v1")}});
    center.post("Changed", &other, {{"key", std::string("v2")}});
    center.post("Other");
    // Within one post the callbacks run in the order they were added. The second post comes from
    // &other, so the observer filtered on &sender stays silent, and "Other" reaches only the last
    // observer.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"any:v1", "sender", "all:Changed", "any:v2", "all:Changed", "all:Other"}));
}

TEST(NotificationCenter, UserInfoOfTheWrongTypeReadsAsNull) {
    Notification n{"N", nullptr, {{"count", 3}}};
    // The literal 3 is stored as an int, so it must be asked for as int. A wrong type and a
    // missing key both give null, so callers have to check before dereferencing.
    EXPECT_EQ(*n.info<int>("count"), 3);
    EXPECT_EQ(n.info<std::string>("count"), nullptr);
    EXPECT_EQ(n.info<int>("missing"), nullptr);
}

TEST(NotificationCenter, RemovingDuringDeliveryIsSafe) {
    NotificationCenter center;
    int first = 0, second = 0;
    // Declared ahead of the first callback, which captures it by reference, and filled in
    // afterwards.
    NotificationObserver b;
    NotificationObserver a = center.addObserver("N", [&](const Notification&) {
        ++first;
        // The next line still uses this callback's captures, so a running callback must outlive
        // its own removal.
        a.reset(); // removes itself
        b.reset(); // and the next one, before it runs
    });
    b = center.addObserver("N", [&](const Notification&) { ++second; });
    center.post("N");
    center.post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(a.isActive());
}

TEST(NotificationCenter, ObserverAddedDuringDeliverySeesOnlyLaterPosts) {
    NotificationCenter center;
    int late = 0;
    NotificationObserver added;
    auto first = center.addObserver("N", [&](const Notification&) {
        // The check keeps the second post from replacing the observer added by the first. That
        // observer misses the post under way and hears the next, so late goes from 0 to 1.
        if (!added.isActive()) added = center.addObserver("N", [&](const Notification&) { ++late; });
    });
    center.post("N");
    EXPECT_EQ(late, 0);
    center.post("N");
    EXPECT_EQ(late, 1);
}

TEST(NotificationCenter, HandleEndsObservation) {
    NotificationCenter center;
    int count = 0;
    {
        auto o = center.addObserver("N", [&](const Notification&) { ++count; });
        center.post("N");
        // The move hands the observation over without ending or doubling it: the second post makes
        // count 2. The block's end destroys the new handle, so the third post goes unheard.
        auto moved = std::move(o);
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(count, 2);
}

TEST(NotificationCenter, PostsFromOtherThreadsArriveOnTheMainThread) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    bool delivered = false;
    auto o = center.addObserver("N", [&](const Notification&) {
        deliveredOn = std::this_thread::get_id();
        delivered = true;
    });
    std::thread([&] { center.post("N"); }).join();
    // The posting thread has finished by now, so a callback run directly on it would already have
    // set the flag.
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return delivered; }));
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

// A post queued from another thread to a center that is destroyed before the main loop delivers
// it is dropped: nothing of the gone center is touched, while a post queued after it to another
// center still arrives.
TEST(NotificationCenter, QueuedPostToADestroyedCenterIsDropped) {
    penvarro::test::GuardedPlace<NotificationCenter> place;
    auto& gone = place.make();
    auto heard = gone.addObserver("N", [](const Notification&) {});
    std::thread([&] { gone.post("N"); }).join();
    // Ends the center while its post still waits in the queue.
    place.vacate();

    // Its post is queued second, so its arrival shows that the dropped one has had its turn and
    // touched() can be judged.
    NotificationCenter later;
    bool arrived = false;
    auto observer = later.addObserver("Later", [&](const Notification&) { arrived = true; });
    std::thread([&] { later.post("Later"); }).join();
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return arrived; }));
    EXPECT_FALSE(place.touched()) << "the queued post reached the destroyed center";
    EXPECT_FALSE(heard.isActive());
}

TEST(NotificationCenter, HandleOutlivingItsCenterIsHarmless) {
    NotificationObserver handle;
    {
        NotificationCenter center;
        handle = center.addObserver("N", [](const Notification&) {});
        EXPECT_TRUE(handle.isActive());
    }
    EXPECT_FALSE(handle.isActive());
    // Neither this reset nor the handle's destructor may reach into the center, which is gone.
    handle.reset();
}

} // namespace notificationCenterTests
