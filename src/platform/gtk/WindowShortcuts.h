#pragma once

#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace penvarro::platform::gtk {

// Gives a window of its own beside the document windows (settings, licences, feedback) a
// shortcut controller in which Escape, pressed with no modifier, closes the window (its
// "window.close" action) and Ctrl+Q quits the program as it does from a document window: the
// application's keys reach only the windows it owns. Closing the window while it has the
// keyboard hands the keyboard back to the document window used last. The controller is
// returned so that the window can declare its other shortcuts in it. Main thread.
Glib::RefPtr<Gtk::ShortcutController> auxiliaryWindowShortcuts(Gtk::Window& window);

} // namespace penvarro::platform::gtk
