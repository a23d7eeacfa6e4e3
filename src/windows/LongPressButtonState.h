#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace penvarro::windows {

// The press logic of the toolbar's Back and Forward buttons, free of the toolkit: a click
// sends the button's action on release inside the button; a press held for the long-press
// delay shows the button's menu instead and then sends nothing. The menu is asked for at the
// moment the press becomes long, so it always reflects the current history. Main thread.
class LongPressButtonState {
public:
    static constexpr std::chrono::milliseconds longPressDelay{300};

    // Runs `fire` once after `delay` on the main loop; the returned function cancels it.
    using Scheduler = std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;

    struct Callbacks {
        // Shows the menu below the button; false when there is nothing to show.
        std::function<bool()> showMenu;
        // Sends the button's action (a click).
        std::function<void()> sendAction;
        // The button is drawn pressed (true) or plain (false).
        std::function<void(bool)> setHighlighted;
    };

    LongPressButtonState(Scheduler scheduler, Callbacks callbacks, std::chrono::milliseconds delay = longPressDelay);
    ~LongPressButtonState();
    LongPressButtonState(const LongPressButtonState&) = delete;
    LongPressButtonState& operator=(const LongPressButtonState&) = delete;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // The pointer went down on the button (nothing happens while disabled).
    void press();
    // The pointer went up; `inside` tells whether over the button.
    void release(bool inside);
    // The press was taken away (pointer grab lost): nothing is sent.
    void cancel();

    bool isPressed() const { return pressed_; }
    bool isHighlighted() const { return highlighted_; }
    bool didShowMenu() const { return didShowMenu_; }

private:
    void timerFired();
    void setHighlighted(bool on);
    void cancelTimer();

    Scheduler scheduler_;
    Callbacks callbacks_;
    std::chrono::milliseconds delay_;
    bool enabled_ = true;
    bool pressed_ = false;
    bool highlighted_ = false;
    bool didShowMenu_ = false;
    std::function<void()> cancelTimer_;
    // Lets a timer that fires after this object is gone do nothing.
    std::shared_ptr<LongPressButtonState*> alive_;
};

} // namespace penvarro::windows
