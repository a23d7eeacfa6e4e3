// The native scroll container: one layout pass per scroll event (headless geometry plus the
// page call it may make), and a scripted scroll through a 5 MB Markdown document in a real
// window (run penvarro_bench under xvfb-run; skips without a display), reporting the longest
// main-loop stall, as wall-clock time and as main-thread CPU time (the wall-clock figure
// includes whatever a busy machine gives other processes; SCROLL_DEBUG=1 prints steps the page
// did not answer). GTK's frame rendering is part of it: compare GSK_RENDERER=cairo and gl.
#include "detail/NativeScrollEditorContainerView.h"
#include "detail/ScrollGeometry.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleScript.h"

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
#include <functional>
#include <optional>
#include <string>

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

bool displayReady() {
    static const bool ok = [] {
        if (!gtk_init_check()) return false;
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ok;
}

using Clock = std::chrono::steady_clock;

// Runs the main loop until `done` or the timeout; false on timeout. Each dispatch's length
// goes into `longest` when given.
// The main thread's CPU time in milliseconds.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The longest single main-loop dispatch: wall-clock (includes time the busy machine gave other
// processes) and main-thread CPU time.
struct Stalls {
    double wallMs = 0;
    double cpuMs = 0;
    long dispatches = 0;
    long over16msCpu = 0;
    void add(double wall, double cpu) {
        wallMs = std::max(wallMs, wall);
        cpuMs = std::max(cpuMs, cpu);
        ++dispatches;
        if (cpu > 16) ++over16msCpu;
    }
};

// Runs the main loop until `done` or the timeout; false on timeout. Each dispatch's length
// goes into `stalls` when given.
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds timeout, Stalls* stalls = nullptr) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        g_main_context_iteration(nullptr, FALSE);
        if (stalls) {
            stalls->add(std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                        threadCpuMs() - cpuStart);
        }
    }
    return true;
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
    container->followEditorEvents();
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
    view->commitContentLoad(fiveMegabyteDocument(), "bench.md", 1, {},
                            [&](editor::WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
    if (!spinUntil([&] { return committed.has_value(); }, std::chrono::seconds(120)) || !*committed) {
        return state.SkipWithError("the commit failed");
    }
    if (!spinUntil([&] { return container->contentHeight() > 100000; }, std::chrono::seconds(60))) {
        return state.SkipWithError("the page never reported the document's height");
    }

    Stalls stalls;
    int steps = 0;
    int unanswered = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto adjustment = container->verticalAdjustment();
        adjustment->set_value(0);
        spinUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10));
        // Top to bottom in 400 steps of several viewports each, as a fast fling would; each step
        // waits until the page has scrolled to the offset pushed for it.
        const double end = container->currentExtents().maxPosition;
        const double step = end / 400;
        for (double y = step; y < end + step / 2; y += step) {
            const auto moveStart = Clock::now();
            const double cpuStart = threadCpuMs();
            adjustment->set_value(std::min(y, end));
            stalls.add(std::chrono::duration<double, std::milli>(Clock::now() - moveStart).count(),
                       threadCpuMs() - cpuStart);
            const bool answered = spinUntil(
                [&] {
                    const auto frame = container->editorFrame();
                    const double position = container->nativePosition();
                    const double offset = frame.y - container->currentExtents().headerOffset;
                    const bool covers = frame.y <= position && frame.maxY() >= position + 1;
                    return covers && container->lastSyncedScrollTop() == offset && std::abs(pageReported - offset) <= 1;
                },
                std::chrono::seconds(2), &stalls);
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
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["unanswered_steps"] = unanswered;
    state.counters["longest_stall_ms"] = stalls.wallMs;
    state.counters["longest_stall_cpu_ms"] = stalls.cpuMs;
    state.counters["dispatches"] = static_cast<double>(stalls.dispatches);
    state.counters["dispatches_over_16ms_cpu"] = static_cast<double>(stalls.over16msCpu);
    state.counters["steps"] = steps;
    state.counters["content_height"] = container->contentHeight();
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
    view->commitContentLoad(fiveMegabyteDocument(), "bench.md", 1, {},
                            [&](editor::WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
    if (!spinUntil([&] { return committed.has_value(); }, std::chrono::seconds(120)) || !*committed) {
        return state.SkipWithError("the commit failed");
    }
    if (!spinUntil([&] { return reports->height > 100000; }, std::chrono::seconds(60))) {
        return state.SkipWithError("the page never reported the document's height");
    }
    Stalls stalls;
    int unanswered = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double end = reports->height - 800;
        const double step = end / 400;
        for (double y = step; y < end + step / 2; y += step) {
            const double target = std::round(std::min(y, end));
            view->bridge()->setNativeScrollPosition(target);
            // The page settles where it can (it corrects estimated line heights): any report
            // after the call counts.
            reports->scrollTop = -1;
            if (!spinUntil([&] { return reports->scrollTop >= 0; }, std::chrono::seconds(2), &stalls)) ++unanswered;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["longest_stall_ms"] = stalls.wallMs;
    state.counters["longest_stall_cpu_ms"] = stalls.cpuMs;
    state.counters["dispatches"] = static_cast<double>(stalls.dispatches);
    state.counters["dispatches_over_16ms_cpu"] = static_cast<double>(stalls.over16msCpu);
    state.counters["unanswered_steps"] = unanswered;
    gtk_window_set_child(window, nullptr);
    gtk_window_destroy(window);
}
BENCHMARK(BM_ScrollBaseline_PageOnly5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
