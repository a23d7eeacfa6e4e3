// How long raising a usage event keeps the caller: the sink only queues the event.
#include <filesystem>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "app/TelemetryService.h"
#include "platform/Defaults.h"

namespace appDiagnosticsBench {

namespace {

using namespace penvarro;

void BM_CaptureTelemetryReturn(benchmark::State& state) {
    char folder[] = "/tmp/penvarro-bench-XXXXXX";
    if (!g_mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    platform::Defaults defaults(std::filesystem::path(folder) / "defaults.json");
    app::TelemetryConfiguration config;
    config.apiKey = "phc_bench";
    config.host = "http://127.0.0.1:9"; // never contacted: no main loop runs here
    config.isEnabled = true;
    auto service = app::TelemetryService::create(config, defaults);
    service->installSink();
    const platform::TelemetryProperties properties = {
        {"file_kind", "prose"}, {"file_extension", "md"}, {"file_is_untitled", false}, {"duration", "5-14s"}};
    std::size_t count = 0;
    for (auto _ : state) {
        platform::captureTelemetry("document.save_requested", properties);
        if (++count % 512 == 0) {
            // A fresh service, so the queue never fills and the drop path is not what is timed.
            state.PauseTiming();
            service = app::TelemetryService::create(config, defaults);
            service->installSink();
            state.ResumeTiming();
        }
    }
    platform::setTelemetrySink({});
    service.reset();
    defaults.flush(); // the defaults file is written in the background: before its folder goes
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureTelemetryReturn);

} // namespace

} // namespace appDiagnosticsBench
