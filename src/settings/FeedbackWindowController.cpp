#include "settings/FeedbackWindowController.h"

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

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) {
            const auto modifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                                   Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::SUPER_MASK;
            const auto held = state & modifiers;
            if (keyval == GDK_KEY_Escape && held == Gdk::ModifierType{}) {
                window_.close();
                return true;
            }
            if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) && held == Gdk::ModifierType::CONTROL_MASK) {
                if (view_->sendButton().get_sensitive()) view_->sendButton().activate();
                return true;
            }
            return false;
        },
        false);
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    window_.add_controller(keys);
}

FeedbackWindowController::~FeedbackWindowController() {
    model_.setOnClose({});
    window_.unset_child();
}

void FeedbackWindowController::showWindow() {
    window_.present();
    if (!view_->messageEditor().textView().has_focus()) view_->messageEditor().textView().grab_focus();
}

} // namespace penvarro::settings
