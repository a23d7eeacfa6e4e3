#pragma once

#include <glibmm/ustring.h>
#include <gtkmm/widget.h>

namespace penvarro::platform::gtk {

// Sets a widget's tooltip text. For a visible widget GTK at once asks the display where the
// pointer is, so that a tooltip already open shows the new text; on X11 that is several server
// round trips, paid for every button of a window while it is being built. A widget that is not
// on screen has no open tooltip, so it takes the text while briefly hidden, which skips that
// query; the text, the accessible description and the shown tooltip are the same.
inline void setTooltipText(Gtk::Widget& widget, const Glib::ustring& text) {
    if (widget.get_mapped() || !widget.get_visible()) {
        widget.set_tooltip_text(text);
        return;
    }
    widget.set_visible(false);
    widget.set_tooltip_text(text);
    widget.set_visible(true);
}

} // namespace penvarro::platform::gtk
