// The file-tree outline over a real sidebar controller and real folders (run penvarro_bench
// under xvfb-run; skips without a display): rooting a 100,000-file tree until its first level
// is on screen, applying the snapshot after one folder changed under 10,000 shown rows, and
// opening a folder of 10,000 files with its read. The main loop's longest stall is measured
// with a 1 ms heartbeat, beside what a bare list of labels pays on the same display for 10,000
// new rows at once (BareList10k) and for its first 100 rows in a new window (BareFirstRows).
// bench/sidebar_tree.sh runs PinLarge beside `find` on the same tree and reads the stalls
// against the bare lists'.
#include "sidebar/SidebarFileTreeCoordinator.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarOutlineView.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filetree/FileOperationService.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/SidebarController.h"
#include "gtk_bench_support.h"
#include "model/SidebarSettings.h"
#include "platform/Defaults.h"

namespace sidebarTreeBench {

using namespace penvarro;
namespace fs = std::filesystem;
using platform::FileURL;

namespace {

void writeFiles(const fs::path& folder, int count, const std::string& stem = "note-") {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) std::ofstream(folder / (stem + std::to_string(100000 + i) + ".md")) << "x";
}

// The pinned folder holds one folder holding one folder (a chain the first level is shown
// through), then 100 areas of 10 topics of 100 files: 100,000 files. Made once per run, or
// kept where PENVARRO_BENCH_SIDEBAR_TREE says (the script walks its "pinned" with `find`).
fs::path largeTree() {
    static const fs::path root = [] {
        fs::path path;
        if (const char* given = std::getenv("PENVARRO_BENCH_SIDEBAR_TREE"); given && *given)
            path = given;
        else
            path = bench::makeScratchFolder("penvarro-bench-sidebar-tree");
        if (!fs::exists(path / ".done")) {
            for (int a = 0; a < 100; ++a)
                for (int t = 0; t < 10; ++t)
                    writeFiles(path / "pinned" / "Vault" / "notes" / ("area " + std::to_string(a)) /
                                   ("topic-" + std::to_string(t)),
                               100);
            std::ofstream(path / ".done") << "";
        }
        return path;
    }();
    return root / "pinned";
}

// The longest gap between the beats of a 1 ms timer while it runs: how long the main loop was
// kept from anything else.
class Heartbeat {
public:
    Heartbeat() : last_(bench::Clock::now()) { source_ = g_timeout_add(1, &Heartbeat::beat, this); }
    ~Heartbeat() { stop(); }
    double stop() {
        if (source_) {
            note();
            g_source_remove(source_);
            source_ = 0;
        }
        return longestMs_;
    }

private:
    static gboolean beat(gpointer self) {
        static_cast<Heartbeat*>(self)->note();
        return G_SOURCE_CONTINUE;
    }
    void note() {
        const auto now = bench::Clock::now();
        longestMs_ = std::max(longestMs_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    guint source_ = 0;
    bench::Clock::time_point last_;
    double longestMs_ = 0;
};

// The longest stall of each run: the longest of all, and the median run's (a busy machine stalls
// any one run now and then).
class Stalls {
public:
    void add(double ms) { each_.push_back(ms); }
    void report(benchmark::State& state) {
        if (each_.empty()) return;
        std::sort(each_.begin(), each_.end());
        state.counters["longest_stall_ms"] = each_.back();
        state.counters["median_stall_ms"] = each_[each_.size() / 2];
    }

private:
    std::vector<double> each_;
};

// A window's file-tree outline with its coordinator over a sidebar controller of its own.
struct TreeWindow {
    platform::Defaults defaults;
    model::SidebarSettings settings{defaults};
    std::shared_ptr<filetree::SidebarController> controller;
    std::shared_ptr<filetree::FileOperationService> service;
    std::unique_ptr<Gtk::Window> window;
    sidebar::SidebarOutlineView* outline = nullptr;
    std::shared_ptr<sidebar::SidebarFileTreeCoordinator> coordinator;

    // Defaults of its own: no folder another run opened is open.
    TreeWindow() : defaults(bench::makeScratchFolder("penvarro-bench-sidebar-defaults") / "defaults.json") {
        controller = filetree::SidebarController::make(
            {nullptr, std::make_shared<filetree::LiveFileTreeLoader>(), nullptr, nullptr, &defaults, &settings});
        service = filetree::FileOperationService::make(controller, nullptr);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(260, 700);
        outline = Gtk::make_managed<sidebar::SidebarOutlineView>();
        window->set_child(*outline);
        coordinator = sidebar::SidebarFileTreeCoordinator::create(*outline, {controller, service, {}});
        window->present();
    }
    ~TreeWindow() {
        coordinator.reset();
        if (window) window->destroy();
        window.reset();
        service.reset();
        controller->tearDown();
        bench::spinUntil([&] { return controller.use_count() == 1; }, std::chrono::seconds(10));
    }
    bool firstRowShown() const {
        auto* row = outline->boundRow(0);
        return row && row->get_mapped() && row->get_height() > 0;
    }
    // Roots the tree at `folder` and waits until `rows` rows are there and the first is drawn.
    bool root(const fs::path& folder, unsigned rows, double* longestDispatchMs = nullptr) {
        controller->setTreeRoot(FileURL(folder, true), std::nullopt);
        return bench::spinUntilTimed([&] { return outline->rowCount() == rows && firstRowShown(); },
                                     std::chrono::seconds(120), longestDispatchMs);
    }
    std::optional<unsigned> rowTitled(const std::string& title) const {
        for (unsigned row = 0; row < outline->rowCount(); ++row)
            if (auto item = outline->itemAt(row); item && item->title() == title) return row;
        return std::nullopt;
    }
};

// Rooting the 100,000-file tree until the 100 rows of its first level (below the chain the
// pinned folder opens into) are on screen; a new controller each time, so nothing is cached.
void PinLarge(benchmark::State& state) {
    if (!bench::displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto tree = largeTree();
    {
        // Once untimed: the folders are in the cache as they are for `find` beside it.
        TreeWindow warm;
        if (!bench::waitForFirstFrame(*warm.window) || !warm.root(tree, 100)) {
            state.SkipWithError("the tree never showed");
            return;
        }
    }
    double longestDispatch = 0;
    Stalls stalls;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<TreeWindow>();
        bench::waitForFirstFrame(*window->window);
        bench::settle();
        state.ResumeTiming();
        const auto start = bench::Clock::now();
        Heartbeat heartbeat;
        const bool shown = window->root(tree, 100, &longestDispatch);
        state.SetIterationTime(bench::msSince(start) / 1000);
        stalls.add(heartbeat.stop());
        state.PauseTiming();
        if (!shown) state.SkipWithError("the first level never showed");
        window.reset();
        state.ResumeTiming();
        if (!shown) return;
    }
    state.counters["longest_dispatch_ms"] = longestDispatch;
    stalls.report(state);
}
BENCHMARK(PinLarge)->Name("sidebar_tree/PinLarge")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A folder open beside 10,000 files at the top (10,000 rows shown): one file leaves that folder
// and comes back, as a Trash and its undo change the tree, each followed by the snapshot the
// controller publishes. Runs over 1 ms are the ones the perf log names.
void ApplySnapshotOneFolder(benchmark::State& state) {
    if (!bench::displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto scratch = bench::makeScratchFolder("penvarro-bench-sidebar-snapshot");
    writeFiles(scratch / "tree", 10000);
    writeFiles(scratch / "tree" / "inbox", 20, "item-");
    TreeWindow window;
    if (!bench::waitForFirstFrame(*window.window) || !window.root(scratch / "tree", 10001)) {
        state.SkipWithError("the tree never showed");
        return;
    }
    window.outline->rowAt(*window.rowTitled("inbox"))->set_expanded(true);
    if (!bench::spinUntil([&] { return window.outline->rowCount() == 10021; }, std::chrono::seconds(60))) {
        state.SkipWithError("the folder never opened");
        return;
    }
    bench::settle();
    auto& tree = window.controller->tree();
    const FileURL moving(scratch / "tree" / "inbox" / "item-100010.md");
    std::optional<filetree::SidebarFileTree::RemovedFileNode> removed;
    int logged = 0, runs = 0;
    for (auto _ : state) {
        if (removed) {
            if (auto parent = tree.reinsertNode(*removed)) tree.commitTreeChange({*parent});
            removed.reset();
        } else if ((removed = tree.removeNodeFromTree(moving))) {
            tree.commitTreeChange({removed->parentURL});
        }
        const auto start = bench::Clock::now();
        window.coordinator->applySnapshot();
        const double ms = bench::msSince(start);
        state.SetIterationTime(ms / 1000);
        if (ms > 1) ++logged;
        ++runs;
        state.PauseTiming();
        bench::settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = window.outline->rowCount();
    state.counters["logged_runs"] = logged;
    state.counters["runs"] = runs;
}
BENCHMARK(ApplySnapshotOneFolder)
    ->Name("sidebar_tree/ApplySnapshotOneFolder")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// Opening a folder of 10,000 files never read, until all its rows are there and drawn: the
// whole of it, and the main loop's longest stall meanwhile. A new controller each time, so the folder is
// read each time.
void Expand10k(benchmark::State& state) {
    if (!bench::displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto scratch = bench::makeScratchFolder("penvarro-bench-sidebar-expand");
    writeFiles(scratch / "tree" / "big", 10000);
    writeFiles(scratch / "tree", 20);
    double longestDispatch = 0;
    Stalls stalls;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<TreeWindow>();
        const bool rooted = bench::waitForFirstFrame(*window->window) && window->root(scratch / "tree", 21);
        bench::settle();
        state.ResumeTiming();
        if (!rooted) {
            state.SkipWithError("the tree never showed");
            return;
        }
        const auto start = bench::Clock::now();
        Heartbeat heartbeat;
        window->outline->rowAt(*window->rowTitled("big"))->set_expanded(true);
        const bool shown = bench::spinUntilTimed([&] { return window->outline->rowCount() == 10021; },
                                                 std::chrono::seconds(60), &longestDispatch) &&
                           bench::waitForFirstFrame(*window->window);
        state.SetIterationTime(bench::msSince(start) / 1000);
        stalls.add(heartbeat.stop());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the folder's rows never showed");
            return;
        }
    }
    state.counters["longest_dispatch_ms"] = longestDispatch;
    stalls.report(state);
}
BENCHMARK(Expand10k)->Name("sidebar_tree/Expand10k")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// What the toolkit alone pays on this display: a bare list view of one label per row, in a
// window of the sidebar's size, showing `first` rows and given `added` more at `at` at once,
// until they are there and drawn. Its longest stall is the floor the outline's stalls are read
// against.
void bareList(benchmark::State& state, const std::vector<Glib::ustring>& first, const std::vector<Glib::ustring>& added,
              guint at) {
    if (!bench::displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    double longestDispatch = 0;
    Stalls stalls;
    for (auto _ : state) {
        state.PauseTiming();
        auto names = Gtk::StringList::create(first);
        auto factory = Gtk::SignalListItemFactory::create();
        factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* label = Gtk::make_managed<Gtk::Label>();
            label->set_xalign(0);
            item->set_child(*label);
        });
        factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
            auto name = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
            if (label && name) label->set_text(name->get_string());
        });
        auto window = std::make_unique<Gtk::Window>();
        window->set_default_size(260, 700);
        auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        auto* list = Gtk::make_managed<Gtk::ListView>(Gtk::MultiSelection::create(names), factory);
        scroller->set_child(*list);
        window->set_child(*scroller);
        window->present();
        const bool drawn = bench::waitForFirstFrame(*window);
        bench::settle();
        state.ResumeTiming();
        if (!drawn) {
            state.SkipWithError("the list never showed");
            return;
        }
        const auto start = bench::Clock::now();
        Heartbeat heartbeat;
        names->splice(at, 0, added);
        const guint rows = static_cast<guint>(first.size() + added.size());
        const bool shown = bench::spinUntilTimed([&] { return names->get_n_items() == rows; }, std::chrono::seconds(60),
                                                 &longestDispatch) &&
                           bench::waitForFirstFrame(*window);
        state.SetIterationTime(bench::msSince(start) / 1000);
        stalls.add(heartbeat.stop());
        state.PauseTiming();
        window->destroy();
        window.reset();
        bench::settle();
        state.ResumeTiming();
        if (!shown) {
            state.SkipWithError("the rows never showed");
            return;
        }
    }
    state.counters["longest_dispatch_ms"] = longestDispatch;
    stalls.report(state);
}

std::vector<Glib::ustring> noteNames(int count) {
    std::vector<Glib::ustring> names;
    for (int i = 0; i < count; ++i) names.push_back("note-" + std::to_string(100000 + i) + ".md");
    return names;
}

// 21 rows shown, 10,000 more below the first (as Expand10k's folder opens).
void BareList10k(benchmark::State& state) {
    std::vector<Glib::ustring> first;
    for (int i = 0; i < 21; ++i) first.push_back(i == 0 ? "big" : "file-" + std::to_string(i) + ".md");
    bareList(state, first, noteNames(10000), 1);
}
BENCHMARK(BareList10k)->Name("sidebar_tree/BareList10k")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// An empty list in a window drawn once, given 100 rows at once (as PinLarge's first level comes
// into an outline that showed nothing): the first frame that draws rows in a new window pays
// for the renderer's text and icons as well.
void BareFirstRows(benchmark::State& state) {
    bareList(state, {}, noteNames(100), 0);
}
BENCHMARK(BareFirstRows)
    ->Name("sidebar_tree/BareFirstRows")
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

} // namespace sidebarTreeBench
