#include "cli/DefaultEditorService.h"
#include "platform/Observation.h"

#include <benchmark/benchmark.h>
#include <glib.h>

namespace cliDefaultappsBench {

using penvarro::cli::DefaultEditorService;

// A forced refresh of every row against the desktop's real store, from the call on the main
// thread until the statuses are published there; GIO's cache is warmed by one refresh first.
static void CLIDefaultAppsForcedRefreshWarm(benchmark::State& state) {
    DefaultEditorService service;
    // Done when the statuses are published: the change the settings pane observes.
    auto refresh = [&] {
        bool published = false;
        penvarro::platform::withObservationTracking([&] { (void)service.statuses(); }, [&] { published = true; });
        service.updateState(true);
        while (!published) g_main_context_iteration(nullptr, TRUE);
    };
    refresh();
    for (auto _ : state) refresh();
    state.counters["rows"] = [&] {
        double rows = 0;
        for (const auto& category : service.statuses()) rows += static_cast<double>(category.typeStatuses.size());
        return rows;
    }();
}
BENCHMARK(CLIDefaultAppsForcedRefreshWarm)
    ->Name("cli_defaultapps/ForcedRefreshWarm")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace cliDefaultappsBench
