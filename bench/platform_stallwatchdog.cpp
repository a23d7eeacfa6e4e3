#include "platform/MainLoopSource.h"
#include "platform/StallWatchdog.h"

#include <benchmark/benchmark.h>

#include <glib.h>

#include <memory>

namespace platformStallwatchdogBench {

using namespace penvarro::platform;

// One main-loop turn that dispatches one idle callback (a poll, a prepare and a dispatch):
// without the watchdog (0) and with it (1). The difference is what the watchdog adds to each
// turn; a key typed into the editor takes a few turns of the program's main loop.
static void BM_StallWatchdogTurn(benchmark::State& state) {
    std::unique_ptr<StallWatchdog> watchdog;
    if (state.range(0)) watchdog = std::make_unique<StallWatchdog>(StallWatchdog::Options{});
    int runs = 0;
    const guint id = addIdle(
        "bench turn",
        [](gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &runs);
    for (auto _ : state) g_main_context_iteration(nullptr, FALSE);
    g_source_remove(id);
    benchmark::DoNotOptimize(runs);
    state.SetLabel(state.range(0) ? "watchdog on" : "watchdog off");
}
BENCHMARK(BM_StallWatchdogTurn)->Arg(0)->Arg(1);

// A named scope while the watchdog runs (the bridge names each page message this way).
static void BM_StallScope(benchmark::State& state) {
    StallWatchdog watchdog(StallWatchdog::Options{});
    for (auto _ : state) {
        StallScope scope("bench scope");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StallScope);

} // namespace platformStallwatchdogBench
