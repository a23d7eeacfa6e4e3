// The wikilink index on a tree of 100,000 files: one full walk with its lookup tables, 10,000
// target lookups, and what each entry costs in memory. bench/editing_wikilinks.sh runs the walk
// beside `find` on the same tree.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "editing/WikilinkIndex.h"

namespace editingWikilinksBench {

using namespace penvarro;
using editing::WikilinkIndex;

namespace {

// 100 folders of 10 subfolders of 100 files (every fourth one not Markdown). Reused from
// PENVARRO_BENCH_WIKILINK_TREE when set (the script makes it once for both measurements).
class WikilinkTree {
public:
    static const WikilinkTree& shared() {
        static WikilinkTree tree;
        return tree;
    }
    const std::filesystem::path& root() const { return root_; }

private:
    WikilinkTree() {
        if (const char* given = std::getenv("PENVARRO_BENCH_WIKILINK_TREE"); given && *given) {
            root_ = given;
            if (std::filesystem::exists(root_ / ".done")) return;
        } else {
            root_ = std::filesystem::temp_directory_path() / ("penvarro-bench-wikilinks-" + std::to_string(::getpid()));
            owned_ = true;
        }
        makeTree(root_);
    }
    ~WikilinkTree() {
        std::error_code ec;
        if (owned_) std::filesystem::remove_all(root_, ec);
    }
    static void makeTree(const std::filesystem::path& root) {
        for (int a = 0; a < 100; ++a) {
            for (int b = 0; b < 10; ++b) {
                auto folder = root / ("area " + std::to_string(a)) / ("topic-" + std::to_string(b));
                std::filesystem::create_directories(folder);
                for (int f = 0; f < 100; ++f) {
                    std::string name = "Note " + std::to_string(a) + "-" + std::to_string(b) + "-" + std::to_string(f);
                    name += (f % 4 == 3) ? ".png" : ".md";
                    std::ofstream(folder / name) << "x";
                }
            }
        }
        std::ofstream(root / ".done") << "";
    }
    std::filesystem::path root_;
    bool owned_ = false;
};

void editing_wikilinks_Index100k(benchmark::State& state) {
    const platform::FileURL root(WikilinkTree::shared().root());
    std::size_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto index = std::make_unique<WikilinkIndex>();
        index->setRoot(root); // its own scan waits for a main loop that never runs here
        state.ResumeTiming();
        auto entries = WikilinkIndex::collectFiles(root);
        count = entries.size();
        bool applied = index->applyScanResult(std::move(entries), index->scanGeneration(), root);
        benchmark::DoNotOptimize(applied);
        // The index frees old lists on a worker; tearing this one down is not part of indexing.
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(count);
}
BENCHMARK(editing_wikilinks_Index100k)
    ->Name("editing_wikilinks/Index100k")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void editing_wikilinks_Resolve10k(benchmark::State& state) {
    const platform::FileURL root(WikilinkTree::shared().root());
    WikilinkIndex index;
    index.setRoot(root);
    (void)index.applyScanResult(WikilinkIndex::collectFiles(root), index.scanGeneration(), root);
    std::vector<std::string> targets;
    for (int i = 0; i < 10000; ++i) {
        const int a = i % 100, b = (i / 100) % 10, f = (i * 7) % 100;
        std::string name = "note " + std::to_string(a) + "-" + std::to_string(b) + "-" + std::to_string(f);
        switch (i % 4) {
        case 0: targets.push_back(name); break;
        case 1: targets.push_back("  " + name + ".md "); break;
        case 2: targets.push_back("Area " + std::to_string(a) + "/topic-" + std::to_string(b) + "/" + name); break;
        default: targets.push_back(name + " missing"); break;
        }
    }
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto& target : targets) found += index.resolve(target).has_value() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = static_cast<double>(found);

    // Memory: the entry records and lookup tables per file, apart from the path text itself
    // (the heap text of names, relative paths and full paths).
    const auto& files = index.files();
    std::size_t textBytes = 0;
    auto heapText = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
    for (const auto& e : files) textBytes += heapText(e.name) + heapText(e.relativePath) + heapText(e.url.path());
    const double n = static_cast<double>(files.size());
    state.counters["bytesPerEntry"] = static_cast<double>(files.capacity() * sizeof(WikilinkIndex::Entry) +
                                                          index.lookupBytes()) /
                                      n;
    state.counters["pathTextPerEntry"] = static_cast<double>(textBytes) / n;
}
BENCHMARK(editing_wikilinks_Resolve10k)->Name("editing_wikilinks/Resolve10k")->Unit(benchmark::kMillisecond);

} // namespace

} // namespace editingWikilinksBench
