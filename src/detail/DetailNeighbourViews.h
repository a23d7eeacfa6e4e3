#pragma once
// Stand-ins for the views the pane shows from the neighbouring subsystems (the HTML preview),
// each with the inputs the pane gives it, until their own views exist. They only show what
// they were given.

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "platform/FileURL.h"

namespace penvarro::detail {

// A failed HTML preview: its message, a retry and a way back to the code.
class StaticHTMLPreviewFailureOverlay : public Gtk::Box {
public:
    StaticHTMLPreviewFailureOverlay();
    void setMessage(const std::string& message);
    std::function<void()> onRetry;
    std::function<void()> onBackToCode;
    Gtk::Button& retryButton() { return *retry_; }
    Gtk::Button& backToCodeButton() { return *back_; }

private:
    Gtk::Label message_;
    Gtk::Button* retry_ = nullptr;
    Gtk::Button* back_ = nullptr;
};

} // namespace penvarro::detail
