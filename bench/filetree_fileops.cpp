// The file operations' main-thread cost: a rename with its undo registration and the in-place
// update of a loaded tree of 1,000 entries, and a 1 GB move across file systems (build tree to
// /dev/shm) whose copy must leave the main loop running (1 ms heartbeat).

#include <benchmark/benchmark.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "filetree/FileOperationService.h"
#include "ScriptedFileOperationWindow.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/SidebarController.h"
#include "platform/FileMove.h"

namespace filetreeFileopsBench {

using namespace penvarro;
using filetree::FileOperationService;
using filetree::SidebarController;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

// Both overrides do nothing, so no watcher report can add a second reading of the folder to the
// measured work.
class QuietWatcher : public platform::DirectoryWatching {
public:
    void start(const std::optional<FileURL>&) override {}
    void stop() override {}
};

// A folder beside the benchmark executable: on the build tree's file system.
fs::path scratchFolder(const std::string& name) {
    auto folder = fs::read_symlink("/proc/self/exe").parent_path() / (name + "-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

// The order of the fields matters: the folder is made before the defaults get a path in it, and
// the settings are built on those defaults. The sidebar is given the addresses of both, so a
// harness must stay where it was made.
struct Harness {
    explicit Harness(const std::string& name)
        : folder(scratchFolder(name)), defaults(folder / "defaults.json"), settings(defaults) {
        fs::create_directories(folder / "tree");
        sidebar = SidebarController::make({std::make_shared<QuietWatcher>(),
                                           std::make_shared<filetree::LiveFileTreeLoader>(), nullptr, nullptr,
                                           &defaults, &settings});
        service = FileOperationService::make(sidebar, nullptr);
        window->undo = std::make_shared<platform::UndoManager>();
        service->setDelegate(window);
    }
    ~Harness() {
        sidebar->tearDown();
        defaults.flush(); // the defaults file is written in the background: before its folder goes
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void showTree() {
        // Taken before the load starts, so a version change made inside setTreeRoot itself also
        // counts. The loop sleeps between events until the version has moved and a root is there.
        auto before = sidebar->tree().treeVersion();
        sidebar->setTreeRoot(FileURL(folder / "tree", true), std::nullopt);
        while (sidebar->tree().treeVersion() == before || !sidebar->fileTreeRoot())
            g_main_context_iteration(nullptr, TRUE);
    }
    fs::path folder;
    platform::Defaults defaults;
    model::SidebarSettings settings;
    std::shared_ptr<SidebarController> sidebar;
    std::shared_ptr<FileOperationService> service;
    std::shared_ptr<test::ScriptedFileOperationWindow> window = std::make_shared<test::ScriptedFileOperationWindow>();
};

void BM_RenameWithUndo(benchmark::State& state) {
    Harness harness("penvarro-bench-fileops");
    for (int i = 0; i < 1000; ++i) std::ofstream(harness.folder / "tree" / ("note " + std::to_string(i) + ".md"));
    harness.showTree();
    const FileURL a(harness.folder / "tree" / "note 500.md");
    const FileURL b(harness.folder / "tree" / "renamed.md");
    // Each iteration reverses the last one's rename: the first turns note 500.md into renamed.md,
    // the second turns it back. The source thus exists at every start. A failed rename breaks this
    // alternation, so the loop ends there.
    bool forward = true;
    for (auto _ : state) {
        auto renamed = forward ? harness.service->rename(a, b) : harness.service->rename(b, a);
        if (!renamed) {
            state.SkipWithError("rename failed");
            break;
        }
        forward = !forward;
    }
    state.counters["tree_nodes"] = static_cast<double>(harness.sidebar->tree().urlNodeIndex.size());
}
BENCHMARK(BM_RenameWithUndo)->Name("filetree_fileops/RenameWithUndo")->Unit(benchmark::kMicrosecond);

void BM_CrossDeviceMove1GB(benchmark::State& state) {
    Harness harness("penvarro-bench-fileops-xdev");
    struct stat buildDevice {
    }, shmDevice{};
    // A failed stat skips the run as well. On one device a move needs only a new directory entry
    // and no copying, so there would be no long copy to measure.
    if (::stat(harness.folder.c_str(), &buildDevice) != 0 || ::stat("/dev/shm", &shmDevice) != 0 ||
        buildDevice.st_dev == shmDevice.st_dev) {
        state.SkipWithError("the build tree and /dev/shm share a device");
        return;
    }
    const fs::path source = harness.folder / "big.bin";
    {
        // The block closes the stream, and so writes out its buffer, before the file is moved.
        // 1,024 chunks of 1,048,576 bytes give 1,073,741,824 bytes.
        std::ofstream out(source, std::ios::binary);
        std::string chunk(1 << 20, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31);
        for (int i = 0; i < 1024; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    const fs::path destination = "/dev/shm/penvarro-bench-fileops-" + std::to_string(::getpid());
    fs::create_directories(destination);

    auto threadCPU = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    struct Heartbeat {
        double (*cpu)();
        double lastCPU = 0;
        std::chrono::steady_clock::time_point lastWall;
        double longestBusyMs = 0;
        double longestGapMs = 0;
    } heartbeat{+threadCPU, threadCPU(), std::chrono::steady_clock::now()};
    // The callback gets the bare address of a local variable, so the timer has to be removed
    // before the function returns. It fires only while the main context is being run.
    guint timer = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* h = static_cast<Heartbeat*>(data);
            const double cpu = h->cpu();
            const auto wall = std::chrono::steady_clock::now();
            // CPU time leaves out waiting, wall time doesn't: a beat 10 ms after the last one,
            // with 3 ms of CPU used between them, counts as 3 busy and a gap of 10.
            h->longestBusyMs = std::max(h->longestBusyMs, cpu - h->lastCPU);
            h->longestGapMs = std::max(h->longestGapMs,
                                       std::chrono::duration<double, std::milli>(wall - h->lastWall).count());
            h->lastCPU = cpu;
            h->lastWall = wall;
            return G_SOURCE_CONTINUE;
        },
        &heartbeat);

    bool failed = false;
    for (auto _ : state) {
        bool done = false;
        // Moving the file back runs on this thread outside the main loop, so the marks start
        // afresh here; otherwise the next beat would count that stretch. The two maxima stay and
        // cover all iterations.
        heartbeat.lastCPU = threadCPU();
        heartbeat.lastWall = std::chrono::steady_clock::now();
        auto service = harness.service;
        FileURL item(source);
        FileURL folder(destination, true);
        // The coroutine writes to done and failed by reference. That holds because the loop below
        // doesn't leave this scope until done is set, which is the coroutine's last step.
        platform::detach(
            [service, item, folder, &done, &failed]() -> platform::Task<void> {
                auto work = service->move(item, folder);
                auto moved = co_await std::move(work);
                failed = !moved;
                done = true;
            },
            platform::StartMode::Immediately);
        while (!done) g_main_context_iteration(nullptr, TRUE);
        if (failed) break;
        state.PauseTiming();
        // The next iteration needs the file at its source and the name free in the destination, so
        // it goes back while the timing is paused.
        auto back = platform::FileMove::moveNoReplace((destination / "big.bin").string(), source.string());
        failed = !back;
        state.ResumeTiming();
        if (failed) break;
    }
    g_source_remove(timer);
    // Files in /dev/shm take up memory until they are removed, and the harness deletes only its
    // own folder.
    std::error_code ec;
    fs::remove_all(destination, ec);
    if (failed) state.SkipWithError("move failed");
    state.counters["longest_main_busy_ms"] = heartbeat.longestBusyMs;
    state.counters["longest_heartbeat_gap_ms"] = heartbeat.longestGapMs;
}
BENCHMARK(BM_CrossDeviceMove1GB)
    ->Name("filetree_fileops/CrossDeviceMove1GB")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

} // namespace filetreeFileopsBench
