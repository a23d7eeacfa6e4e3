#pragma once
// Views the pane shows on behalf of a neighbouring subsystem (the HTML preview). They hold no
// state of their own: they show what the pane gives them and hand clicks back to it.

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "platform/FileURL.h"

namespace penvarro::detail {

// The overlay over a failed HTML preview: the failure's message, Retry (loads the preview
// again) and Back to Code (the editor).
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
