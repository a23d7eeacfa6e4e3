#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

// Observation tracking: observable properties record their reads in a thread-local tracker,
// and withObservationTracking calls a change handler once, on the first later change of any
// property that its `track` function read.
//
//   class Settings {
//   public:
//       platform::Observable<bool> showHidden{false};
//   };
//   platform::withObservationTracking([&] { (void)settings.showHidden.get(); },
//                                     [] { /* called once, on the first change */ });
//
// The change handler runs synchronously on the thread that made the change, right after the
// new value is stored. Keep it short (typically: schedule work on the main loop, as
// ObservationLoop does).

namespace penvarro::platform {

namespace detail {
struct ObservationArming;
struct ObservationNode;
} // namespace detail

// One observable thing: records reads (access) and reports changes (didChange). Observable<T>
// wraps a value with one of these; models with computed or hand-written properties can use
// it directly. A point is not copied: its observers belong to the one thing they read.
class ObservationPoint {
public:
    ObservationPoint();
    ObservationPoint(const ObservationPoint&) = delete;
    ObservationPoint& operator=(const ObservationPoint&) = delete;
    ~ObservationPoint();

    // Records a read in the trackers active on this thread.
    void access() const;
    // Fires (and disarms) every tracking armed on this point.
    void didChange() const;
    // True while some tracking is armed on this point (for tests and diagnostics).
    bool hasObservers() const;

private:
    std::shared_ptr<detail::ObservationNode> node_;
};

// A value whose reads are tracked and whose writes notify. Not synchronised: use it from one
// thread (the main thread for models).
template <class T>
class Observable {
public:
    // Holds `initial` (value-initialised by default).
    Observable(T initial = T{}) : value_(std::move(initial)) {}

    // The value; records the read.
    const T& get() const {
        point_.access();
        return value_;
    }
    // The value; records the read.
    operator const T&() const { return get(); }
    // The value without recording a read.
    const T& peek() const { return value_; }

    // Stores `value` and notifies, also when it is equal to the current one.
    void set(T value) {
        value_ = std::move(value);
        point_.didChange();
    }
    // Stores `value` and notifies only when it differs; returns whether it did.
    bool setIfChanged(T value) {
        if (value_ == value) return false;
        set(std::move(value));
        return true;
    }
    // Stores `value` without notifying: for a value equal to the current one by the type's own
    // equality whose other fields changed.
    void setQuietly(T value) { value_ = std::move(value); }
    // Stores `value` (like set).
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    // Changes the value in place through `fn(T&)` and notifies.
    template <class F>
    void mutate(F&& fn) {
        fn(value_);
        point_.didChange();
    }

    // The underlying observation point.
    const ObservationPoint& point() const { return point_; }

private:
    T value_;
    ObservationPoint point_;
};

// Runs `track`, recording the observable properties it reads on this thread, and arms
// `onChange` to be called once on the first later change of any of them. Returns what
// `track` returns. Reads made inside a nested tracking count for the outer one too.
template <class Track>
auto withObservationTracking(Track&& track, std::function<void()> onChange) -> std::invoke_result_t<Track&>;

namespace detail {

// Collects the nodes read while it is the innermost active tracker on its thread.
class ObservationTracker {
public:
    ObservationTracker();
    ~ObservationTracker();
    ObservationTracker(const ObservationTracker&) = delete;
    ObservationTracker& operator=(const ObservationTracker&) = delete;
    void add(const std::shared_ptr<ObservationNode>& node);
    // Arms `onChange` on every node read so far (nothing, and null, when none was read).
    std::shared_ptr<ObservationArming> arm(std::function<void()> onChange);
    // The tracker that was active when this one started.
    ObservationTracker* outer() const { return outer_; }

private:
    ObservationTracker* outer_;
    std::vector<std::shared_ptr<ObservationNode>> nodes_;
};

// Takes `arming` off every node it waits on without calling it (nothing when it has fired).
void disarm(const std::shared_ptr<ObservationArming>& arming);

} // namespace detail

template <class Track>
auto withObservationTracking(Track&& track, std::function<void()> onChange) -> std::invoke_result_t<Track&> {
    detail::ObservationTracker tracker;
    if constexpr (std::is_void_v<std::invoke_result_t<Track&>>) {
        track();
        tracker.arm(std::move(onChange));
    } else {
        auto result = track();
        tracker.arm(std::move(onChange));
        return result;
    }
}

} // namespace penvarro::platform
