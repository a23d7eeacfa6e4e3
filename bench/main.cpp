// The benchmark program's main: GTK and gtkmm are initialised once, before any benchmark runs,
// so a GTK or WebKit benchmark selected alone (--benchmark_filter) finds them ready. Without a
// display they stay uninitialised and those benchmarks skip themselves; the headless ones run.
// With PENVARRO_STALLS=1 the stall watchdog logs every main-loop turn over 50 ms meanwhile.
#include "platform/StallWatchdog.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

int main(int argc, char** argv) {
    penvarro::platform::StallWatchdog::startForProcessIfRequested();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (gtk_init_check()) Gtk::init_gtkmm_internals();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
