// Trash and drop through a window's file operations, with a 1 ms heartbeat on the main loop:
// 1,000 selected files to the Trash as one step, and a drop copy of a 10,000-file, 1 GB folder.
// bench/filetree_trashdrop.sh times `gio trash` and `cp -a` on the same kind of data.
// Everything happens beside the benchmark executable; the Trash is a scratch home's.

#include <benchmark/benchmark.h>

#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "filetree/FileOperationService.h"
#include "ScriptedFileOperationWindow.h"

namespace filetreeTrashdropBench {

using namespace penvarro;
using filetree::DropOperation;
using filetree::FileOperationService;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

// Milliseconds of the calling thread: 2 s and 500,000 ns give 2000.5. Work done on other threads
// isn't in it.
double threadCPU() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The main thread's user-mode CPU time alone (kernel time such as page reclaim left out).
double threadUserCPU() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
}

// The longest stretch the main thread was busy between two 1 ms beats (its own CPU time) and
// the longest wall-clock gap between beats.
struct Heartbeat {
    // The marks are set before the timer exists, so the first beat has something to subtract from.
    // The timer keeps the address of this object, which therefore must not be copied or moved
    // while it lives.
    Heartbeat() {
        reset();
        timer = g_timeout_add(
            1,
            [](gpointer data) -> gboolean {
                auto* h = static_cast<Heartbeat*>(data);
                const double cpu = threadCPU();
                const auto wall = std::chrono::steady_clock::now();
                const double user = threadUserCPU();
                // A beat can only come when the main loop is free, so one long task shows up as a
                // single large step between two beats. Time spent asleep adds to the gap but not
                // to the CPU figures.
                h->longestBusyMs = std::max(h->longestBusyMs, cpu - h->lastCPU);
                h->longestUserMs = std::max(h->longestUserMs, user - h->lastUser);
                h->lastUser = user;
                h->longestGapMs = std::max(h->longestGapMs,
                                           std::chrono::duration<double, std::milli>(wall - h->lastWall).count());
                h->lastCPU = cpu;
                h->lastWall = wall;
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    ~Heartbeat() { g_source_remove(timer); }
    // Moves the marks only and leaves the maxima, so untimed preparation isn't counted while the
    // results still cover every iteration.
    void reset() {
        lastCPU = threadCPU();
        lastUser = threadUserCPU();
        lastWall = std::chrono::steady_clock::now();
    }
    guint timer = 0;
    double lastCPU = 0;
    double lastUser = 0;
    std::chrono::steady_clock::time_point lastWall;
    double longestBusyMs = 0;
    double longestUserMs = 0;
    double longestGapMs = 0;
};

// A scratch folder beside the executable that is also the home of the Trash while it lives.
struct Scratch {
    explicit Scratch(const std::string& name)
        : folder(fs::read_symlink("/proc/self/exe").parent_path() / (name + "-" + std::to_string(::getpid()))) {
        fs::create_directories(folder / "home");
        // The value is copied because setenv may invalidate the pointer from getenv. An unset
        // variable stays nullopt and is unset again in the destructor, while an empty one is put
        // back as empty.
        if (const char* old = std::getenv("PENVARRO_HOME")) previousHome = old;
        ::setenv("PENVARRO_HOME", (folder / "home").c_str(), 1);
    }
    ~Scratch() {
        if (previousHome)
            ::setenv("PENVARRO_HOME", previousHome->c_str(), 1);
        else
            ::unsetenv("PENVARRO_HOME");
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::optional<std::string> previousHome;
};

// Starts the task at once and runs the main context on this thread until it has a result, so the
// heartbeat timer can fire meanwhile. The coroutine refers to the local result, which is valid
// because the function doesn't return before it is filled.
template <class T>
T runWithHeartbeat(platform::Task<T> task) {
    std::optional<T> result;
    platform::detach(
        [&result, task = std::move(task)]() mutable -> platform::Task<void> {
            auto value = co_await std::move(task);
            result = std::move(value);
        },
        platform::StartMode::Immediately);
    while (!result) g_main_context_iteration(nullptr, TRUE);
    return std::move(*result);
}

void BM_Trash1000(benchmark::State& state) {
    Scratch scratch("penvarro-bench-trash");
    auto service = FileOperationService::make(nullptr, nullptr);
    auto window = std::make_shared<test::ScriptedFileOperationWindow>();
    window->undo = std::make_shared<platform::UndoManager>();
    service->setDelegate(window);
    Heartbeat heartbeat;
    std::size_t trashed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The last iteration moved the files away, so each one writes a new set before the clock
        // runs.
        const fs::path items = scratch.folder / "items";
        fs::create_directories(items);
        std::vector<FileURL> urls;
        for (int i = 0; i < 1000; ++i) {
            auto path = items / ("note " + std::to_string(i) + ".md");
            std::ofstream(path) << "note " << i << "\n";
            urls.push_back(FileURL(path));
        }
        // Writing 1,000 files kept this thread from the main loop; without the reset the first
        // beat would count that as a busy stretch.
        heartbeat.reset();
        state.ResumeTiming();
        trashed = runWithHeartbeat(service->moveItemsToTrash(urls)).size();
        state.PauseTiming();
        std::error_code ec;
        // Empties the Trash between iterations, as the same 1,000 names come again and leftovers
        // could change the work to be done.
        fs::remove_all(scratch.folder / "home" / "xdg-data" / "Trash", ec);
        state.ResumeTiming();
    }
    if (trashed != 1000) state.SkipWithError("not every item reached the Trash");
    state.counters["trashed"] = static_cast<double>(trashed);
    state.counters["longest_main_busy_ms"] = heartbeat.longestBusyMs;
    state.counters["longest_main_user_ms"] = heartbeat.longestUserMs;
    state.counters["longest_heartbeat_gap_ms"] = heartbeat.longestGapMs;
}
BENCHMARK(BM_Trash1000)->Name("filetree_trashdrop/Trash1000")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DropCopy1GB(benchmark::State& state) {
    Scratch scratch("penvarro-bench-dropcopy");
    // 100 folders × 100 files of 100 KiB = 10,000 files, ~1 GB.
    const fs::path source = scratch.folder / "src";
    std::string blob(100 * 1024, '\0');
    // Fills the blob with varied bytes: the product is shifted right by 13 and its low eight bits
    // are kept, so i = 1 gives 324027 and thus the byte 187.
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int d = 0; d < 100; ++d) {
        fs::create_directories(source / ("d" + std::to_string(d)));
        for (int f = 0; f < 100; ++f) {
            // Files of one folder differ in their first byte, from 0 to 99; the same file number
            // in another folder has the same content.
            blob[0] = static_cast<char>(f);
            std::ofstream(source / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), std::ios::binary)
                .write(blob.data(), static_cast<std::streamsize>(blob.size()));
        }
    }
    ::sync();
    auto service = FileOperationService::make(nullptr, nullptr);
    auto window = std::make_shared<test::ScriptedFileOperationWindow>();
    window->undo = std::make_shared<platform::UndoManager>();
    service->setDelegate(window);
    Heartbeat heartbeat;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        fs::create_directories(scratch.folder / "dest");
        heartbeat.reset();
        state.ResumeTiming();
        auto results = runWithHeartbeat(
            service->performDrop({FileURL(source)}, FileURL(scratch.folder / "dest", true), DropOperation::copy));
        state.PauseTiming();
        // One source folder should yield one result. The flag stays false after a first bad
        // iteration, so a later good one can't hide it.
        ok = ok && results.size() == 1;
        // The copy has to go, or the next drop would meet a src folder already in dest.
        fs::remove_all(scratch.folder / "dest");
        state.ResumeTiming();
    }
    if (!ok) state.SkipWithError("the copy failed");
    state.counters["longest_main_busy_ms"] = heartbeat.longestBusyMs;
    state.counters["longest_main_user_ms"] = heartbeat.longestUserMs;
    state.counters["longest_heartbeat_gap_ms"] = heartbeat.longestGapMs;
}
BENCHMARK(BM_DropCopy1GB)->Name("filetree_trashdrop/DropCopy1GB")->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

} // namespace filetreeTrashdropBench
