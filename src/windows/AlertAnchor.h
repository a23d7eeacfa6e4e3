#pragma once

namespace Gtk {
class Window;
}

namespace penvarro::windows {

// A document window an alert can be attached to. Asked right before the alert shows: a page
// that is not selected is selected first, so the user sees what the question is about.
class AlertAnchor {
public:
    virtual ~AlertAnchor() = default;
    // The top-level to attach the alert to, or null when the window is gone.
    virtual Gtk::Window* prepareForAlert() = 0;
};

} // namespace penvarro::windows
