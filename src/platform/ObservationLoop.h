#pragma once

#include <functional>
#include <memory>

namespace penvarro::platform {

namespace detail {
struct ObservationArming;
}

// Follows observable properties without a view framework: `track` reads what to follow,
// `onChange` reacts after a change, and the loop re-arms itself after each reaction while it
// is active. Owners keep the loop in a field (a shared_ptr) and replace it to follow
// something else; dropping it or setting isActive to false stops it at the next change.
//
//   appearanceLoop_ = platform::ObservationLoop::make(
//       [this] { (void)settings_.appearance.get(); },
//       [this] { applyAppearance(); });
//
// Several changes before the main loop turns give one onChange. Main thread only (the change
// that triggers it may happen on any thread).
class ObservationLoop : public std::enable_shared_from_this<ObservationLoop> {
public:
    // Creates an active loop and arms it at once: `track` runs once, synchronously;
    // `onChange` does not run at creation.
    static std::shared_ptr<ObservationLoop> make(std::function<void()> track, std::function<void()> onChange);

    // True from creation until the owner sets it to false.
    bool isActive() const { return isActive_; }
    // Setting false stops the loop: onChange is not called again.
    void setIsActive(bool active);
    // Runs `track` again now and follows what it reads this time instead of what it read last
    // (for a track whose reads depend on facts that are not observable). onChange does not run.
    void refresh();

    // Use make(): the loop must be owned by a shared_ptr.
    ObservationLoop(std::function<void()> track, std::function<void()> onChange);
    ~ObservationLoop();
    ObservationLoop(const ObservationLoop&) = delete;
    ObservationLoop& operator=(const ObservationLoop&) = delete;

private:
    void arm();
    static void handleChange(const std::weak_ptr<ObservationLoop>& weak);

    bool isActive_ = true;
    // What the last `track` read waits on this.
    std::shared_ptr<detail::ObservationArming> arming_;
    std::function<void()> track_;
    std::function<void()> onChange_;
};

} // namespace penvarro::platform
