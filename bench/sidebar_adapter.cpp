// The file-tree outline's adapter on a real outline under a display (run penvarro_bench under
// xvfb-run; skips without one): the diff and splice of a 10,000-file folder after one rename;
// one changed folder of a 100,000-node tree; restoring 1,000 open folders; and the menu of
// 1,000 selected rows.
#include "gtk_bench_support.h"
#include "sidebar/SidebarMenuTable.h"
#include "sidebar/SidebarMenuView.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarTreeAdapter.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace sidebarAdapterBench {

using namespace penvarro;
using model::FileNode;
using platform::FileURL;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

FileNode::Ptr file(const std::string& folder, const std::string& name) {
    return FileNode::make(FileURL(folder + "/" + name), false, false, model::FileOpenability::textEditor);
}

FileNode::Ptr folder(const std::string& path, int files) {
    auto node = FileNode::make(FileURL(path, true), true, false, model::FileOpenability::textEditor);
    node->children.emplace();
    for (int i = 0; i < files; ++i) node->children->push_back(file(path, "note-" + std::to_string(100000 + i) + ".md"));
    return node;
}

// An adapter over `root` bound to an outline in a window of a sidebar's size.
struct Bench {
    std::unique_ptr<Gtk::Window> window;
    sidebar::SidebarOutlineView* outline = nullptr;
    sidebar::SidebarTreeAdapter adapter{nullptr, nullptr};

    bool start(benchmark::State& state, const FileNode::Ptr& root) {
        if (!gdk_display_get_default()) {
            state.SkipWithError("no display");
            return false;
        }
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(260, 700);
        outline = Gtk::make_managed<sidebar::SidebarOutlineView>();
        adapter.outline = outline;
        adapter.rows.fileTreeRoot = root;
        adapter.reloadAll();
        outline->setContent(adapter.topLevel(), [this](const Glib::RefPtr<sidebar::SidebarOutlineItem>& item) {
            return adapter.childrenOf(item);
        });
        window->set_child(*outline);
        window->present();
        // Rows on screen and bound, as in a window: what a change costs includes them.
        if (!bench::waitForFirstFrame(*window)) {
            state.SkipWithError("the window never painted");
            return false;
        }
        bench::settle();
        // Every row taken in: a large list comes in over several turns.
        if (!bench::spinUntil([this] { return !adapter.isFilling(); }, std::chrono::seconds(60))) {
            state.SkipWithError("the rows never came in");
            return false;
        }
        bench::settle();
        return true;
    }
    ~Bench() {
        adapter.outline = nullptr;
        if (window) window->destroy();
    }
};

void Splice10k(benchmark::State& state) {
    auto root = folder("/bench/tree", 10000);
    Bench bench;
    if (!bench.start(state, root)) return;
    int round = 0;
    for (auto _ : state) {
        (*root->children)[5000] = file("/bench/tree", "note-105000-" + std::to_string(round++) + ".md");
        const auto start = Clock::now();
        bench.adapter.reloadAll();
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["rows"] = bench.outline->rowCount();
}
BENCHMARK(Splice10k)->Name("sidebar_adapter/Splice10k")->UseManualTime()->Unit(benchmark::kMillisecond);

void ReloadChangedNodes100k(benchmark::State& state) {
    auto root = FileNode::make(FileURL("/bench/big", true), true, false, model::FileOpenability::textEditor);
    root->children.emplace();
    for (int f = 0; f < 100; ++f) root->children->push_back(folder("/bench/big/f" + std::to_string(100 + f), 1000));
    Bench bench;
    if (!bench.start(state, root)) return;
    auto changed = (*root->children)[0];
    bench.outline->rowAt(0)->set_expanded(true);
    int round = 0;
    for (auto _ : state) {
        (*changed->children)[500] = file(changed->url().path(), "note-100500-" + std::to_string(round++) + ".md");
        const auto start = Clock::now();
        bench.adapter.reloadChangedNodes({changed->url()});
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["rows"] = bench.outline->rowCount();
}
BENCHMARK(ReloadChangedNodes100k)
    ->Name("sidebar_adapter/ReloadChangedNodes100k")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void RestoreOpen1000(benchmark::State& state) {
    auto root = FileNode::make(FileURL("/bench/open", true), true, false, model::FileOpenability::textEditor);
    root->children.emplace();
    for (int f = 0; f < 1000; ++f) root->children->push_back(folder("/bench/open/f" + std::to_string(1000 + f), 3));
    Bench bench;
    if (!bench.start(state, root)) return;
    for (auto _ : state) {
        for (const auto& node : *root->children) node->isExpanded = false;
        bench.adapter.restoreExpansion();
        bench::settle();
        for (const auto& node : *root->children) node->isExpanded = true;
        const auto start = Clock::now();
        bench.adapter.restoreExpansion();
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["rows"] = bench.outline->rowCount();
}
BENCHMARK(RestoreOpen1000)
    ->Name("sidebar_adapter/RestoreOpen1000")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void Build1000Selected(benchmark::State& state) {
    std::vector<FileURL> urls;
    for (int i = 0; i < 1000; ++i) urls.emplace_back("/bench/tree/note-" + std::to_string(i) + ".md");
    for (auto _ : state) {
        auto menu = sidebar::makeSidebarContextMenu(sidebar::SidebarMenuTable::multiSelectionMenu(urls),
                                                    [](const sidebar::SidebarMenuEntry&) {});
        benchmark::DoNotOptimize(menu.model);
    }
}
BENCHMARK(Build1000Selected)->Name("sidebar_menus/Build1000Selected")->Unit(benchmark::kMillisecond);

} // namespace

} // namespace sidebarAdapterBench
