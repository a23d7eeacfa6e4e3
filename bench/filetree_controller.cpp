// The sidebar controller's in-place work: one insert into a loaded folder of 10,000 entries,
// the node index of a 100,000-node tree rebuilt, and the outline's content signature of 200 pins.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "filetree/SidebarController.h"
#include "filetree/SidebarOutlineController.h"

namespace filetreeControllerBench {

using namespace penvarro;
using filetree::SidebarController;
using filetree::SidebarOutlineController;
using model::FileNode;
using platform::FileURL;

namespace {

// A controller over a scratch folder. Fields are initialised in the order they are declared, each
// from the one above: defaults needs the folder, settings needs defaults, and the controller takes
// pointers to both. It must therefore not be copied or moved.
struct ControllerHarness {
    // The comma expression creates the folder on disk before defaults is given a file path inside
    // it. The process id in the name keeps two runs at once apart.
    ControllerHarness()
        : folder(std::filesystem::temp_directory_path() / ("penvarro-bench-controller-" + std::to_string(::getpid()))),
          defaults((std::filesystem::create_directories(folder), folder / "defaults.json")), settings(defaults) {
        // The first four arguments are null; the benchmarks here use the controller only for its
        // tree.
        controller = SidebarController::make({nullptr, nullptr, nullptr, nullptr, &defaults, &settings});
    }
    ~ControllerHarness() {
        // The controller is shut down before the flush, so the flush comes after anything the
        // shutdown does to the defaults.
        controller->tearDown();
        defaults.flush(); // the defaults file is written in the background: before its folder goes
        // Removal errors are dropped; an exception leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    platform::Defaults defaults;
    model::SidebarSettings settings;
    std::shared_ptr<SidebarController> controller;
};

// Every file gets the same fixed dates, so dates never tell two files apart when they are sorted.
FileNode::Ptr fileNode(const FileURL& url) {
    auto node = FileNode::make(url, false, false, model::FileOpenability::textEditor);
    node->cachedModificationDate = FileNode::Date(std::chrono::seconds(1000));
    node->cachedCreationDate = node->cachedModificationDate;
    return node;
}

// A root of `folders` folders of `perFolder` files each, all loaded.
FileNode::Ptr makeTree(int folders, int perFolder) {
    // Only a path in memory: nothing is created under it on disk.
    const FileURL rootURL("/bench/root", true);
    auto root = FileNode::make(rootURL, true, false, model::FileOpenability::textEditor);
    // Gives the root an empty list of children, which is different from having no list at all.
    root->children.emplace();
    for (int f = 0; f < folders; ++f) {
        auto folder = FileNode::make(rootURL.appending("folder " + std::to_string(f), true), true, false,
                                     model::FileOpenability::textEditor);
        folder->children.emplace();
        for (int i = 0; i < perFolder; ++i)
            folder->children->push_back(fileNode(folder->url().appending("note " + std::to_string(i) + ".md")));
        // Files are made in number order, which need not be the order sortsBefore gives. Sorting
        // with that same function puts the folder in the tree's order before anything is inserted.
        std::stable_sort(folder->children->begin(), folder->children->end(), [](const auto& a, const auto& b) {
            const auto asOptional = [](const model::OptionalDate& date) {
                return date ? std::optional(*date) : std::nullopt;
            };
            // sortsBefore compares a node with the separate fields of another, so b is passed in
            // pieces, with its dates turned into std::optional by the helper above.
            return FileNode::sortsBefore(*a, b->url(), b->isFolder(), asOptional(b->cachedModificationDate),
                                         asOptional(b->cachedCreationDate), {});
        });
        root->children->push_back(std::move(folder));
    }
    return root;
}

void filetree_controller_InsertInto10k(benchmark::State& state) {
    ControllerHarness harness;
    auto root = makeTree(1, 10000);
    harness.controller->tree().setFileTreeRoot(root);
    // Fills the index for the new root first, so the timed inserts do not start from an empty one.
    harness.controller->tree().rebuildNodeIndex();
    // The existing files are note 0.md to note 9999.md, so this name is new to the folder.
    const FileURL url = root->children->front()->url().appending("note 5000a.md");
    for (auto _ : state) {
        // A new node for each round; making it is part of the measured time.
        auto node = fileNode(url);
        auto mutation = harness.controller->tree().insertNode(node);
        benchmark::DoNotOptimize(mutation);
        // Taking the node out again, untimed, brings the folder back to 10,000 entries. Otherwise
        // the next round would insert a URL that is already there.
        state.PauseTiming();
        (void)harness.controller->tree().removeNodeFromTree(url);
        state.ResumeTiming();
    }
}
BENCHMARK(filetree_controller_InsertInto10k)->Name("filetree_controller/InsertInto10k")->Unit(benchmark::kMicrosecond);

void filetree_controller_RebuildIndex100k(benchmark::State& state) {
    ControllerHarness harness;
    // 100 folders of 1,000 files make 100,101 nodes with the folders and the root. The counter
    // below reports what the index really holds.
    harness.controller->tree().setFileTreeRoot(makeTree(100, 1000));
    for (auto _ : state) {
        harness.controller->tree().rebuildNodeIndex();
        benchmark::DoNotOptimize(harness.controller->tree().urlNodeIndex.size());
    }
    state.counters["nodes"] = static_cast<double>(harness.controller->tree().urlNodeIndex.size());
}
BENCHMARK(filetree_controller_RebuildIndex100k)
    ->Name("filetree_controller/RebuildIndex100k")
    ->Unit(benchmark::kMillisecond);

void filetree_controller_Signature200Pins(benchmark::State& state) {
    // The pins are built once, outside the loop. Their ids are random, so they differ between runs
    // but not between iterations.
    std::vector<model::PinnedLocation> pins;
    for (int i = 0; i < 200; ++i)
        pins.push_back({model::UUID::random(), "Pinned folder " + std::to_string(i), std::vector<std::uint8_t>(64, 7),
                        "/home/someone/Documents/Projects/folder number " + std::to_string(i), i});
    // This root gets no list of children, so the signature is taken with the pins as the bulk of
    // its input.
    auto root = FileNode::make(FileURL("/home/someone/Documents/Projects", true), true, false,
                               model::FileOpenability::textEditor);
    for (auto _ : state) {
        auto signature = SidebarOutlineController::contentSignature(pins, root, 42);
        benchmark::DoNotOptimize(signature);
    }
}
BENCHMARK(filetree_controller_Signature200Pins)
    ->Name("filetree_controller/Signature200Pins")
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace filetreeControllerBench
