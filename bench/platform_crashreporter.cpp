// Breadcrumbs added from four threads at once into the crash reporter's ring.
#include <benchmark/benchmark.h>

#include "platform/CrashReporter.h"

namespace platformCrashreporterBench {

namespace {

using namespace penvarro;

// The four threads share this one reporter. Initialising a function-local static is thread-safe,
// so it is built once even when they arrive together.
platform::CrashReporter& benchReporter() {
    static platform::CrashReporter reporter;
    return reporter;
}

void BM_BreadcrumbsFourThreads(benchmark::State& state) {
    auto& reporter = benchReporter();
    const platform::CrashBreadcrumbData data = {{"rootFingerprint", std::string("af63dc4c8601ec8c")},
                                                {"fileCountBucket", std::string("100-499")},
                                                {"durationMS", std::int64_t(12)}};
    for (auto _ : state) reporter.addBreadcrumb("diagnostics.file_tree", "directory_loaded", data);
    state.SetItemsProcessed(state.iterations());
}
// Each thread runs the whole function with its own state. Wall time is used because CPU time would
// leave out any time a thread spends blocked waiting for another.
BENCHMARK(BM_BreadcrumbsFourThreads)->Threads(4)->UseRealTime();

} // namespace

} // namespace platformCrashreporterBench
