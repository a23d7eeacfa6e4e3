#include "filetree/FileTagStore.h"
#include "filetree/LocationStore.h"
#include "model/FileTagSet.h"
#include "platform/Bookmark.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace filetreePinsBench {

using namespace penvarro;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) {
    auto dir = fs::canonical("/proc/self/exe").parent_path() / "pins-bench" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

filetree::LocationStore::Options pinOptions(platform::Defaults* defaults, bool watch) {
    filetree::LocationStore::Options options;
    options.defaults = defaults;
    options.watchFolders = watch;
    return options;
}

// A store (without folder watches) holding 200 pinned folders under `root`.
std::shared_ptr<filetree::LocationStore> storeWith200Pins(const fs::path& root, platform::Defaults& defaults) {
    auto store = filetree::LocationStore::create(pinOptions(&defaults, false));
    std::vector<platform::FileURL> folders;
    for (int i = 0; i < 200; ++i) {
        fs::create_directories(root / ("pin" + std::to_string(i)));
        folders.emplace_back(root / ("pin" + std::to_string(i)), true);
    }
    store->addPinnedLocations(store->makePinnedLocations(folders));
    return store;
}

} // namespace

// Creating the store with 200 stored pins: decode, sort, a presenter (with its folder watch)
// for each pin.
static void BM_LocationStoreLoad200(benchmark::State& state) {
    auto root = scratch("load");
    platform::Defaults defaults(root / "defaults.json");
    {
        auto seed = filetree::LocationStore::create(pinOptions(&defaults, false));
        std::vector<platform::FileURL> folders;
        for (int i = 0; i < 200; ++i) {
            fs::create_directories(root / ("pin" + std::to_string(i)));
            folders.emplace_back(root / ("pin" + std::to_string(i)));
        }
        seed->addPinnedLocations(seed->makePinnedLocations(folders));
    }
    for (auto _ : state) {
        auto store = filetree::LocationStore::create(pinOptions(&defaults, true));
        benchmark::DoNotOptimize(store->pinnedLocations().size());
        state.PauseTiming();
        // The refresh and the tag reads the load started run outside the timing.
        while (store->isRefreshingBookmarks() || store->runningFileTagReads() > 0) {
            g_main_context_iteration(nullptr, true);
        }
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

// The worker side of a bookmark refresh: resolving and classifying 200 pins (what the default
// resolver runs off the main thread), every folder alive; warm caches.
static void BM_BookmarkRefresh200Pins(benchmark::State& state) {
    auto root = scratch("refresh");
    platform::Defaults defaults(root / "defaults.json");
    auto store = storeWith200Pins(root, defaults);
    const auto pins = store->pinnedLocations();
    for (auto _ : state) {
        std::vector<filetree::LocationStore::BookmarkRefreshOutcome> outcomes;
        outcomes.reserve(pins.size());
        for (const auto& pin : pins) outcomes.push_back(filetree::LocationStore::classifyBookmark(pin));
        if (outcomes.back().kind != filetree::LocationStore::BookmarkRefreshOutcome::Kind::alive) {
            state.SkipWithError("not alive");
        }
        benchmark::DoNotOptimize(outcomes);
    }
    store.reset();
    defaults.flush(); // the defaults file is written in the background: before its folder goes
    fs::remove_all(root);
}
BENCHMARK(BM_BookmarkRefresh200Pins)->Unit(benchmark::kMillisecond);

// The main-thread side: applying the 200 outcomes of a refresh that found every pin in place.
static void BM_BookmarkRefreshApply200(benchmark::State& state) {
    auto root = scratch("apply");
    platform::Defaults defaults(root / "defaults.json");
    auto store = storeWith200Pins(root, defaults);
    std::vector<filetree::LocationStore::BookmarkRefreshOutcome> outcomes;
    for (const auto& pin : store->pinnedLocations()) outcomes.push_back(filetree::LocationStore::classifyBookmark(pin));
    for (auto _ : state) {
        bool changed = store->applyBookmarkRefreshOutcomes(outcomes);
        if (changed) state.SkipWithError("changed");
        benchmark::DoNotOptimize(changed);
    }
    store.reset();
    defaults.flush(); // the defaults file is written in the background: before its folder goes
    fs::remove_all(root);
}
BENCHMARK(BM_BookmarkRefreshApply200)->Unit(benchmark::kMicrosecond);

// Reading the tags of 200 folders that carry some (each read afresh, as the store does).
static void BM_ReadTags200Folders(benchmark::State& state) {
    auto root = scratch("tags");
    std::vector<platform::FileURL> folders;
    for (int i = 0; i < 200; ++i) {
        auto folder = root / ("tagged" + std::to_string(i));
        fs::create_directories(folder);
        (void)filetree::FileTagStore::write(folder.string(), {"Project", i % 2 ? "Red" : "Work"});
        folders.emplace_back(folder, true);
    }
    for (auto _ : state) {
        std::size_t names = 0;
        for (const auto& folder : folders) names += filetree::LocationStore::readFileTags(folder).names().size();
        benchmark::DoNotOptimize(names);
    }
    fs::remove_all(root);
}
BENCHMARK(BM_ReadTags200Folders)->Unit(benchmark::kMillisecond);

} // namespace filetreePinsBench
