// The file properties of a usage event for a file ten folders deep: one ".git" probe per level.
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "documents/PathDiagnostics.h"
#include "model/TelemetryFileProperties.h"

namespace documentsTelemetryBench {

namespace {

using namespace penvarro;

void BM_TelemetryFileProperties10Deep(benchmark::State& state) {
    // Under the working folder (local disk), not /tmp, which is often in memory.
    const auto root = std::filesystem::current_path() / "penvarro-bench-fileprops";
    auto folder = root;
    for (int i = 0; i < 10; ++i) folder /= "level" + std::to_string(i);
    std::filesystem::create_directories(folder);
    const auto file = folder / "note.md";
    std::ofstream(file) << "x";
    const model::FileItem item = model::FileItem::forFile(platform::FileURL(file));
    // No temporary roots: the walk goes all the way up, whatever folder the bench runs in.
    const std::vector<std::filesystem::path> noRoots;
    for (auto _ : state) {
        auto properties = model::telemetryFileProperties(item, false, item.openability(),
                                                         documents::isFileInGitRepository(item, noRoots));
        benchmark::DoNotOptimize(properties);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_TelemetryFileProperties10Deep)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace documentsTelemetryBench
