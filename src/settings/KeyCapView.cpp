/*
 * Centres the key's name and keeps the label from stretching to its row's height.
 */
#include "settings/KeyCapView.h"

namespace penvarro::settings {

KeyCapView::KeyCapView(const std::string& key) : Gtk::Label(key) {
    add_css_class("penvarro-key-cap");
    set_size_request(18, 18);
    set_xalign(0.5);
    set_yalign(0.5);
    set_valign(Gtk::Align::CENTER);
}

} // namespace penvarro::settings
