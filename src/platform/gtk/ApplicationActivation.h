#pragma once

namespace Gtk {
class Application;
}

namespace penvarro::platform::gtk {

// Reports every window of `app` to ApplicationActivity as it becomes active or inactive
// ("is-active") or goes away, so that the program's activation notice is posted.
void trackWindowActivity(Gtk::Application& app);

} // namespace penvarro::platform::gtk
