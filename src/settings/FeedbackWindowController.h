#pragma once

#include <gtkmm.h>

#include <memory>

#include "model/AboutSupportInfo.h"
#include "settings/FeedbackFormModel.h"
#include "settings/FeedbackView.h"

namespace penvarro::settings {

// The feedback window "Share Feedback": a fixed-size window around the feedback form. Made once
// and kept for the run: closing it (Escape, Cancel, the close button) only hides it, so the
// draft and its screenshots come back at the next showing; a successful send empties the draft
// and closes it. Ctrl+Return sends from anywhere in the form, Return from the e-mail field.
// Main thread.
class FeedbackWindowController {
public:
    // `send` delivers the feedback (the program passes its sender); without one, sending
    // shows that the feedback could not be sent.
    explicit FeedbackWindowController(FeedbackSender send = {},
                                      model::AboutSupportInfo info = model::AboutSupportInfo::current());
    ~FeedbackWindowController();
    FeedbackWindowController(const FeedbackWindowController&) = delete;
    FeedbackWindowController& operator=(const FeedbackWindowController&) = delete;

    // Shown and made key, sized to the form.
    void showWindow();
    Gtk::Window& window() { return window_; }
    FeedbackView& view() { return *view_; }
    FeedbackFormModel& model() { return model_; }

private:
    FeedbackFormModel model_;
    // Before the window: the window goes first, while the Send button it holds as its default
    // widget still exists.
    std::unique_ptr<FeedbackView> view_;
    Gtk::Window window_;
};

} // namespace penvarro::settings
