#include "filetree/LocationStore.h"
#include "platform/Bookmark.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using namespace penvarro;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) {
    auto dir = fs::canonical("/proc/self/exe").parent_path() / "pins-bench" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

} // namespace

// Creating the store with 200 stored pins: decode, sort, a presenter (with its folder watch)
// for each pin.
static void BM_LocationStoreLoad200(benchmark::State& state) {
    auto root = scratch("load");
    platform::Defaults defaults(root / "defaults.json");
    {
        auto seed = filetree::LocationStore::create(filetree::LocationStore::Options{&defaults, nullptr, false});
        std::vector<platform::FileURL> folders;
        for (int i = 0; i < 200; ++i) {
            fs::create_directories(root / ("pin" + std::to_string(i)));
            folders.emplace_back(root / ("pin" + std::to_string(i)));
        }
        seed->addPinnedLocations(seed->makePinnedLocations(folders));
    }
    for (auto _ : state) {
        auto store = filetree::LocationStore::create(filetree::LocationStore::Options{&defaults, nullptr, true});
        benchmark::DoNotOptimize(store->pinnedLocations().size());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LocationStoreLoad200)->Unit(benchmark::kMillisecond);

// Finding a pinned folder again after a rename, in a parent of 10,000 entries (warm caches).
static void BM_ResolveBookmarkRenamed(benchmark::State& state) {
    auto root = scratch("resolve");
    for (int i = 0; i < 10000; ++i) {
        if (i % 10 == 0) {
            fs::create_directory(root / ("d" + std::to_string(i)));
        } else {
            ::close(::open((root / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0644));
        }
    }
    fs::create_directory(root / "pinned");
    auto data = *platform::Bookmark::create((root / "pinned").string());
    fs::rename(root / "pinned", root / "renamed");
    for (auto _ : state) {
        auto resolved = platform::Bookmark::resolve(data);
        if (!resolved || !resolved->isStale) state.SkipWithError("not found");
        benchmark::DoNotOptimize(resolved);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ResolveBookmarkRenamed)->Unit(benchmark::kMillisecond);
