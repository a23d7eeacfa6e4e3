/*
 * Builds the card shown over a failed editor and keeps it in step with a failure state. follow()
 * applies the state once and then lets an observation loop repeat that whenever the reason or the
 * detail text changes. Visibility drives the animation: showing the widget maps it, and mapping
 * restarts the icon's bounce. The button goes the other way, through the stored callback to the
 * state's reload action.
 */
#include "detail/EditorFailureOverlay.h"

#include "detail/DetailStyle.h"
#include "detail/EditorFailureState.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/FadeView.h"

#include <string>

namespace penvarro::detail {

EditorFailureOverlay::EditorFailureOverlay() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    // The dim fills the whole overlay area (also under the toolbar); the card stays centred.
    set_hexpand(true);
    set_vexpand(true);
    add_css_class("penvarro-dim");
    installDetailStyle(*this);

    card_.set_halign(Gtk::Align::CENTER);
    card_.set_valign(Gtk::Align::CENTER);
    card_.set_vexpand(true);
    card_.set_spacing(12);
    card_.add_css_class("penvarro-failure-card");

    icon_.set_from_icon_name("dialog-warning-symbolic");
    icon_.set_pixel_size(48);
    icon_.add_css_class("dim-label");
    title_.add_css_class("heading");
    title_.set_justify(Gtk::Justification::CENTER);
    detail_.add_css_class("dim-label");
    detail_.set_wrap(true);
    detail_.set_max_width_chars(50);
    detail_.set_justify(Gtk::Justification::CENTER);
    detail_.set_selectable(true);
    detail_.set_visible(false);
    reloadButton_.set_label(std::string(editor::failureOverlayActionTitle));
    reloadButton_.add_css_class("suggested-action");
    reloadButton_.set_halign(Gtk::Align::CENTER);
    reloadButton_.signal_clicked().connect([this] {
        // Read at click time, so a callback set later replaces this one without reconnecting.
        if (onReload_) onReload_();
    });

    card_.append(icon_);
    card_.append(title_);
    card_.append(detail_);
    card_.append(reloadButton_);
    append(card_);

    // Gives the card a title until setReason() or follow() supplies the real one.
    setReason(FailureReason::timeout);
    signal_map().connect([this] { didAppear(); });
}

EditorFailureOverlay::~EditorFailureOverlay() {
    // The loop's closures use `this`, so it is switched off before the members go.
    if (loop_) loop_->setIsActive(false);
}

void EditorFailureOverlay::setDetail(const std::string& text) {
    detail_.set_text(text);
    detail_.set_visible(!text.empty());
}

void EditorFailureOverlay::follow(std::shared_ptr<EditorFailureState> state,
                                  std::function<std::string()> detailProvider) {
    // The earlier loop stops before state_ changes; otherwise its closures would go on updating
    // this overlay from the new state as well. `state` must not be null, since apply() reads it at
    // once.
    if (loop_) loop_->setIsActive(false);
    state_ = std::move(state);
    detailProvider_ = std::move(detailProvider);
    setOnReload([this] {
        if (state_) state_->reload();
    });
    auto apply = [this] {
        const auto reason = state_->reason();
        if (reason) {
            setReason(*reason);
            setDetail(detailProvider_ ? detailProvider_() : std::string());
        }
        // Comes after the texts, so the card appears with the current failure already on it.
        // Without a reason the old texts stay, hidden.
        set_visible(reason.has_value());
    };
    apply();
    // The second line follows what it says too (a count of keys that grows as they are typed).
    loop_ = platform::ObservationLoop::make(
        [this] {
            // The text is thrown away: the call is made so that whatever the provider reads is
            // observed. With no failure on show, only the reason is watched.
            if (state_->reason() && detailProvider_) (void)detailProvider_();
        },
        apply);
}

void EditorFailureOverlay::setReason(FailureReason reason) {
    title_.set_text(std::string(editor::failureOverlayTitle(reason)));
}

void EditorFailureOverlay::didAppear() {
    // Re-adding the class restarts the one-shot animation.
    icon_.remove_css_class("penvarro-bounce");
    // Checked after the class is removed, so the icon stays still if animations were turned off
    // since the last showing.
    if (platform::gtk::prefersReducedMotion(icon_)) return;
    icon_.add_css_class("penvarro-bounce");
}

} // namespace penvarro::detail
