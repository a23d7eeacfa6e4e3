// Classification of file names by the openability rules (name and extension tables only).
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/FileOpenability.h"

namespace modelOpenabilityBench {

namespace {

using penvarro::model::FileOpenability;
using penvarro::platform::FileURL;

// The names in one pass, and so the work done by one benchmark iteration.
constexpr int nameCount = 100'000;

// Builds the list on the first call and returns the same one afterwards. Both benchmarks fetch it
// before their timed loop, so building it is not measured and they classify identical names.
const std::vector<FileURL>& sampleURLs() {
    // The generator has a fixed seed and its raw numbers are used directly, which gives the same
    // names on every run.
    static const std::vector<FileURL> urls = [] {
        // clang-format off
        const char* stems[] = {"README", "notes", "main", "Makefile", "photo", "report", "index", "App", "archive", "LICENSE"};
        // Upper-case and two-part endings are mixed in to vary the look-ups.
        const char* extensions[] = {".md", ".MD", ".txt", ".swift", ".cpp", ".h", ".json", ".yaml", ".png", ".JPG",
                                    ".pdf", ".zip", ".tar.gz", ".mp4", ".html", ".tsx", ".xcworkspacedata", ".rs"};
        // clang-format on
        std::mt19937 random(42);
        std::vector<FileURL> result;
        result.reserve(nameCount);
        for (int i = 0; i < nameCount; ++i) {
            // The second draw happens only for Makefile and LICENSE, two of the ten stems, so
            // about a tenth of all names end up without an extension.
            std::string name = stems[random() % std::size(stems)];
            // Known file names stay bare some of the time.
            if (!(name == "Makefile" || name == "LICENSE") || random() % 2)
                name += extensions[random() % std::size(extensions)];
            result.emplace_back(
                std::filesystem::path("/home/user/project/src/module" + std::to_string(i % 97) + "/" + name));
        }
        return result;
    }();
    return urls;
}

// The result may hold no value when the name alone does not decide; such names add 0 to the count.
// The count exists so that the calls have a used result.
void BM_FromFileName(benchmark::State& state) {
    const auto& urls = sampleURLs();
    for (auto _ : state) {
        int text = 0;
        for (const auto& url : urls) {
            auto result = FileOpenability::fromFileName(url);
            text += result && *result == FileOpenability::textEditor;
        }
        benchmark::DoNotOptimize(text);
    }
    // Reports names per second: 10 iterations count as 1,000,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls.size()));
}
BENCHMARK(BM_FromFileName)->Unit(benchmark::kMillisecond);

// Unlike the benchmark above, this gets a definite answer for every entry, and 10,000 of the
// 100,000 are passed as folders.
void BM_ClassifyByName(benchmark::State& state) {
    const auto& urls = sampleURLs();
    for (auto _ : state) {
        int text = 0;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            // Every tenth entry is a folder, as in a directory listing.
            text += FileOpenability::classify(urls[i], i % 10 == 0, false) == FileOpenability::textEditor;
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(urls.size()));
}
BENCHMARK(BM_ClassifyByName)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace modelOpenabilityBench
