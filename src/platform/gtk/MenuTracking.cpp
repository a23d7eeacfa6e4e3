#include "platform/gtk/MenuTracking.h"

#include <gtkmm/popover.h>

#include "platform/NotificationCenter.h"

namespace penvarro::platform::gtk {

void noteMenuTracking(Gtk::Popover& menu) {
    static const GQuark noted = g_quark_from_static_string("penvarro-menu-tracking");
    if (g_object_get_qdata(G_OBJECT(menu.gobj()), noted)) return;
    g_object_set_qdata(G_OBJECT(menu.gobj()), noted, GINT_TO_POINTER(1));
    Gtk::Popover* popover = &menu;
    menu.signal_show().connect(
        [popover] { platform::NotificationCenter::defaultCenter().post(menuDidBeginTrackingNotification, popover); });
}

} // namespace penvarro::platform::gtk
