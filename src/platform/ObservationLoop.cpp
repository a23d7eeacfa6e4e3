#include "platform/ObservationLoop.h"

#include "platform/MainThread.h"
#include "platform/Observation.h"

#include <utility>

namespace penvarro::platform {

ObservationLoop::ObservationLoop(std::function<void()> track, std::function<void()> onChange)
    : track_(std::move(track)), onChange_(std::move(onChange)) {}

ObservationLoop::~ObservationLoop() {
    detail::disarm(arming_);
}

std::shared_ptr<ObservationLoop> ObservationLoop::make(std::function<void()> track, std::function<void()> onChange) {
    auto loop = std::make_shared<ObservationLoop>(std::move(track), std::move(onChange));
    loop->arm();
    return loop;
}

void ObservationLoop::arm() {
    assertMainThread("ObservationLoop");
    std::weak_ptr<ObservationLoop> weak = weak_from_this();
    detail::ObservationTracker tracker;
    track_();
    arming_ = tracker.arm([weak] {
        // May run on the thread that made the change: only hand over to the main thread here,
        // holding the loop weakly.
        dispatchToMain([weak] { handleChange(weak); });
    });
}

void ObservationLoop::setIsActive(bool active) {
    isActive_ = active;
    if (!active) detail::disarm(std::exchange(arming_, nullptr));
}

void ObservationLoop::refresh() {
    if (!isActive_) return;
    detail::disarm(std::exchange(arming_, nullptr));
    arm();
}

void ObservationLoop::handleChange(const std::weak_ptr<ObservationLoop>& weak) {
    {
        auto loop = weak.lock();
        if (!loop || !loop->isActive_) return;
        loop->onChange_();
    }
    // The reaction may have stopped the loop, or released it together with its owner (a
    // window that closes): `track` may then refer to a destroyed owner and must not run.
    auto loop = weak.lock();
    if (loop && loop->isActive_) loop->arm();
}

} // namespace penvarro::platform
