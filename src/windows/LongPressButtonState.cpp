/*
 * Turns press, release and cancel into either one click or one menu request. press starts a timer;
 * whichever of timerFired and release comes first decides the outcome, with didShowMenu_ carrying
 * that decision to the release.
 */
#include "windows/LongPressButtonState.h"

namespace penvarro::windows {

LongPressButtonState::LongPressButtonState(Scheduler scheduler, Callbacks callbacks, std::chrono::milliseconds delay)
    : scheduler_(std::move(scheduler)), callbacks_(std::move(callbacks)), delay_(delay),
      alive_(std::make_shared<LongPressButtonState*>(this)) {}

LongPressButtonState::~LongPressButtonState() {
    *alive_ = nullptr;
    cancelTimer();
}

void LongPressButtonState::press() {
    if (!enabled_) return;
    // A second press without a release restarts the delay, so two timers never run for one button.
    cancelTimer();
    pressed_ = true;
    didShowMenu_ = false;
    setHighlighted(true);
    std::weak_ptr<LongPressButtonState*> weak = alive_;
    cancelTimer_ = scheduler_(delay_, [weak] {
        auto alive = weak.lock();
        if (alive && *alive) (*alive)->timerFired();
    });
}

void LongPressButtonState::timerFired() {
    cancelTimer_ = nullptr;
    if (!pressed_) return;
    // Set before the callback, so code that runs while the menu opens already sees a long press.
    didShowMenu_ = true;
    // With or without a menu, the press is long now and its release sends nothing.
    if (callbacks_.showMenu) callbacks_.showMenu();
    setHighlighted(false);
}

void LongPressButtonState::release(bool inside) {
    if (!pressed_) return;
    pressed_ = false;
    cancelTimer();
    setHighlighted(false);
    if (didShowMenu_) return;
    if (inside && enabled_ && callbacks_.sendAction) callbacks_.sendAction();
}

void LongPressButtonState::cancel() {
    if (!pressed_) return;
    pressed_ = false;
    cancelTimer();
    setHighlighted(false);
}

void LongPressButtonState::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    if (callbacks_.setHighlighted) callbacks_.setHighlighted(on);
}

void LongPressButtonState::cancelTimer() {
    if (!cancelTimer_) return;
    // The member is emptied before the call, so a nested cancelTimer finds nothing left to cancel.
    auto cancel = std::move(cancelTimer_);
    cancelTimer_ = nullptr;
    cancel();
}

} // namespace penvarro::windows
