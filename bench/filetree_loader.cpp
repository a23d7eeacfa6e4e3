// The file-tree loader: every folder of a 100,000-file tree read as a full expansion would
// (the program's parallel path, and one folder after another for comparison), one folder of
// 10,000 entries loaded and sorted, and what a built node costs in memory.
// bench/filetree_loader.sh runs the expansion beside `find` on the same tree.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "filetree/FileTreeLoadPool.h"
#include "filetree/LiveFileTreeLoader.h"
#include "platform/Async.h"

namespace filetreeLoaderBench {

using namespace penvarro;
using filetree::FileTreeLoadOptions;
using filetree::LiveFileTreeLoader;
using model::FileNode;
using platform::FileURL;

namespace {

// A folder made once per run and removed at exit (or kept when given by the environment).
class BenchTree {
public:
    BenchTree(const char* variable, const std::string& name, void (*make)(const std::filesystem::path&)) {
        if (const char* given = std::getenv(variable); given && *given) {
            root_ = given;
        } else {
            root_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
            owned_ = true;
        }
        if (!std::filesystem::exists(root_ / ".done")) {
            make(root_);
            std::ofstream(root_ / ".done") << "";
        }
    }
    ~BenchTree() {
        std::error_code ec;
        if (owned_) std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    bool owned_ = false;
};

// 100 folders of 10 subfolders of 100 files: 100,000 files in 1,100 folders.
void makeExpansionTree(const std::filesystem::path& root) {
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 10; ++b) {
            auto folder = root / ("area " + std::to_string(a)) / ("topic-" + std::to_string(b));
            std::filesystem::create_directories(folder);
            for (int f = 0; f < 100; ++f) {
                std::string name = "Note " + std::to_string(f) + ((f % 4 == 3) ? ".png" : ".md");
                std::ofstream(folder / name) << "x";
            }
        }
    }
}

// One folder of 10,000 files.
void makeWideFolder(const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
    for (int f = 0; f < 10000; ++f) std::ofstream(root / ("entry " + std::to_string(f) + ".md")) << "x";
}

const BenchTree& expansionTree() {
    static BenchTree tree("PENVARRO_BENCH_FILETREE_TREE", "penvarro-bench-filetree", makeExpansionTree);
    return tree;
}

const BenchTree& wideFolder() {
    static BenchTree tree("PENVARRO_BENCH_FILETREE_WIDE", "penvarro-bench-filetree-wide", makeWideFolder);
    return tree;
}

FileTreeLoadOptions benchOptions() {
    return {false, false, FileTreeLoadOptions::defaultExcludedNames()};
}

std::vector<FileNode::Ptr> loadOrEmpty(const LiveFileTreeLoader& loader, const FileURL& folder) {
    auto result = platform::runBlocking(
        const_cast<LiveFileTreeLoader&>(loader).loadChildren(folder, {}, benchOptions()));
    return result ? std::move(result).value() : std::vector<FileNode::Ptr>{};
}

// One folder read and built into nodes without the hops between threads: what the loader
// does per folder, minus the scheduling a busy machine adds.
std::vector<FileNode::Ptr> readFolder(const FileURL& folder) {
    auto listing = LiveFileTreeLoader::listDirectory(folder, {}, benchOptions());
    return listing ? LiveFileTreeLoader::makeNodes(std::move(listing).value()) : std::vector<FileNode::Ptr>{};
}

// Reads every folder below `nodes` that is not loaded yet, as expanding all rows would.
std::size_t expandAll(std::vector<FileNode::Ptr>& nodes) {
    std::size_t count = nodes.size();
    for (auto& node : nodes) {
        if (!node->isFolder()) continue;
        if (!node->children) node->children = readFolder(node->url());
        count += expandAll(*node->children);
    }
    return count;
}

// Every folder of the tree read one after another on this thread, without the hops between
// threads: the floor of a sequential expansion.
void filetree_loader_ExpandAll100kSequential(benchmark::State& state) {
    const FileURL root(expansionTree().root(), true);
    std::size_t count = 0;
    for (auto _ : state) {
        auto nodes = readFolder(root);
        count = expandAll(nodes);
        benchmark::DoNotOptimize(nodes);
        // Freeing the tree is not reading it.
        state.PauseTiming();
        nodes.clear();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(filetree_loader_ExpandAll100kSequential)
    ->Name("filetree_loader/ExpandAll100kSequential")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::size_t countNodes(const std::vector<FileNode::Ptr>& nodes) {
    std::size_t count = nodes.size();
    for (const auto& node : nodes) {
        if (node->children) count += countNodes(*node->children);
    }
    return count;
}

// The program's path: the refresh of a tree whose every folder was open, as revalidating a
// cached tree or a change on disk does. The loader re-reads the root, then re-opens every
// folder, sibling folders read side by side on the loader threads.
void filetree_loader_ExpandAll100k(benchmark::State& state) {
    const FileURL root(expansionTree().root(), true);
    // The tree as it was left: everything read and open (made once, untimed).
    auto previous = FileNode::make(root, true, false, model::FileOpenability::textEditor);
    previous->children = readFolder(root);
    expandAll(*previous->children);
    std::function<void(const FileNode::Ptr&)> open = [&](const FileNode::Ptr& node) {
        if (!node->isFolder()) return;
        node->isExpanded = true;
        if (node->children) {
            for (const auto& child : *node->children) open(child);
        }
    };
    open(previous);

    LiveFileTreeLoader loader;
    std::size_t count = 0;
    for (auto _ : state) {
        auto refreshed = platform::runBlocking(loader.refreshTree(root, previous, {}, benchOptions()),
                                               std::chrono::minutes(5));
        benchmark::DoNotOptimize(refreshed);
        // Counting and freeing the tree is not reading it.
        state.PauseTiming();
        count = refreshed && *refreshed && (*refreshed)->children ? countNodes(*(*refreshed)->children) : 0;
        refreshed.reset();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(count);
    state.counters["threads"] = static_cast<double>(filetree::FileTreeLoadPool::shared().threadCount());
}
BENCHMARK(filetree_loader_ExpandAll100k)
    ->Name("filetree_loader/ExpandAll100k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The sequential expansion through loadChildren, one main-loop round trip to a loader thread
// per folder, one folder after another.
void filetree_loader_ExpandAll100kAsync(benchmark::State& state) {
    const FileURL root(expansionTree().root(), true);
    LiveFileTreeLoader loader;
    std::function<std::size_t(std::vector<FileNode::Ptr>&)> expand = [&](std::vector<FileNode::Ptr>& nodes) {
        std::size_t count = nodes.size();
        for (auto& node : nodes) {
            if (!node->isFolder()) continue;
            if (!node->children) node->children = loadOrEmpty(loader, node->url());
            count += expand(*node->children);
        }
        return count;
    };
    std::size_t count = 0;
    for (auto _ : state) {
        auto nodes = loadOrEmpty(loader, root);
        count = expand(nodes);
        benchmark::DoNotOptimize(nodes);
        // Freeing the tree is not reading it.
        state.PauseTiming();
        nodes.clear();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(filetree_loader_ExpandAll100kAsync)
    ->Name("filetree_loader/ExpandAll100kAsync")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void filetree_loader_Folder10k(benchmark::State& state) {
    const FileURL folder(wideFolder().root(), true);
    LiveFileTreeLoader loader;
    std::size_t count = 0;
    for (auto _ : state) {
        auto nodes = loadOrEmpty(loader, folder);
        count = nodes.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = static_cast<double>(count);

    // What the built nodes occupy beyond the bytes of their paths.
    std::size_t before = mallinfo2().uordblks;
    auto nodes = loadOrEmpty(loader, folder);
    std::size_t after = mallinfo2().uordblks;
    std::size_t pathBytes = 0;
    for (const auto& node : nodes) pathBytes += node->url().path().size();
    double perNode = nodes.empty() ? 0 : static_cast<double>(after - before) / static_cast<double>(nodes.size());
    state.counters["bytesPerNode"] = perNode;
    state.counters["bytesPerNodeBeyondPath"] = nodes.empty() ? 0
                                                             : perNode - static_cast<double>(pathBytes) /
                                                                             static_cast<double>(nodes.size());
}
BENCHMARK(filetree_loader_Folder10k)->Name("filetree_loader/Folder10k")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace filetreeLoaderBench
