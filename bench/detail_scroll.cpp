// The native scroll container: one layout pass per scroll event (headless geometry plus the
// page call it may make), and a scripted scroll through a 5 MB Markdown document in a real
// window (run penvarro_bench under xvfb-run; skips without a display), reporting the longest
// main-loop stall, as wall-clock time and as main-thread CPU time (the wall-clock figure
// includes whatever a busy machine gives other processes; SCROLL_DEBUG=1 prints steps the page
// did not answer), with how much of that dispatch was GTK's frame (layout, paint), and the GTK
// frames and container layout passes per step. BM_ScrollBaseline_PageOnly5MB is the floor: the
// same page scrolled by itself in a window of the same size, measured the same way; run both in
// one invocation (--benchmark_filter='BM_Scroll.*') so they share the machine's load; the
// baseline's container_stall_ratio is then the container's longest stall over its own, and
// container_p99_ratio the same for the 99th percentile dispatch (steadier on a busy machine).
// Each step moves the page by many screens, so the page redraws its whole view every step and
// WebKit's cost per step grows with the web view's area: the container's web view is one
// viewport plus the overscan margin above and below (editor_height_ratio, its height over the
// viewport's), so container_stall_ratio_per_area (the ratio over that factor) is what the
// container adds beyond drawing the taller view.
#include "detail/NativeScrollEditorContainerView.h"
#include "detail/ScrollGeometry.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleScript.h"
#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace detailScrollBench {

using namespace penvarro;
using namespace penvarro::detail;

namespace {

// One scroll event's layout: the sizes, the editor and header placement and, when the offset
// moved, the page call that pushes it.
void BM_ScrollGeometry_LayoutPass(benchmark::State& state) {
    const double contentHeight = 2.5e6; // about a 5 MB Markdown document
    double y = 0;
    double lastSynced = -1;
    std::size_t calls = 0;
    const scroll::HeaderMeasurement measured{120, 760, 164.0};
    for (auto _ : state) {
        y += 37;
        if (y > contentHeight) y = 0;
        auto e = scroll::extents(900, 1200, scroll::headerOffset(true, 80), contentHeight);
        auto layout = scroll::layoutDocument(e, y);
        auto header = scroll::headerFrame(e.viewportWidth, 80, measured, 760.0);
        benchmark::DoNotOptimize(header);
        if (scroll::pushNeeded(lastSynced, layout.editorOffset)) {
            lastSynced = layout.editorOffset;
            auto call = editor::WebModuleScript::setNativeScrollPosition(layout.editorOffset);
            benchmark::DoNotOptimize(call);
            ++calls;
        }
    }
    state.counters["page_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_ScrollGeometry_LayoutPass)->Unit(benchmark::kMicrosecond);

using namespace penvarro::bench;

// The main thread's CPU time in milliseconds.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The main thread's page faults so far: on a virtual machine each first touch of fresh memory
// can cost tens of microseconds, and the software renderer touches a texture's worth per upload.
long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// GTK's frames on the window's frame clock: how many, and how long each one's layout (update
// and allocation) and paint (rendering and presenting the frame) phases take. Our handlers run
// after GTK's own for the same phase, so "layout" ends once the widgets are allocated and
// "paint" once the frame is rendered.
struct FrameMeter {
    long frames = 0;
    // Within the current main-loop dispatch.
    double layoutMs = 0;
    double paintMs = 0;
    Clock::time_point phaseStart;

    void attach(GtkWidget* widget) {
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        if (!clock) return;
        g_signal_connect(clock, "before-paint",
                         G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) { m->phaseStart = Clock::now(); }), this);
        g_signal_connect_after(clock, "layout", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) {
                                   m->layoutMs += msSince(m->phaseStart);
                                   m->phaseStart = Clock::now();
                               }),
                               this);
        g_signal_connect_after(clock, "paint", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) {
                                   m->paintMs += msSince(m->phaseStart);
                                   ++m->frames;
                               }),
                               this);
        clock_ = clock;
    }
    void detach() {
        if (clock_) g_signal_handlers_disconnect_by_data(clock_, this);
        clock_ = nullptr;
    }
    ~FrameMeter() { detach(); }

private:
    GdkFrameClock* clock_ = nullptr;
};

// The longest stall of BM_ScrollContainer_Scroll5MB in this invocation (it runs before the
// page-only baseline, which reports the ratio of the two); 0 when it did not run.
double containerLongestStallMs = 0;
// Its 99th percentile dispatch; 0 when it did not run.
double containerStallP99Ms = 0;
// The container's web view height over its viewport's in that run; 0 when it did not run.
double containerEditorHeightRatio = 0;

// The longest single main-loop dispatch (the time the loop does not answer input): wall-clock
// (includes whatever a busy machine gave other processes) and main-thread CPU time, and how much
// of the longest one was GTK's frame (its layout and its paint).
struct Stalls {
    double wallMs = 0;
    double cpuMs = 0;
    double longestLayoutMs = 0;
    double longestPaintMs = 0;
    long longestPageFaults = 0;
    long pageFaults = 0;
    long dispatches = 0;
    long over16msWall = 0;
    long over16msCpu = 0;
    // Every dispatch's wall-clock length, for a percentile less at the mercy of one bad moment
    // on a shared machine than the longest.
    std::vector<double> walls;
    void add(double wall, double cpu, const FrameMeter* frame, long faults) {
        walls.push_back(wall);
        if (wall > wallMs) {
            wallMs = wall;
            longestPageFaults = faults;
            longestLayoutMs = frame ? frame->layoutMs : 0;
            longestPaintMs = frame ? frame->paintMs : 0;
        }
        cpuMs = std::max(cpuMs, cpu);
        pageFaults += faults;
        ++dispatches;
        if (wall > 16) ++over16msWall;
        if (cpu > 16) ++over16msCpu;
    }
    // The length that `fraction` of the dispatches stay within; 0 without any.
    double percentileMs(double fraction) const {
        if (walls.empty()) return 0;
        std::vector<double> sorted = walls;
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
        return sorted[index];
    }
    void report(benchmark::State& state) const {
        state.counters["longest_stall_ms"] = wallMs;
        state.counters["stall_p99_ms"] = percentileMs(0.99);
        state.counters["longest_stall_cpu_ms"] = cpuMs;
        state.counters["longest_stall_frame_layout_ms"] = longestLayoutMs;
        state.counters["longest_stall_frame_paint_ms"] = longestPaintMs;
        state.counters["longest_stall_page_faults"] = static_cast<double>(longestPageFaults);
        state.counters["page_faults"] = static_cast<double>(pageFaults);
        state.counters["dispatches"] = static_cast<double>(dispatches);
        state.counters["dispatches_over_16ms"] = static_cast<double>(over16msWall);
        state.counters["dispatches_over_16ms_cpu"] = static_cast<double>(over16msCpu);
    }
};

// Runs the main loop until `done` or the timeout; false on timeout. Each dispatch's length
// goes into `stalls` when given.
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds timeout, Stalls* stalls = nullptr,
               FrameMeter* frame = nullptr) {
    installTimedPoll();
    const auto deadline = Clock::now() + timeout;
    // Wakes the blocked loop now and then to check the deadline.
    const guint heartbeat = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = true;
    while (!done()) {
        if (Clock::now() > deadline) {
            met = false;
            break;
        }
        if (frame) frame->layoutMs = frame->paintMs = 0;
        const double waitedBefore = pollWaitMs();
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        const long faultsStart = threadPageFaults();
        g_main_context_iteration(nullptr, TRUE);
        if (stalls) {
            stalls->add(msSince(start) - (pollWaitMs() - waitedBefore), threadCpuMs() - cpuStart, frame,
                        threadPageFaults() - faultsStart);
        }
    }
    g_source_remove(heartbeat);
    return met;
}

const std::string& fiveMegabyteDocument() {
    static const std::string text = [] {
        std::string t;
        int i = 0;
        while (t.size() < 5u * (1u << 20)) {
            t += "## Section " + std::to_string(i) + "\n\nSome *emphasised* text with a [link](https://example.com/" +
                 std::to_string(i) + ") and `code`.\n\n- item one\n- item two\n\n";
            ++i;
        }
        t.resize(5u * (1u << 20));
        return t;
    }();
    return text;
}

void BM_ScrollContainer_Scroll5MB(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    auto view = editor::EditorWebView::create();
    view->loadEditorPage();
    if (!spinUntil([&] { return view->isEditorReady(); }, std::chrono::seconds(60))) {
        return state.SkipWithError("the editor page did not become ready");
    }
    auto container = NativeScrollEditorContainerView::create(view);
    // The page's reports reach the container as the editor's host hands them on.
    struct Forwarder : editor::EditorEventListener {
        std::weak_ptr<NativeScrollEditorContainerView> container;
        void onContentHeightChanged(double height) override {
            if (auto c = container.lock()) c->handleContentHeightChanged(height);
        }
        void onScrollPositionChanged(double scrollTop) override {
            if (auto c = container.lock()) c->handleWebScrollPositionChanged(scrollTop);
        }
    };
    auto forwarder = std::make_shared<Forwarder>();
    forwarder->container = container;
    auto forwarding = view->subscribe(forwarder);
    // The page's own reports, to wait until it has scrolled to (and drawn) each pushed offset.
    struct PageScroll : editor::EditorEventListener {
        double reported = -1;
        void onScrollPositionChanged(double scrollTop) override { reported = scrollTop; }
    };
    auto pageScroll = std::make_shared<PageScroll>();
    auto subscription = view->subscribe(pageScroll);
    const double& pageReported = pageScroll->reported;
    auto* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1000, 800);
    gtk_window_set_child(window, container->widget().gobj());
    gtk_window_present(window);

    view->beginContentLoad(1);
    std::optional<bool> committed;
    view->commitContentLoad(std::make_shared<const std::string>(fiveMegabyteDocument()), "bench.md", 1, {},
                            [&](editor::WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
    if (!spinUntil([&] { return committed.has_value(); }, std::chrono::seconds(120)) || !*committed) {
        return state.SkipWithError("the commit failed");
    }
    if (!spinUntil([&] { return container->contentHeight() > 100000; }, std::chrono::seconds(60))) {
        return state.SkipWithError("the page never reported the document's height");
    }

    long layouts = 0;
    container->onScrollPositionChanged = [&](double) { ++layouts; };
    FrameMeter frames;
    frames.attach(GTK_WIDGET(window));
    Stalls stalls;
    int steps = 0;
    int unanswered = 0;
    long framesBefore = 0;
    long layoutsBefore = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto adjustment = container->verticalAdjustment();
        adjustment->set_value(0);
        spinUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10));
        framesBefore -= frames.frames;
        layoutsBefore -= layouts;
        // Top to bottom in 400 steps of several viewports each, as a fast fling would; each step
        // waits until the page has scrolled to the offset pushed for it.
        const double end = container->currentExtents().maxPosition;
        const double step = end / 400;
        for (double y = step; y < end + step / 2; y += step) {
            frames.layoutMs = frames.paintMs = 0;
            const auto moveStart = Clock::now();
            const double cpuStart = threadCpuMs();
            const long faultsStart = threadPageFaults();
            adjustment->set_value(std::min(y, end));
            stalls.add(msSince(moveStart), threadCpuMs() - cpuStart, &frames, threadPageFaults() - faultsStart);
            const bool answered = spinUntil(
                [&] {
                    const auto frame = container->editorFrame();
                    const double position = container->nativePosition();
                    const double offset = frame.y - container->currentExtents().headerOffset;
                    const bool covers = frame.y <= position && frame.maxY() >= position + 1;
                    return covers && container->lastSyncedScrollTop() == offset && std::abs(pageReported - offset) <= 1;
                },
                std::chrono::seconds(2), &stalls, &frames);
            if (!answered) {
                ++unanswered;
                if (std::getenv("SCROLL_DEBUG")) {
                    fprintf(stderr, "y %.0f frame %.0f..%.0f synced %.0f page %.0f\n", container->nativePosition(),
                            container->editorFrame().y, container->editorFrame().maxY(),
                            container->lastSyncedScrollTop(), pageReported);
                    if (unanswered > 5) return state.SkipWithError("debug");
                }
            }
            ++steps;
        }
        // The last step's frame.
        spinUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10), &stalls, &frames);
        framesBefore += frames.frames;
        layoutsBefore += layouts;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    frames.detach();
    stalls.report(state);
    containerLongestStallMs = stalls.wallMs;
    containerStallP99Ms = stalls.percentileMs(0.99);
    const double viewportHeight = container->currentExtents().viewportHeight;
    containerEditorHeightRatio = viewportHeight > 0 ? container->editorFrame().height / viewportHeight : 0;
    state.counters["editor_height_ratio"] = containerEditorHeightRatio;
    state.counters["unanswered_steps"] = unanswered;
    state.counters["steps"] = steps;
    // GTK frames and container layout passes per scroll step.
    state.counters["frames_per_step"] = steps ? static_cast<double>(framesBefore) / steps : 0;
    state.counters["layouts_per_step"] = steps ? static_cast<double>(layoutsBefore) / steps : 0;
    state.counters["content_height"] = container->contentHeight();
    container->onScrollPositionChanged = nullptr;
    gtk_window_set_child(window, nullptr);
    gtk_window_destroy(window);
}
BENCHMARK(BM_ScrollContainer_Scroll5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

namespace {

// The reference for the one above: the same page and document in a window of the same size
// without the container, scrolled by the same page call to the same places. What the two share
// (the page's drawing, GTK's frames) shows in both; the difference is the container's.
void BM_ScrollBaseline_PageOnly5MB(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    auto view = editor::EditorWebView::create();
    view->loadEditorPage();
    if (!spinUntil([&] { return view->isEditorReady(); }, std::chrono::seconds(60))) {
        return state.SkipWithError("the editor page did not become ready");
    }
    struct PageReports : editor::EditorEventListener {
        double scrollTop = -1;
        double height = 0;
        void onScrollPositionChanged(double top) override { scrollTop = top; }
        void onContentHeightChanged(double h) override { height = h; }
    };
    auto reports = std::make_shared<PageReports>();
    auto subscription = view->subscribe(reports);
    auto* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1000, 800);
    gtk_window_set_child(window, view->gtkWidget());
    gtk_window_present(window);

    view->beginContentLoad(1);
    std::optional<bool> committed;
    view->commitContentLoad(std::make_shared<const std::string>(fiveMegabyteDocument()), "bench.md", 1, {},
                            [&](editor::WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
    if (!spinUntil([&] { return committed.has_value(); }, std::chrono::seconds(120)) || !*committed) {
        return state.SkipWithError("the commit failed");
    }
    if (!spinUntil([&] { return reports->height > 100000; }, std::chrono::seconds(60))) {
        return state.SkipWithError("the page never reported the document's height");
    }
    FrameMeter frames;
    frames.attach(GTK_WIDGET(window));
    Stalls stalls;
    int steps = 0;
    int unanswered = 0;
    long framesInSteps = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        view->bridge()->setNativeScrollPosition(0);
        spinUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10));
        framesInSteps -= frames.frames;
        const double end = reports->height - 800;
        const double step = end / 400;
        for (double y = step; y < end + step / 2; y += step) {
            const double target = std::round(std::min(y, end));
            frames.layoutMs = frames.paintMs = 0;
            const auto callStart = Clock::now();
            const double cpuStart = threadCpuMs();
            const long faultsStart = threadPageFaults();
            view->bridge()->setNativeScrollPosition(target);
            stalls.add(msSince(callStart), threadCpuMs() - cpuStart, &frames, threadPageFaults() - faultsStart);
            // The page settles where it can (it corrects estimated line heights): any report
            // after the call counts.
            reports->scrollTop = -1;
            if (!spinUntil([&] { return reports->scrollTop >= 0; }, std::chrono::seconds(2), &stalls, &frames)) {
                ++unanswered;
            }
            ++steps;
        }
        spinUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10), &stalls, &frames);
        framesInSteps += frames.frames;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    frames.detach();
    stalls.report(state);
    // The container's longest stall against this one, when both ran in this invocation.
    if (containerLongestStallMs > 0 && stalls.wallMs > 0) {
        state.counters["container_stall_ratio"] = containerLongestStallMs / stalls.wallMs;
        const double p99 = stalls.percentileMs(0.99);
        if (containerStallP99Ms > 0 && p99 > 0) state.counters["container_p99_ratio"] = containerStallP99Ms / p99;
        if (containerEditorHeightRatio > 0) {
            state.counters["container_stall_ratio_per_area"] = containerLongestStallMs / stalls.wallMs /
                                                               containerEditorHeightRatio;
        }
    }
    state.counters["unanswered_steps"] = unanswered;
    state.counters["steps"] = steps;
    state.counters["frames_per_step"] = steps ? static_cast<double>(framesInSteps) / steps : 0;
    gtk_window_set_child(window, nullptr);
    gtk_window_destroy(window);
}
BENCHMARK(BM_ScrollBaseline_PageOnly5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

} // namespace detailScrollBench
