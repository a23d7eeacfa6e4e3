// Window drops: the sorting of a drop of 1,000 files including the reads of their content
// types (page cache warm).
#include "windows/WindowDrop.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace penvarro;

namespace {

// 1,000 files: Markdown, plain text and PNG images, read once before timing.
struct DropFolder {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("penvarro-bench-drop-" + std::to_string(getpid()));
    std::vector<std::string> uris;

    DropFolder() {
        std::filesystem::create_directories(folder);
        const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
        for (int i = 0; i < 1000; ++i) {
            const char* ext = i % 10 == 0 ? ".png" : (i % 2 ? ".md" : ".txt");
            auto path = folder / ("file-" + std::to_string(i) + ext);
            std::ofstream(path, std::ios::binary) << (i % 10 == 0 ? png : "# Heading\n\nSome text.\n");
            uris.push_back("file://" + path.string());
        }
    }
    ~DropFolder() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

void BM_DropSort1000Files(benchmark::State& state) {
    DropFolder files;
    windows::WindowDropDestination destination{platform::FileURL::fromPath(files.folder / "file-1.md"), true, false, {}};
    // Warm the page cache and the type database.
    benchmark::DoNotOptimize(windows::sortDroppedURLs(windows::acceptedDropURIs(files.uris), destination));
    for (auto _ : state) {
        // What the drop target keeps, then the sorting of it (each reads the types).
        auto kept = windows::acceptedDropURIs(files.uris);
        auto plan = windows::sortDroppedURLs(kept, destination);
        benchmark::DoNotOptimize(plan);
    }
    state.counters["files"] = static_cast<double>(files.uris.size());
}
BENCHMARK(BM_DropSort1000Files)->Unit(benchmark::kMillisecond);

} // namespace
