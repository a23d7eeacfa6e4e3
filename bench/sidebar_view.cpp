// The sidebar pane: one state step decided from 50 pins (headless), the slide to a pin whose
// tree shows 10,000 rows timed frame by frame on the frame clock, and a new tab restoring a tree
// snapshot until its first rows are on screen beside the same placeholder tab without one (run
// penvarro_bench under xvfb-run; the GTK ones skip without a display).
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarNavigation.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarRootOutline.h"
#include "sidebar/SidebarViewController.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filetree/FileOperationService.h"
#include "filetree/LiveFileTreeLoader.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "gtk_bench_support.h"
#include "model/SidebarSettings.h"
#include "model/SidebarSnapshot.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/PenvarroWindowController.h"
#include "ScriptedWindowContext.h"
#include "windows/WindowContentViewController.h"

namespace sidebarViewBench {

using namespace penvarro;
namespace fs = std::filesystem;

namespace {

void writeFiles(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) std::ofstream(folder / ("note-" + std::to_string(100000 + i) + ".md")) << "x";
}

// A pane over a real store and sidebar controller, in a window of its own.
struct Pane {
    fs::path folder;
    platform::Defaults defaults;
    model::SidebarSettings settings{defaults};
    std::shared_ptr<filetree::LocationStore> store;
    std::shared_ptr<filetree::SidebarController> controller;
    std::shared_ptr<filetree::FileOperationService> service;
    std::shared_ptr<sidebar::SidebarViewController> pane;
    std::unique_ptr<Gtk::Window> window;

    explicit Pane(const fs::path& scratch) : folder(scratch), defaults(scratch / "defaults.json") {
        filetree::LocationStore::Options options;
        options.defaults = &defaults;
        options.watchFolders = false;
        store = filetree::LocationStore::create(std::move(options));
    }
    void open() {
        controller = filetree::SidebarController::make(
            {nullptr, std::make_shared<filetree::LiveFileTreeLoader>(), nullptr, nullptr, &defaults, &settings});
        service = filetree::FileOperationService::make(controller, nullptr);
        sidebar::SidebarViewController::Dependencies dependencies;
        dependencies.sidebarController = controller;
        dependencies.locationStore = store;
        dependencies.fileOperationService = service;
        pane = sidebar::SidebarViewController::create(std::move(dependencies));
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(260, 700);
        window->set_child(pane->view());
        window->present();
    }
    void close() {
        if (window) window->destroy();
        window.reset();
        pane.reset();
        service.reset();
        if (controller) {
            controller->tearDown();
            bench::spinUntil([&] { return controller.use_count() == 1; }, std::chrono::seconds(10));
        }
        controller.reset();
    }
    ~Pane() { close(); }
};

bool firstRowShown(sidebar::SidebarOutlineView& outline) {
    auto* row = outline.boundRow(0);
    return row && row->get_mapped() && row->get_height() > 0;
}

} // namespace

static void BM_StateStep(benchmark::State& state) {
    sidebar::SidebarStateStepInput input;
    for (int i = 0; i < 50; ++i) {
        model::PinnedLocation pin;
        pin.id = model::UUID::random();
        pin.name = "pin-" + std::to_string(i);
        pin.lastKnownPath = "/home/user/pins/pin-" + std::to_string(i);
        input.pins.push_back(pin);
    }
    const auto& shown = input.pins[40];
    input.viewState.treePin = shown.id;
    input.selectedPin = shown;
    input.fileTreeRoot = platform::FileURL(shown.lastKnownPath, true);
    input.hasHandledFirstStateChange = true;
    input.revealURL = platform::FileURL(shown.lastKnownPath + "/notes/today.md");
    input.revealNavigationRoot = platform::FileURL(input.pins[45].lastKnownPath, true);
    for (auto _ : state) {
        auto step = sidebar::SidebarStateStep::decide(input);
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(BM_StateStep)->Name("sidebar_view/StateStep")->Unit(benchmark::kMicrosecond);

// The frames of slides on one window's frame clock, from the call that starts each slide to its
// end: the longest interval between two painted frames, the longest of the first two (counted
// from the call: the page coming in is shown again) apart from the rest, frames per second and
// how many frames took over 18 ms.
class SlideFrames {
public:
    explicit SlideFrames(Gtk::Window& window)
        : clock_(gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()))),
          handler_(g_signal_connect_after(
              clock_, "after-paint",
              G_CALLBACK(+[](GdkFrameClock*, SlideFrames* self) { self->paints_.push_back(now()); }), this)) {}
    ~SlideFrames() { g_signal_handler_disconnect(clock_, handler_); }
    SlideFrames(const SlideFrames&) = delete;
    SlideFrames& operator=(const SlideFrames&) = delete;

    // Starts a slide with `start` and spins until `running` answers false.
    void record(const std::function<void()>& start, const std::function<bool()>& running) {
        paints_.clear();
        const double clicked = now();
        start();
        bench::spinUntil([&] { return !running(); }, std::chrono::seconds(30));
        const double ms = now() - clicked;
        for (std::size_t i = 0; i < paints_.size(); ++i) {
            const double frame = paints_[i] - (i == 0 ? clicked : paints_[i - 1]);
            if (i > 0) longest = std::max(longest, frame);
            double& worst = i < 2 ? opening : later;
            worst = std::max(worst, frame);
            if (frame > 18) ++slowFrames_;
        }
        if (ms > 0) fpsSum_ += 1000.0 * static_cast<double>(paints_.size()) / ms;
        ++slides_;
    }
    double fps() const { return slides_ ? fpsSum_ / slides_ : 0; }
    // Frames over 18 ms (below 55 per second) in a slide, on average.
    double slowFrames() const { return slides_ ? static_cast<double>(slowFrames_) / slides_ : 0; }

    double longest = 0, opening = 0, later = 0;

private:
    static double now() {
        return std::chrono::duration<double, std::milli>(bench::Clock::now().time_since_epoch()).count();
    }
    GdkFrameClock* clock_;
    gulong handler_;
    std::vector<double> paints_;
    double fpsSum_ = 0;
    int slides_ = 0;
    int slowFrames_ = 0;
};

// The same slide without any of the program's code, to read the figures against on the display
// at hand (a software renderer draws every frame on the CPU): a bare `Gtk::Stack` of the same
// size sliding a list view of 10,000 rows (an icon and a name each) in over a short one.
struct BareSlide {
    Gtk::Stack stack;
    Gtk::ScrolledWindow front, tree;
    Gtk::ListView frontList, treeList;
    std::unique_ptr<Gtk::Window> window = std::make_unique<Gtk::Window>();

    BareSlide() {
        auto factory = Gtk::SignalListItemFactory::create();
        factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            row->append(*Gtk::make_managed<Gtk::Image>(Glib::ustring("text-x-generic-symbolic")));
            auto* name = Gtk::make_managed<Gtk::Label>();
            name->set_xalign(0);
            name->set_ellipsize(Pango::EllipsizeMode::END);
            row->append(*name);
            item->set_child(*row);
        });
        factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* row = dynamic_cast<Gtk::Box*>(item->get_child());
            auto* name = row ? dynamic_cast<Gtk::Label*>(row->get_last_child()) : nullptr;
            auto string = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
            if (name && string) name->set_text(string->get_string());
        });
        auto names = [](int count) {
            auto list = Gtk::StringList::create({});
            for (int i = 0; i < count; ++i) list->append("note-" + std::to_string(100000 + i) + ".md");
            return list;
        };
        frontList.set_model(Gtk::SingleSelection::create(names(3)));
        frontList.set_factory(factory);
        treeList.set_model(Gtk::SingleSelection::create(names(10000)));
        treeList.set_factory(factory);
        front.set_child(frontList);
        tree.set_child(treeList);
        stack.add(front, "root");
        stack.add(tree, "tree");
        stack.set_transition_duration(200);
        stack.set_hhomogeneous(true);
        stack.set_vhomogeneous(true);
        stack.set_overflow(Gtk::Overflow::HIDDEN);
        window->set_default_size(260, 700);
        window->set_child(stack);
        window->present();
    }
    ~BareSlide() {
        window->unset_child();
        window->destroy();
    }
    void slide(const char* page, Gtk::StackTransitionType type) {
        stack.set_visible_child(page, type);
        bench::spinUntil([&] { return !stack.get_transition_running(); }, std::chrono::seconds(30));
    }
};

// Frames of the slide to a pin whose tree holds 10,000 files, and of the same slide of a bare
// stack in the same run ("bare_" figures; "*_ratio" ours over the bare one's).
static void BM_Slide10k(benchmark::State& state) {
    if (!bench::displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto scratch = bench::makeScratchFolder("penvarro-bench-sidebar-view");
    writeFiles(scratch / "Big", 10000);
    fs::create_directories(scratch / "Small");
    Pane pane(scratch);
    pane.store->addPinnedLocations(pane.store->makePinnedLocations(
        {platform::FileURL(scratch / "Big", true), platform::FileURL(scratch / "Small", true)}));
    pane.open();
    BareSlide bare;
    if (!bench::waitForFirstFrame(*pane.window) || !bench::waitForFirstFrame(*bare.window)) {
        state.SkipWithError("the window never drew");
        return;
    }
    const auto big = pane.store->pinnedLocations().front();
    // The tree is loaded once (warm) before the timed slides; the bare list slides once too.
    pane.pane->navigateToPinnedLocation(big, false);
    bench::spinUntil(
        [&] { return pane.pane->treeOutline().rowCount() == 10000 && firstRowShown(pane.pane->treeOutline()); },
        std::chrono::seconds(60));
    pane.pane->showRoot();
    bench::spinUntil([&] { return !pane.pane->isTransitioning(); });
    bare.slide("tree", Gtk::StackTransitionType::SLIDE_LEFT);
    bare.slide("root", Gtk::StackTransitionType::SLIDE_RIGHT);

    SlideFrames ours(*pane.window), settling(*pane.window), oursBack(*pane.window);
    SlideFrames baseline(*bare.window), baselineBack(*bare.window);
    for (auto _ : state) {
        ours.record([&] { pane.pane->navigateToPinnedLocation(big, true); },
                    [&] { return pane.pane->isTransitioning(); });
        state.PauseTiming();
        // The rest of the rows, which the list view takes in after the slide.
        settling.record([] {}, [&] { return !pane.pane->treeOutline().showsAllRows(); });
        // The slide back, untimed (its last frame, drawn in the main loop turn that ends it, is in).
        oursBack.record([&] { pane.pane->showRoot(); }, [&] { return pane.pane->isTransitioning(); });
        baseline.record([&] { bare.stack.set_visible_child("tree", Gtk::StackTransitionType::SLIDE_LEFT); },
                        [&] { return bare.stack.get_transition_running(); });
        baselineBack.record([&] { bare.stack.set_visible_child("root", Gtk::StackTransitionType::SLIDE_RIGHT); },
                            [&] { return bare.stack.get_transition_running(); });
        state.ResumeTiming();
    }
    state.counters["longest_frame_ms"] = ours.longest;
    state.counters["first_frames_ms"] = ours.opening;
    state.counters["later_frames_ms"] = ours.later;
    state.counters["fps"] = ours.fps();
    state.counters["slow_frames"] = ours.slowFrames();
    state.counters["bare_slow_frames"] = baseline.slowFrames();
    state.counters["bare_longest_frame_ms"] = baseline.longest;
    state.counters["bare_first_frames_ms"] = baseline.opening;
    state.counters["bare_fps"] = baseline.fps();
    state.counters["longest_frame_ratio"] = baseline.longest > 0 ? ours.longest / baseline.longest : 0;
    state.counters["fps_ratio"] = baseline.fps() > 0 ? ours.fps() / baseline.fps() : 0;
    state.counters["settle_longest_frame_ms"] = std::max(settling.opening, settling.later);
    state.counters["back_longest_frame_ms"] = oursBack.longest;
    state.counters["back_fps"] = oursBack.fps();
    state.counters["bare_back_longest_frame_ms"] = baselineBack.longest;
    state.counters["bare_back_fps"] = baselineBack.fps();
    state.counters["rows"] = pane.pane->treeOutline().rowCount();
}
BENCHMARK(BM_Slide10k)->Name("sidebar_view/Slide10k")->Unit(benchmark::kMillisecond)->Iterations(5);

// A new placeholder tab opened from a window that shows a pin's tree (the folder of 2,000 files
// read before: warm), given that window's `tree` snapshot as the router gives it, until the
// tree's first rows are on screen; and the same placeholder tab without a snapshot until the root
// list's first rows are. Both tabs join the first window, as New Tab does.
static void BM_RestoreSnapshot(benchmark::State& state) {
    if (!bench::displayReady()) {
        state.SkipWithError("no display");
        return;
    }
    const auto scratch = bench::makeScratchFolder("penvarro-bench-sidebar-restore");
    writeFiles(scratch / "Notes", 2000);
    {
        platform::Defaults defaults(scratch / "defaults.json");
        state::AppState::Options options;
        options.defaults = &defaults;
        state::AppState appState(options);
        state::WindowRegistry registry;
        platform::gtk::TabGroupManager groups;
        auto context = windows::scriptedWindowContext(appState, registry, groups, defaults);
        const auto& store = appState.locationStore();
        store->addPinnedLocations(store->makePinnedLocations({platform::FileURL(scratch / "Notes", true)}));
        const auto pin = store->pinnedLocations().back();

        // The first window, its sidebar shown (kept for new tabs) on the pin's tree.
        auto anchor = windows::PenvarroWindowController::initPlaceholder(model::SidebarSnapshot::root(), context);
        anchor->showInNewGroup();
        anchor->present();
        anchor->contentViewController().setSidebarCollapsed(false);
        anchor->contentViewController().sidebar().navigateToPinnedLocation(pin, false);
        if (!bench::spinUntil([&] { return firstRowShown(anchor->contentViewController().sidebar().treeOutline()); },
                              std::chrono::seconds(60))) {
            state.SkipWithError("the first window's tree never showed");
            return;
        }
        // The split is saved, so that new tabs open with the sidebar shown.
        bench::spinUntil([] { return false; }, std::chrono::seconds(1));

        // The tabs share the first window's frame clock.
        GdkFrameClock* clock = gtk_widget_get_frame_clock(anchor->contentViewController().sidebar().view().gobj());
        // Checked as each frame is painted: whether that frame showed the rows looked for.
        std::function<bool()> painted;
        std::optional<bench::Clock::time_point> paintedAt;
        struct Watch {
            std::function<bool()>* shows;
            std::optional<bench::Clock::time_point>* at;
        } watch{&painted, &paintedAt};
        const gulong handler = g_signal_connect_after(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, Watch* w) {
                                                          if (!*w->at && *w->shows && (*w->shows)())
                                                              *w->at = bench::Clock::now();
                                                      }),
                                                      &watch);
        // A new tab with `snapshot`, until the first row of the outline it shows is painted.
        auto openTab = [&](const model::SidebarSnapshot& snapshot, bool tree) {
            const auto start = bench::Clock::now();
            auto tab = windows::PenvarroWindowController::initPlaceholder(snapshot, context);
            tab->joinAsTab(*anchor);
            tab->present();
            auto& pane = tab->contentViewController().sidebar();
            auto& outline = tree ? pane.treeOutline() : pane.rootOutline().outline();
            paintedAt.reset();
            painted = [&] { return firstRowShown(outline); };
            const bool shown = bench::spinUntil([&] { return paintedAt.has_value(); });
            painted = nullptr;
            const double ms = shown ? std::chrono::duration<double, std::milli>(*paintedAt - start).count() : -1.0;
            platform::runBlocking(tab->group()->closePage(tab->page()));
            bench::settle();
            return ms;
        };
        double withSnapshot = 0, without = 0;
        int runs = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const double plain = openTab(model::SidebarSnapshot::root(), false);
            state.ResumeTiming();
            const double restored = openTab(model::SidebarSnapshot{model::SidebarSnapshot::Tree{pin.id}}, true);
            if (plain < 0 || restored < 0) {
                state.SkipWithError("a new tab's sidebar never showed its rows");
                break;
            }
            without += plain;
            withSnapshot += restored;
            ++runs;
        }
        g_signal_handler_disconnect(clock, handler);
        state.counters["with_snapshot_ms"] = runs ? withSnapshot / runs : 0;
        state.counters["without_snapshot_ms"] = runs ? without / runs : 0;
        state.counters["ratio"] = without > 0 ? withSnapshot / without : 0;
        platform::runBlocking(anchor->group()->closePage(anchor->page()));
        bench::settle();
    }
}
BENCHMARK(BM_RestoreSnapshot)->Name("sidebar_view/RestoreSnapshot")->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace sidebarViewBench
