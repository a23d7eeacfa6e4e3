/*
 * Forwards the active state of windows to the shared ApplicationActivity, from the moment a window
 * is added to the application until it is removed.
 */
#include "platform/gtk/ApplicationActivation.h"

#include <gtkmm.h>

#include "platform/ApplicationActivity.h"

namespace penvarro::platform::gtk {

void trackWindowActivity(Gtk::Application& app) {
    app.signal_window_added().connect([](Gtk::Window* window) {
        auto report = [window] {
            if (window->is_active()) {
                ApplicationActivity::shared().windowDidBecomeActive(window);
            } else {
                ApplicationActivity::shared().windowDidResignActive(window);
            }
        };
        window->property_is_active().signal_changed().connect(report);
        // The signal reports only changes, so a window that is already active when added has to be
        // reported here.
        if (window->is_active()) report();
    });
    app.signal_window_removed().connect(
        [](Gtk::Window* window) { ApplicationActivity::shared().windowDidResignActive(window); });
}

} // namespace penvarro::platform::gtk
