#pragma once

#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace penvarro::platform::gtk {

// Gives `window` a shortcut controller in which Escape, pressed with no modifier, closes the
// window (its "window.close" action). The controller is returned so that the window can
// declare its other shortcuts in it. Main thread.
Glib::RefPtr<Gtk::ShortcutController> closeOnEscape(Gtk::Window& window);

} // namespace penvarro::platform::gtk
