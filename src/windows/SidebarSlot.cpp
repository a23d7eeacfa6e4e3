#include "windows/SidebarSlot.h"

namespace penvarro::windows {

SidebarSlot::SidebarSlot() : Gtk::Box(Gtk::Orientation::VERTICAL) {
    add_css_class("sidebar");
    outline_.set_focusable(true);
    outline_.set_vexpand(true);
    outline_.set_valign(Gtk::Align::START);
    append(outline_);
}

void SidebarSlot::focusOutline() {
    outline_.grab_focus();
}

void SidebarSlot::showPinnedLocationTree(const model::SidebarStateSnapshot& snapshot) {
    viewState_.treePinID = snapshot.pinID;
}

} // namespace penvarro::windows
