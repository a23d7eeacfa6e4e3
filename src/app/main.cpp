#include "app/ApplicationShell.h"
#include "app/CrashReporting.h"
#include "app/TelemetryService.h"
#include "platform/StallWatchdog.h"
#include "platform/BackgroundWork.h"

#include <gtkmm.h>

#include <malloc.h>

int main(int argc, char* argv[]) {
    // Each frame the window draws takes a few surfaces of its size and frees them again. With
    // the allocator's defaults they are mapped and unmapped (or the heap trimmed and grown) every
    // frame, and every page of them faults in anew: most of what a typed key cost this process.
    // Kept for reuse instead, up to sizes no window surface reaches; larger blocks (a very large
    // text or picture) are still given back when freed.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // First, while this is the only thread: it wraps GLib's dispatch tables.
    penvarro::platform::StallWatchdog::startForProcessIfRequested();
    // Before anything can crash or leave a breadcrumb; both send nothing unless configured.
    penvarro::app::configureCrashReporting();
    penvarro::app::startTelemetry();
    auto app = Gtk::Application::create("com.penvarro.app", Gio::Application::Flags::HANDLES_OPEN);
    penvarro::app::ApplicationShell shell(app);
    const int status = app->run(argc, argv);
    // Before the shell and the program's tables go: the background threads take no more work,
    // git runs and folder reads stop, and what still runs gets a second to end.
    penvarro::platform::stopBackgroundWork(std::chrono::seconds(1));
    return status;
}
