#include "settings/FeedbackWindowController.h"

#include "platform/gtk/WindowShortcuts.h"

namespace penvarro::settings {

FeedbackWindowController::FeedbackWindowController(FeedbackSender send, model::AboutSupportInfo info)
    : model_(std::move(info), std::move(send)) {
    window_.set_title("Share Feedback");
    window_.set_resizable(false);
    window_.set_hide_on_close(true);
    view_ = std::make_unique<FeedbackView>(model_, [this] { window_.close(); });
    window_.set_child(*view_);
    window_.set_default_widget(view_->sendButton());
    model_.setOnClose([this] { window_.close(); });

    // In the capture phase, so that the message field does not take Ctrl+Return first.
    auto shortcuts = platform::gtk::auxiliaryWindowShortcuts(window_);
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->add_shortcut(
        Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Control>Return|<Control>KP_Enter"),
                              Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                  if (view_->sendButton().get_sensitive()) view_->sendButton().activate();
                                  return true;
                              })));
}

FeedbackWindowController::~FeedbackWindowController() {
    model_.setOnClose({});
    // The window keeps its default widget without holding it: it lets go of the Send button
    // before the form with the button goes.
    window_.unset_default_widget();
    window_.unset_child();
}

void FeedbackWindowController::showWindow() {
    window_.present();
    if (!view_->messageEditor().textView().has_focus()) view_->messageEditor().textView().grab_focus();
}

} // namespace penvarro::settings
