#include "app/ApplicationShell.h"
#include "app/CrashReporting.h"
#include "app/TelemetryService.h"
#include "platform/StallWatchdog.h"

#include <gtkmm.h>

int main(int argc, char* argv[]) {
    // First, while this is the only thread: it wraps GLib's dispatch tables.
    penvarro::platform::StallWatchdog::startForProcessIfRequested();
    // Before anything can crash or leave a breadcrumb; both send nothing unless configured.
    penvarro::app::configureCrashReporting();
    penvarro::app::startTelemetry();
    auto app = Gtk::Application::create("com.penvarro.app", Gio::Application::Flags::HANDLES_OPEN);
    penvarro::app::ApplicationShell shell(app);
    return app->run(argc, argv);
}
