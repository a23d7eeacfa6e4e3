/*
 * Measures how long FileSystemWatcher takes to become ready on a large tree, and what a burst of
 * new files costs the thread that runs the main loop. Both benchmarks start a watcher on a shared
 * InotifyLayer and turn the default GLib context by hand until a condition holds, since no main
 * loop runs here. The large tree is kept on disk between runs, while burst folders are deleted
 * after each round.
 */
#include "platform/FileSystemWatcher.h"
#include "platform/InotifyLayer.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace platformWatcherBench {

using namespace penvarro::platform;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) {
    // Beside the benchmark binary, on the build tree's file system.
    auto dir = fs::canonical("/proc/self/exe").parent_path() / "watcher-bench" / name;
    // Existing contents are kept, which lets bigTree find the tree an earlier run made.
    fs::create_directories(dir);
    return dir;
}

// 10,000 folders (100 × 100) with 10 files each.
const fs::path& bigTree() {
    static const fs::path root = [] {
        auto root = scratch("tree10k");
        // The marker is written after the last file, so a run cut short leaves none and the next
        // one goes over the tree again. Files already there are simply opened and closed.
        if (!fs::exists(root / ".complete")) {
            for (int i = 0; i < 100; ++i) {
                for (int j = 0; j < 100; ++j) {
                    auto folder = root / ("d" + std::to_string(i)) / ("e" + std::to_string(j));
                    fs::create_directories(folder);
                    for (int k = 0; k < 10; ++k) {
                        int fd = ::open((folder / ("f" + std::to_string(k) + ".md")).c_str(), O_CREAT | O_WRONLY, 0644);
                        if (fd >= 0) ::close(fd);
                    }
                }
            }
            ::close(::open((root / ".complete").c_str(), O_CREAT | O_WRONLY, 0644));
        }
        return root;
    }();
    return root;
}

// Each turn blocks until the context has something to dispatch, so the condition has to become
// true through a callback on that context. There is no timeout: a condition that never holds keeps
// the loop going for ever.
template <class F>
void iterateUntil(F done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

double threadCPUSeconds() {
    timespec ts{};
    // This clock counts the calling thread alone, which keeps the writer thread's work out of the
    // burst's CPU figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

static void BM_WatcherStart10kFolders(benchmark::State& state) {
    const auto& root = bigTree();
    // Warm the caches and time `find -type d` on the same tree for comparison.
    std::string find = "find '" + root.string() + "' -type d > /dev/null";
    // The first run fills the file system caches and its time is dropped; the second is the one
    // reported.
    std::ignore = std::system(find.c_str());
    auto findStart = std::chrono::steady_clock::now();
    std::ignore = std::system(find.c_str());
    double findSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - findStart).count();

    InotifyLayer layer;
    double bytesPerFolder = 0;
    std::size_t watches = 0;
    for (auto _ : state) {
        auto before = mallinfo2().uordblks;
        FileSystemWatcher watcher(FileSystemWatcher::defaultDebounce, FileSystemWatcher::Depth::tree, &layer);
        watcher.start(FileURL(root));
        iterateUntil([&] { return watcher.isReady(); });
        state.PauseTiming();
        watches = layer.watchCount();
        // Heap growth since before the watcher was built, divided by the watch count. The tree has
        // 10,101 folders: the root, 100 below it and 10,000 below those. Both values are read
        // before stop().
        bytesPerFolder = double(mallinfo2().uordblks - before) / double(watches);
        watcher.stop();
        state.ResumeTiming();
    }
    state.counters["folders"] = double(watches);
    state.counters["find_ms"] = findSeconds * 1000;
    state.counters["bytes_per_folder"] = bytesPerFolder;
}
BENCHMARK(BM_WatcherStart10kFolders)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

static void BM_WatcherBurst100kCreates(benchmark::State& state) {
    InotifyLayer layer;
    int round = 0;
    double cpu = 0;
    std::size_t reports = 0, reported = 0;
    for (auto _ : state) {
        auto folder = scratch("burst" + std::to_string(round++));
        FileSystemWatcher watcher(std::chrono::milliseconds(500), FileSystemWatcher::Depth::tree, &layer);
        reports = 0;
        reported = 0;
        watcher.onDirectoryChanged = [&](const std::unordered_set<FileURL>& urls) {
            ++reports;
            reported += urls.size();
        };
        watcher.start(FileURL(folder));
        // The writer starts once the watcher is ready, so its creates fall under a running watch.
        iterateUntil([&] { return watcher.isReady(); });
        bool written = false;
        std::thread writer([&] {
            for (int i = 0; i < 100000; ++i) {
                int fd = ::open((folder / ("n" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0644);
                if (fd >= 0) ::close(fd);
            }
            written = true;
        });
        double cpuStart = threadCPUSeconds();
        // The wait ends at the first report, and the CPU figure with it. Joining the writer
        // afterwards still counts towards the round's wall time.
        iterateUntil([&] { return reports > 0; });
        cpu = threadCPUSeconds() - cpuStart;
        // The thread uses folder by reference, so it must finish before the folder is deleted and
        // the round's variables go out of scope.
        writer.join();
        (void)written;
        state.PauseTiming();
        watcher.stop();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    // The counts are reset in each round, so these counters describe the last one.
    state.counters["reports"] = double(reports);
    state.counters["paths"] = double(reported);
    state.counters["main_thread_cpu_s"] = cpu;
}
BENCHMARK(BM_WatcherBurst100kCreates)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace platformWatcherBench
