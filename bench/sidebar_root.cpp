// The sidebar's root list: a full reload with 200 pins and a current location of 10,000 files
// on a real outline (run penvarro_bench under xvfb-run; skips without a display), and one drop
// validation of 1,000 dragged files onto a pin (the decision every pointer motion makes;
// headless; the drag's files are read once as it comes over the list, which is measured apart,
// as is a drop's fresh decision). All work on real folders in a temporary folder.
#include "sidebar/RootDropDecision.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarRootDataSource.h"
#include "sidebar/SidebarRootOutline.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "filetree/FileOperationService.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "model/SidebarSettings.h"
#include "platform/Defaults.h"

namespace sidebarRootBench {

using namespace penvarro;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool spinUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// A temporary folder removed at the end.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "penvarro-bench-root-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void writeFiles(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) std::ofstream(folder / ("note-" + std::to_string(100000 + i) + ".md")) << "x";
}

} // namespace

static void BM_ReloadAll200Pins10k(benchmark::State& state) {
    if (!gdk_display_get_default()) {
        state.SkipWithError("no display");
        return;
    }
    Scratch scratch;
    platform::Defaults defaults{scratch.path / "defaults.json"};
    model::SidebarSettings settings{defaults};
    filetree::LocationStore::Options options;
    options.defaults = &defaults;
    options.watchFolders = false;
    auto store = filetree::LocationStore::create(std::move(options));
    std::vector<platform::FileURL> pins;
    for (int i = 0; i < 200; ++i) {
        auto folder = scratch.path / "pins" / ("pin-" + std::to_string(i));
        fs::create_directories(folder);
        pins.emplace_back(folder, true);
    }
    store->addPinnedLocations(store->makePinnedLocations(pins));
    writeFiles(scratch.path / "current", 10000);
    auto controller = filetree::SidebarController::make(
        {nullptr, std::make_shared<filetree::LiveFileTreeLoader>(), nullptr, nullptr, &defaults, &settings});
    auto service = filetree::FileOperationService::make(controller, nullptr);
    controller->setTreeRoot(platform::FileURL(scratch.path / "current", true), std::nullopt);
    if (!spinUntil([&] { return controller->fileTreeRoot() && controller->fileTreeRoot()->children; })) {
        state.SkipWithError("the tree did not load");
        return;
    }
    auto source = sidebar::SidebarRootDataSource::create(store, controller, service, defaults);
    auto root = sidebar::SidebarRootOutline::create(source);
    root->startFollowing();
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(260, 700);
    window->set_child(root->outline());
    window->present();
    spinUntil([&] { return root->outline().boundRow(0) && root->outline().boundRow(0)->get_mapped(); });
    for (auto _ : state) {
        source->reloadAll();
        benchmark::DoNotOptimize(root->outline().rowCount());
    }
    state.counters["rows"] = root->outline().rowCount();
    window->destroy();
    root.reset();
    source.reset();
    controller->tearDown();
    spinUntil([&] { return controller.use_count() == 1; }, std::chrono::seconds(10));
}
BENCHMARK(BM_ReloadAll200Pins10k)->Name("sidebar_root/ReloadAll200Pins10k")->Unit(benchmark::kMillisecond);

// The files of a drag of 1,000 files onto a pin.
struct ThousandDragged {
    Scratch scratch;
    sidebar::RootDragInfo drag;
    sidebar::RootDropTarget target;
    ThousandDragged() {
        writeFiles(scratch.path / "dragged", 1000);
        fs::create_directories(scratch.path / "pin");
        for (const auto& entry : fs::directory_iterator(scratch.path / "dragged")) drag.urls.emplace_back(entry.path());
        target = {sidebar::RootDropTarget::Kind::pinRow, -1, platform::FileURL(scratch.path / "pin", true)};
    }
};

// Every pointer motion over the list: the drag was read when it came over the list.
static void BM_ValidateDrop1000(benchmark::State& state) {
    ThousandDragged dragged;
    sidebar::prepareRootDrag(dragged.drag);
    for (auto _ : state) {
        auto decision = sidebar::decideRootDrop(dragged.target, dragged.drag, 3, std::nullopt);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_ValidateDrop1000)->Name("sidebar_root/ValidateDrop1000")->Unit(benchmark::kMillisecond);

// Once per drag, as it comes over the list: its files each once, and the file systems they lie
// on.
static void BM_PrepareDrag1000(benchmark::State& state) {
    ThousandDragged dragged;
    for (auto _ : state) {
        auto drag = dragged.drag;
        sidebar::prepareRootDrag(drag);
        benchmark::DoNotOptimize(drag);
    }
}
BENCHMARK(BM_PrepareDrag1000)->Name("sidebar_root/PrepareDrag1000")->Unit(benchmark::kMillisecond);

// A drop decides afresh: each file looked at again.
static void BM_DecideDropUnprepared1000(benchmark::State& state) {
    ThousandDragged dragged;
    for (auto _ : state) {
        auto decision = sidebar::decideRootDrop(dragged.target, dragged.drag, 3, std::nullopt);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(BM_DecideDropUnprepared1000)->Name("sidebar_root/DecideDrop1000")->Unit(benchmark::kMillisecond);

} // namespace sidebarRootBench
