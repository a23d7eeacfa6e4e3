// The window registry with many windows: finding the window that shows a file, and a folder
// rename that repoints every window.

#include <benchmark/benchmark.h>

#include <glib.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents/DocumentController.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "model/FileItem.h"
#include "platform/FileSystemWatcher.h"
#include "platform/FileURL.h"
#include "state/WindowRegistry.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

namespace stateRegistryBench {

using namespace penvarro;
using platform::FileURL;

namespace {

struct BenchWindow final : state::WindowStateOwner {
    std::shared_ptr<state::WindowState> state;
    const std::shared_ptr<state::WindowState>& windowState() const override { return state; }
};

// A watcher that watches nothing: the benchmark measures the registry, not inotify.
struct IdleWatcher final : platform::DirectoryWatching {
    void start(const std::optional<FileURL>&) override {}
    void stop() override {}
};

// A scratch folder for the recent-documents list, removed at the end.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::string templ = (std::filesystem::temp_directory_path() / "penvarro-bench-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

std::vector<std::shared_ptr<BenchWindow>> makeWindows(state::WindowRegistry& registry, const std::string& folder,
                                                      int count, platform::DocumentRegistry* documents) {
    state::WindowStateContext context;
    context.documentControllerServices.documentRegistry = documents;
    context.documentControllerServices.document
        .versionHistory = std::make_shared<documents::ScriptedVersionHistoryService>();
    context.documentControllerServices.document.alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    context.temporaryDirectories = std::vector<std::filesystem::path>{};
    std::vector<std::shared_ptr<BenchWindow>> windows;
    for (int i = 0; i < count; ++i) {
        auto window = std::make_shared<BenchWindow>();
        window->state = state::WindowState::create(context);
        window->state->sidebar().watcherFactory = [] { return std::make_shared<IdleWatcher>(); };
        window->state->setFile(model::FileItem::forFile(FileURL(folder + "/sub/file" + std::to_string(i) + ".md")));
        registry.registerController(window);
        windows.push_back(window);
    }
    return windows;
}

void BM_WindowRegistry_ControllerShowingURL(benchmark::State& state) {
    ScratchFolder scratch;
    platform::DocumentRegistry documents{platform::RecentDocuments(scratch.path / "recent.xbel")};
    state::WindowRegistry registry;
    auto windows = makeWindows(registry, "/bench/notes", 200, &documents);
    // A spelling that needs standardising, of a file no window shows (every window is visited).
    const std::string query = "/bench/notes/sub/../sub/missing.md";
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.controllerShowingURL(FileURL(query)));
    }
}
BENCHMARK(BM_WindowRegistry_ControllerShowingURL);

// A folder rename that repoints 200 windows. `includeRecentList`: also time the one rewrite of
// the recent-documents list the rename causes (written on the next turn of the main loop);
// otherwise that write runs untimed.
void relocate200Windows(benchmark::State& state, bool includeRecentList) {
    ScratchFolder scratch;
    platform::DocumentRegistry documents{platform::RecentDocuments(scratch.path / "recent.xbel")};
    state::WindowRegistry registry;
    auto windows = makeWindows(registry, "/bench/a", 200, &documents);
    // Services built once, as in a running program.
    registry.propagateFileRelocation(FileURL("/bench/a"), FileURL("/bench/b"));
    bool forward = false;
    for (auto _ : state) {
        if (forward) {
            registry.propagateFileRelocation(FileURL("/bench/a"), FileURL("/bench/b"));
        } else {
            registry.propagateFileRelocation(FileURL("/bench/b"), FileURL("/bench/a"));
        }
        forward = !forward;
        if (!includeRecentList) state.PauseTiming();
        while (g_main_context_iteration(nullptr, FALSE)) {}
        if (!includeRecentList) state.ResumeTiming();
    }
    if (windows.front()->state->file()->url()->path().rfind("/bench/", 0) != 0) state.SkipWithError("not repointed");
}

void BM_WindowRegistry_Relocate200Windows(benchmark::State& state) {
    relocate200Windows(state, false);
}
BENCHMARK(BM_WindowRegistry_Relocate200Windows)->Unit(benchmark::kMicrosecond);

void BM_WindowRegistry_Relocate200WindowsWithRecentList(benchmark::State& state) {
    relocate200Windows(state, true);
}
BENCHMARK(BM_WindowRegistry_Relocate200WindowsWithRecentList)->Unit(benchmark::kMicrosecond);

// A rename elsewhere: every window's three services are visited and nothing is repointed.
void BM_WindowRegistry_Relocate200WindowsNoneAffected(benchmark::State& state) {
    ScratchFolder scratch;
    platform::DocumentRegistry documents{platform::RecentDocuments(scratch.path / "recent.xbel")};
    state::WindowRegistry registry;
    auto windows = makeWindows(registry, "/bench/a", 200, &documents);
    registry.propagateFileRelocation(FileURL("/bench/x"), FileURL("/bench/y"));
    bool forward = false;
    for (auto _ : state) {
        if (forward) {
            registry.propagateFileRelocation(FileURL("/bench/x"), FileURL("/bench/y"));
        } else {
            registry.propagateFileRelocation(FileURL("/bench/y"), FileURL("/bench/x"));
        }
        forward = !forward;
    }
}
BENCHMARK(BM_WindowRegistry_Relocate200WindowsNoneAffected)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace stateRegistryBench
