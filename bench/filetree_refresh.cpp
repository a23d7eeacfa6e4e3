// The sidebar's answer to a watcher report: one changed folder in a loaded tree of 100,000 files
// re-read and applied (the CPU column is the main thread's time; the listing runs on a worker),
// and the choice of folders for a report of 10,000 changed paths.

#include <benchmark/benchmark.h>

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "filetree/LiveFileTreeLoader.h"
#include "filetree/SidebarController.h"

namespace filetreeRefreshBench {

using namespace penvarro;
using filetree::SidebarController;
using model::FileNode;
using platform::FileURL;

namespace {

// 100 folders of 10 subfolders of 100 files: 100,000 files in 1,100 folders. Made once per run
// and removed at exit, or kept when PENVARRO_BENCH_REFRESH_TREE names a folder.
class RefreshTree {
public:
    RefreshTree() {
        if (const char* given = std::getenv("PENVARRO_BENCH_REFRESH_TREE"); given && *given) {
            root_ = given;
        } else {
            root_ = std::filesystem::temp_directory_path() / ("penvarro-bench-refresh-" + std::to_string(::getpid()));
            owned_ = true;
        }
        // The marker is written last, so a kept folder whose making was broken off has none and is
        // filled again, while a complete one is used as it is.
        if (std::filesystem::exists(root_ / ".done")) return;
        for (int a = 0; a < 100; ++a) {
            for (int b = 0; b < 10; ++b) {
                auto folder = root_ / ("area " + std::to_string(a)) / ("topic-" + std::to_string(b));
                std::filesystem::create_directories(folder);
                for (int f = 0; f < 100; ++f) std::ofstream(folder / ("Note " + std::to_string(f) + ".md")) << "x";
            }
        }
        std::ofstream(root_ / ".done") << "";
    }
    ~RefreshTree() {
        std::error_code ec;
        if (owned_) std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    bool owned_ = false;
};

// The tree is made at the first call, so a run that selects neither benchmark writes no files.
// Both benchmarks share it and must leave it as they found it.
const RefreshTree& refreshTree() {
    static RefreshTree tree;
    return tree;
}

// A controller with the whole tree loaded and every folder open.
struct LoadedController {
    // The comma expression makes the scratch folder before the defaults get a path inside it. The
    // controller has no watcher, so changes are reported to it only by the benchmark's own calls.
    LoadedController()
        : scratch(std::filesystem::temp_directory_path() /
                  ("penvarro-bench-refresh-state-" + std::to_string(::getpid()))),
          defaults((std::filesystem::create_directories(scratch), scratch / "defaults.json")), settings(defaults) {
        settings.setShowHiddenFiles(false);
        controller = SidebarController::make(
            {nullptr, std::make_shared<filetree::LiveFileTreeLoader>(), nullptr, nullptr, &defaults, &settings});
        const FileURL rootURL(refreshTree().root(), true);
        controller->setTreeRoot(rootURL, std::nullopt);
        while (!controller->fileTreeRoot()) g_main_context_iteration(nullptr, TRUE);
        std::vector<FileNode::Ptr> folders(controller->fileTreeRoot()->children->begin(),
                                           controller->fileTreeRoot()->children->end());
        // The list grows while it is walked, which makes this breadth-first: 100 areas, then their
        // 1,000 topic folders, then the files, which are passed over. An index is used because the
        // insert may move the vector's storage; for the same reason the folder reference must not
        // be used after the insert.
        for (std::size_t i = 0; i < folders.size(); ++i) {
            auto& folder = folders[i];
            if (!folder->isFolder()) continue;
            folder->isExpanded = true;
            platform::runBlocking(controller->loadChildren(folder));
            if (folder->children) folders.insert(folders.end(), folder->children->begin(), folder->children->end());
        }
    }
    ~LoadedController() {
        // The controller was given the addresses of defaults and settings, so it is torn down
        // while both still exist.
        controller->tearDown();
        defaults.flush(); // the defaults file is written in the background: before its folder goes
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
    std::filesystem::path scratch;
    platform::Defaults defaults;
    model::SidebarSettings settings;
    std::shared_ptr<SidebarController> controller;
};

void filetree_refresh_OneFolderIn100k(benchmark::State& state) {
    LoadedController loaded;
    auto& controller = *loaded.controller;
    const auto folder = refreshTree().root() / "area 42" / "topic-7";
    const auto touched = folder / "touched.md";
    bool present = false;
    for (auto _ : state) {
        state.PauseTiming();
        // Adding and removing the file by turns makes every iteration a real change: the first
        // creates touched.md, the second deletes it. The wait below ends only when the tree
        // version differs, so a report without a change could leave it waiting.
        if (present)
            std::filesystem::remove(touched);
        else
            std::ofstream(touched) << "x";
        present = !present;
        // Read before the report is handed in, so that an update made at once is noticed too.
        const auto version = controller.tree().treeVersion();
        state.ResumeTiming();
        controller.handleFileSystemChange({FileURL(touched)});
        while (controller.tree().treeVersion() == version) g_main_context_iteration(nullptr, TRUE);
    }
    // After an odd number of iterations the file is still there. It must go, as the tree may be
    // kept and is shared with the other benchmark.
    if (present) std::filesystem::remove(touched);
}
BENCHMARK(filetree_refresh_OneFolderIn100k)->Name("filetree_refresh/OneFolderIn100k")->Unit(benchmark::kMillisecond);

void filetree_refresh_DirectoriesToRefresh10k(benchmark::State& state) {
    LoadedController loaded;
    auto& controller = *loaded.controller;
    SidebarController::URLSet changed;
    // Gives 100 × 100 = 10,000 distinct paths, ten for each of the 1,000 topic folders: n = 42
    // stands for Note 42.md in topic-2, a file the tree was made with.
    for (int a = 0; a < 100; ++a)
        for (int n = 0; n < 100; ++n)
            changed.insert(FileURL(refreshTree().root() / ("area " + std::to_string(a)) /
                                   ("topic-" + std::to_string(n % 10)) / ("Note " + std::to_string(n) + ".md")));
    std::size_t folders = 0;
    for (auto _ : state) {
        auto result = filetree::SidebarFileTree::directoriesToRefresh(changed, controller.fileTreeRoot());
        folders = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["folders"] = static_cast<double>(folders);
}
BENCHMARK(filetree_refresh_DirectoriesToRefresh10k)
    ->Name("filetree_refresh/DirectoriesToRefresh10k")
    ->Unit(benchmark::kMillisecond);

} // namespace

} // namespace filetreeRefreshBench
