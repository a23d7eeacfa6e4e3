/*
 * Drives one EditorEventFanOut through subscription, delivery and teardown, and reads the result
 * as one ordered list of strings. Recorder listeners are owned by the test as shared pointers, and
 * subscribing returns a handle that has to be kept, because dropping it ends the subscription.
 * Calling emit with a member-function pointer and its arguments runs that method on the live
 * listeners in subscription order. Most of the tests then change the set of listeners from inside
 * a delivery, through the recorder's reaction, and check who still hears the event.
 */
#include "editor/EditorEvents.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace editorEventsTests {

using namespace penvarro;
using editor::EditorEventFanOut;
using editor::EditorEventListener;
using editor::EditorEventSubscription;

namespace {

// Records what it hears in a shared log under its name, and runs an optional reaction.
class Recorder : public EditorEventListener {
public:
    // The log is held by reference, so the vector has to outlive the recorder.
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void onFocusChanged(bool hasFocus) override {
        log_.push_back(name_ + (hasFocus ? ":focus" : ":blur"));
        // The entry is written before the reaction runs, so a nested event started by the reaction
        // is logged after the event that caused it.
        if (reaction) reaction();
    }
    void onContentHeightChanged(double height) override {
        log_.push_back(name_ + ":height" + std::to_string(int(height)));
    }
    void onContentChanged(const model::EditorContentChange& change) override {
        log_.push_back(name_ + ":" + change.text.toUtf8());
    }

    // Empty by default, and run by onFocusChanged only. The height and content events just record,
    // so a reaction can emit them without calling itself again.
    std::function<void()> reaction;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// The log is declared before the fan-out and is therefore destroyed after it. The handles are
// locals of the test bodies, so they go before both.
struct FanOutTest : ::testing::Test {
    std::vector<std::string> log;
    EditorEventFanOut events;
    std::shared_ptr<Recorder> make(const std::string& name) { return std::make_shared<Recorder>(name, log); }
};

TEST_F(FanOutTest, DeliversToEveryListenerInSubscriptionOrderWithItsValues) {
    auto a = make("a"), b = make("b"), c = make("c");
    // Subscribing b before a makes delivery order differ from creation order, so the expected b,
    // a, c can only come from the subscriptions.
    auto sb = events.subscribe(b);
    auto sa = events.subscribe(a);
    auto sc = events.subscribe(c);
    events.emit(&EditorEventListener::onFocusChanged, true);
    const auto x = platform::Utf16Text::fromUtf8("x");
    events.emit(&EditorEventListener::onContentChanged, model::EditorContentChange{x});
    // An event a listener does not override reaches nobody's record and breaks nothing.
    events.emit(&EditorEventListener::onEditorReady);
    EXPECT_EQ(log, (std::vector<std::string>{"b:focus", "a:focus", "c:focus", "b:x", "a:x", "c:x"}));
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(FanOutTest, DroppedSubscriptionOrGoneListenerIsNeverCalled) {
    auto a = make("a"), b = make("b"), c = make("c");
    auto sa = events.subscribe(a);
    {
        // The handle ends with this scope, which unsubscribes b although the listener itself lives
        // on.
        auto sb = events.subscribe(b);
        EXPECT_TRUE(sb.isActive());
    }
    auto sc = events.subscribe(c);
    c.reset(); // the listener goes; its subscription stays behind
    events.emit(&EditorEventListener::onFocusChanged, false);
    EXPECT_EQ(log, std::vector<std::string>{"a:blur"});
    sa.unsubscribe();
    EXPECT_FALSE(sa.isActive());
    sa.unsubscribe(); // twice is harmless
    events.emit(&EditorEventListener::onFocusChanged, true);
    EXPECT_EQ(log, std::vector<std::string>{"a:blur"});
}

TEST_F(FanOutTest, ListenerUnsubscribedDuringDeliveryIsNotCalledAfterwards) {
    // The first listener ends the third's subscription, and its own, in the middle of one event.
    auto a = make("a"), b = make("b"), c = make("c");
    // Held by pointer so that the reaction below can reach the handle while the event is being
    // delivered; the third handle is destroyed there, this one only unsubscribed.
    auto sa = std::make_unique<EditorEventSubscription>(events.subscribe(a));
    auto sb = events.subscribe(b);
    auto sc = std::make_unique<EditorEventSubscription>(events.subscribe(c));
    a->reaction = [&] {
        sc.reset();
        sa->unsubscribe();
    };
    events.emit(&EditorEventListener::onFocusChanged, true);
    // b is still reached although a, just before it in the list, ended its own subscription: a
    // removal during delivery must not shift the walk past the next listener.
    EXPECT_EQ(log, (std::vector<std::string>{"a:focus", "b:focus"}));
    events.emit(&EditorEventListener::onFocusChanged, false);
    EXPECT_EQ(log, (std::vector<std::string>{"a:focus", "b:focus", "b:blur"}));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FanOutTest, ListenerDestroyedDuringDeliveryIsNotCalledAndTheCallerKeepsItsOwn) {
    auto a = make("a"), b = make("b");
    auto sa = events.subscribe(a);
    auto sb = events.subscribe(b);
    // a drops both the other listener and itself; it is held until its own call returns.
    std::weak_ptr<Recorder> weakA = a;
    // The running std::function is a member of a, so releasing the last outside owner here would
    // destroy the code being executed if the delivery did not hold a as well.
    a->reaction = [&] {
        b.reset();
        a.reset();
        EXPECT_FALSE(weakA.expired());
    };
    events.emit(&EditorEventListener::onFocusChanged, true);
    EXPECT_TRUE(weakA.expired());
    EXPECT_EQ(log, std::vector<std::string>{"a:focus"});
}

TEST_F(FanOutTest, ListenerSubscribedDuringDeliveryHearsFromTheNextEvent) {
    auto a = make("a"), late = make("late");
    auto sa = events.subscribe(a);
    std::vector<EditorEventSubscription> added;
    a->reaction = [&] {
        // The reaction runs for both events, and the check stops a second subscription of the same
        // listener. The vector keeps the handle alive after the lambda returns.
        if (added.empty()) added.push_back(events.subscribe(late));
    };
    events.emit(&EditorEventListener::onFocusChanged, true);
    events.emit(&EditorEventListener::onFocusChanged, false);
    EXPECT_EQ(log, (std::vector<std::string>{"a:focus", "a:blur", "late:blur"}));
}

TEST_F(FanOutTest, NestedDeliveryKeepsOrderAndEndsCleanly) {
    auto a = make("a"), b = make("b");
    auto sa = events.subscribe(a);
    auto sb = std::make_unique<EditorEventSubscription>(events.subscribe(b));
    // a's reaction causes another event, and ends b inside it.
    bool nested = false;
    a->reaction = [&] {
        // std::exchange returns the old flag while setting it, so the body below runs on the first
        // call only.
        if (std::exchange(nested, true)) return;
        events.emit(&EditorEventListener::onContentHeightChanged, 7.0);
        sb.reset();
    };
    events.emit(&EditorEventListener::onFocusChanged, true);
    // The inner event reaches both listeners before b is ended. When the outer delivery resumes, b
    // is inactive, so there is no "b:focus".
    EXPECT_EQ(log, (std::vector<std::string>{"a:focus", "a:height7", "b:height7"}));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FanOutTest, ClearEndsEverySubscriptionAndMovedSubscriptionsStayOne) {
    auto a = make("a"), b = make("b");
    auto first = events.subscribe(a);
    EditorEventSubscription moved = std::move(first);
    EXPECT_FALSE(first.isActive());
    EXPECT_TRUE(moved.isActive());
    first.unsubscribe(); // the moved-from handle ends nothing
    EXPECT_TRUE(moved.isActive());

    EditorEventSubscription assigned = events.subscribe(b);
    // Move assignment has to end the subscription the target already holds; otherwise b would stay
    // subscribed with no handle left to stop it, and "b:focus" would show up below.
    assigned = std::move(moved); // ends b's subscription, takes a's
    events.emit(&EditorEventListener::onFocusChanged, true);
    EXPECT_EQ(log, std::vector<std::string>{"a:focus"});

    events.clear();
    EXPECT_FALSE(assigned.isActive());
    EXPECT_EQ(events.size(), 0u);
    events.emit(&EditorEventListener::onFocusChanged, false);
    EXPECT_EQ(log, std::vector<std::string>{"a:focus"});
}

TEST(EditorEventSubscription, OutlivesItsFanOut) {
    std::vector<std::string> log;
    auto a = std::make_shared<Recorder>("a", log);
    EditorEventSubscription kept;
    {
        EditorEventFanOut events;
        // The handle is declared outside the scope, so it survives the fan-out. Asking it for its
        // state or unsubscribing afterwards must not reach into the destroyed object.
        kept = events.subscribe(a);
        EXPECT_TRUE(kept.isActive());
    }
    EXPECT_FALSE(kept.isActive());
    kept.unsubscribe();
}

TEST(EditorEventFanOut, SurvivesBeingDestroyedByAListener) {
    // The view (and its fan-out) may be released by a listener during delivery.
    std::vector<std::string> log;
    auto events = std::make_unique<EditorEventFanOut>();
    auto a = std::make_shared<Recorder>("a", log), b = std::make_shared<Recorder>("b", log);
    auto sa = events->subscribe(a);
    auto sb = events->subscribe(b);
    // Resets the owning pointer in the middle of emit, which is why the call below goes through a
    // raw pointer. b is still served after that, because the delivery under way is completed.
    a->reaction = [&] { events.reset(); };
    // emit runs on the fan-out being destroyed; it keeps what it walks.
    EditorEventFanOut* raw = events.get();
    raw->emit(&EditorEventListener::onFocusChanged, true);
    EXPECT_EQ(log, (std::vector<std::string>{"a:focus", "b:focus"}));
    EXPECT_FALSE(sa.isActive());
}

} // namespace

} // namespace editorEventsTests
