/*
 * Builds the whole column once in the constructor; later only the description, empty at first,
 * changes through setDescription().
 */
#include "preview/PreviewPlaceholderView.h"

namespace penvarro::preview {

PreviewPlaceholderView::PreviewPlaceholderView(const std::string& title, const std::string& iconName)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 12) {
    set_hexpand(true);
    set_vexpand(true);
    // Expanding claims the free space, and centring keeps the column at its own size in the
    // middle.
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_margin(32);
    icon_.set_from_icon_name(iconName);
    icon_.set_pixel_size(64);
    icon_.add_css_class("dim-label");
    append(icon_);
    title_.set_text(title);
    title_.add_css_class("title-2");
    append(title_);
    description_.add_css_class("dim-label");
    description_.set_wrap(true);
    description_.set_justify(Gtk::Justification::CENTER);
    // With wrapping on, a long reason breaks into lines instead of widening the window.
    description_.set_max_width_chars(60);
    append(description_);
}

void PreviewPlaceholderView::setDescription(const std::string& description) {
    description_.set_text(description);
}

} // namespace penvarro::preview
