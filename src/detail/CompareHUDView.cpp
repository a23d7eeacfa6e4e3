/*
 * Builds the capsule with its icon, text and close button, and fills it from the notice given to
 * setHUD(). The text comes from compareHUDContent() and the wait from the timer. The close button
 * goes through the timer's dismiss(), so a click also ends the running wait.
 */
#include "detail/CompareHUDView.h"

#include "detail/DetailStyle.h"

namespace penvarro::detail {

CompareHUDView::CompareHUDView(std::function<void()> onDismiss, CompareHUDTimer::Sleep sleep, Clock clock)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), clock_(std::move(clock)),
      timer_(std::move(onDismiss), std::move(sleep)) {
    installDetailStyle(*this);
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
    add_css_class("penvarro-capsule");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    icon_.add_css_class("dim-label");
    message_.set_single_line_mode(true);
    message_.set_ellipsize(Pango::EllipsizeMode::END);
    dismiss_.set_icon_name("window-close-symbolic");
    dismiss_.add_css_class("flat");
    dismiss_.add_css_class("dim-label");
    dismiss_.add_css_class("penvarro-capsule-close");
    dismiss_.set_tooltip_text("Dismiss");
    gtk_accessible_update_property(GTK_ACCESSIBLE(dismiss_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Dismiss", -1);
    dismiss_.signal_clicked().connect([this] { timer_.dismiss(); });
    append(icon_);
    append(message_);
    append(dismiss_);
    set_visible(false);
}

void CompareHUDView::setHUD(const state::ActiveCompareHUD& hud) {
    // The clock is read on each call, so an equal notice can get a newer date text while its wait
    // goes on.
    const auto content = compareHUDContent(hud, clock_());
    // No empty capsule for none.
    set_visible(content.has_value());
    if (content) {
        icon_.set_from_icon_name(content->iconName);
        message_.set_text(content->message);
    }
    timer_.show(hud);
}

} // namespace penvarro::detail
