#pragma once

#include <gtk/gtk.h>

namespace Gtk {
class Popover;
class Window;
} // namespace Gtk

namespace penvarro::platform::gtk {

// Posted on the default notification centre whenever a menu that called noteMenuTracking
// opens: whatever floats over the window (the tooltip panel) gets out of its way.
inline constexpr const char* menuDidBeginTrackingNotification = "PenvarroMenuDidBeginTracking";

// Makes `menu` post menuDidBeginTrackingNotification (with the popover as object) each time it
// shows. Calling it again for the same popover changes nothing. The menu bar's own popovers
// are the toolkit's and cannot be hooked.
void noteMenuTracking(Gtk::Popover& menu);

// The widget of `window` that has the keyboard as the window's commands see it: while a menu
// (any popover, the main menu's too) or a menu button holds the focus, the widget that had it
// before, so that Undo, Copy and the like still act where the user was. Null when nothing had
// it. Needs followFocusBehindMenus for `window`; without it, the focus widget itself.
GtkWidget* focusBehindMenus(Gtk::Window& window);
// Starts remembering `window`'s focus outside its menus; calling it again changes nothing.
void followFocusBehindMenus(Gtk::Window& window);

} // namespace penvarro::platform::gtk
