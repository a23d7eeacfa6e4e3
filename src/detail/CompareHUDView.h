#pragma once

#include <chrono>
#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "detail/CompareHUDModel.h"

namespace penvarro::detail {

// The compare notice floated over the editor: an icon, one line of text and a dismiss button
// in a capsule. It dismisses itself 3 s after a notice comes up (again after a different one);
// the button dismisses at once. Shows nothing for none. Main thread only.
class CompareHUDView : public Gtk::Box {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `onDismiss` runs for the button and for the timer. `sleep` and `clock` are the timer's wait
    // and the current date (tests pass their own).
    explicit CompareHUDView(std::function<void()> onDismiss, CompareHUDTimer::Sleep sleep = {}, Clock clock = {});

    // The notice to show; an equal value changes nothing and keeps the running wait.
    void setHUD(const state::ActiveCompareHUD& hud);
    const state::ActiveCompareHUD& hud() const { return timer_.shown(); }

    Gtk::Label& messageLabel() { return message_; }
    Gtk::Button& dismissButton() { return dismiss_; }
    const CompareHUDTimer& timer() const { return timer_; }

private:
    Gtk::Image icon_;
    Gtk::Label message_;
    Gtk::Button dismiss_;
    Clock clock_;
    CompareHUDTimer timer_;
};

} // namespace penvarro::detail
