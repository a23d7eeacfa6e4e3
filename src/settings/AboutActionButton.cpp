/*
 * Builds a button from an icon and a label set side by side, and passes each click to the caller's
 * callback.
 */
#include "settings/AboutActionButton.h"

namespace penvarro::settings {

AboutActionButton::AboutActionButton(const std::string& title, const std::string& iconName,
                                     std::function<void()> action) {
    // make_managed leaves each child to its parent container, so nothing here deletes them.
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(iconName);
    content->append(*icon);
    content->append(*Gtk::make_managed<Gtk::Label>(title));
    set_child(*content);
    set_tooltip_text(title);
    gtk_widget_set_cursor_from_name(GTK_WIDGET(gobj()), "pointer");
    add_css_class("caption");
    signal_clicked().connect(std::move(action));
}

} // namespace penvarro::settings
