// The native scroll container: one layout pass per scroll event (headless geometry plus the
// page call it may make), and a scripted scroll through a 5 MB Markdown document in a real
// window (run penvarro_bench under xvfb-run; skips without a display), reporting the longest
// main-loop stall.
#include "detail/NativeScrollEditorContainerView.h"
#include "detail/ScrollGeometry.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleScript.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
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
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds timeout, double* longestMs = nullptr) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        const auto start = Clock::now();
        g_main_context_iteration(nullptr, FALSE);
        if (longestMs) {
            *longestMs = std::max(*longestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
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
    std::weak_ptr<NativeScrollEditorContainerView> weak = container;
    view->onContentHeightChanged = [weak](double h) {
        if (auto c = weak.lock()) c->handleContentHeightChanged(h);
    };
    view->onScrollPositionChanged = [weak](double top) {
        if (auto c = weak.lock()) c->handleWebScrollPositionChanged(top);
    };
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

    double longestStallMs = 0;
    int steps = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto adjustment = container->verticalAdjustment();
        adjustment->set_value(0);
        spinUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10));
        // Top to bottom in viewport-sized steps, each followed by its layout and push.
        const double end = container->currentExtents().maxPosition;
        const double step = container->currentExtents().viewportHeight;
        for (double y = step; y < end + step; y += step) {
            const auto moveStart = Clock::now();
            adjustment->set_value(std::min(y, end));
            longestStallMs =
                std::max(longestStallMs, std::chrono::duration<double, std::milli>(Clock::now() - moveStart).count());
            const double target = container->nativePosition();
            spinUntil(
                [&] {
                    return std::abs(container->editorFrame().y - container->currentExtents().headerOffset -
                                    container->lastSyncedScrollTop()) < 1 &&
                           container->editorFrame().y <= target && container->editorFrame().maxY() >= target;
                },
                std::chrono::seconds(10), &longestStallMs);
            ++steps;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["steps"] = steps;
    state.counters["content_height"] = container->contentHeight();
    view->onContentHeightChanged = nullptr;
    view->onScrollPositionChanged = nullptr;
    gtk_window_set_child(window, nullptr);
    gtk_window_destroy(window);
}
BENCHMARK(BM_ScrollContainer_Scroll5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
