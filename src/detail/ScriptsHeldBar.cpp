/*
 * Shows or hides a notice above the text, driven by the message in an observed failure state.
 * follow() applies the current state at once and then starts an observation loop, which reads the
 * message in one callback and calls apply() from the other.
 */
#include "detail/ScriptsHeldBar.h"

#include "detail/EditorFailureState.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"

#include <gtkmm/separator.h>

namespace penvarro::detail {

namespace {

const platform::Logger& scriptsHeldBarLog() {
    static const platform::Logger log{"com.penvarro.app", "ScriptsHeldBar"};
    return log;
}

} // namespace

ScriptsHeldBar::ScriptsHeldBar() {
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    set_reveal_child(false);
    add_css_class("penvarro-notice-bar");
    row_.set_margin_start(12);
    row_.set_margin_end(12);
    row_.set_margin_top(6);
    row_.set_margin_bottom(6);
    icon_.set_from_icon_name("dialog-information-symbolic");
    message_.set_hexpand(true);
    message_.set_xalign(0.0f);
    message_.set_wrap(true);
    row_.append(icon_);
    row_.append(message_);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->append(row_);
    column->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    set_child(*column);
}

ScriptsHeldBar::~ScriptsHeldBar() {
    // The loop's second callback uses this bar, so the loop is switched off before the members go.
    if (loop_) loop_->setIsActive(false);
}

void ScriptsHeldBar::follow(const std::shared_ptr<EditorFailureState>& state) {
    // Stops the former loop first, so only the newly followed state drives the bar.
    if (loop_) loop_->setIsActive(false);
    state_ = state;
    apply();
    std::weak_ptr<EditorFailureState> weak = state;
    loop_ = platform::ObservationLoop::make(
        [weak] {
            if (auto s = weak.lock()) (void)s->scriptsHeld();
        },
        [this] { apply(); });
}

// A state that has gone away counts as no message and hides the bar.
void ScriptsHeldBar::apply() {
    auto state = state_.lock();
    const auto message = state ? state->scriptsHeld() : std::nullopt;
    if (message) {
        message_.set_text(*message);
        scriptsHeldBarLog().notice("The bar above the text says: {}", *message);
    }
    // With no message this holds only while the bar is still revealed, so hiding is logged once;
    // it must run before set_reveal_child changes that answer.
    if (get_reveal_child() != message.has_value() && !message)
        scriptsHeldBarLog().notice("The bar above the text goes: the scripts of HTML blocks run");
    set_reveal_child(message.has_value());
}

} // namespace penvarro::detail
