#pragma once

namespace Gtk {
class Popover;
}

namespace penvarro::platform::gtk {

// Posted on the default notification centre whenever a menu that called noteMenuTracking
// opens: whatever floats over the window (the tooltip panel) gets out of its way.
inline constexpr const char* menuDidBeginTrackingNotification = "PenvarroMenuDidBeginTracking";

// Makes `menu` post menuDidBeginTrackingNotification (with the popover as object) each time it
// shows. Calling it again for the same popover changes nothing. The menu bar's own popovers
// are the toolkit's and cannot be hooked.
void noteMenuTracking(Gtk::Popover& menu);

} // namespace penvarro::platform::gtk
