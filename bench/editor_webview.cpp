// Editor web views under a real display (run penvarro_bench under xvfb-run): a warm editor from
// the pool to a committed 1 MB document, and a new view to a page that reported ready. Uses the
// built editor page (<build>/TolvEditor/, or PENVARRO_RESOURCES).
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace editorWebviewBench {

using namespace penvarro::editor;

namespace {

using namespace penvarro::bench;

const std::string& oneMegabyteDocument() {
    static const std::string text = [] {
        std::string t;
        int i = 0;
        while (t.size() < (1u << 20)) {
            t += "## Section " + std::to_string(i) + "\n\nSome *emphasised* text with a [link](https://example.com/" +
                 std::to_string(i) + ") and `code`, ünïcødé and 😀.\n\n- item one\n- item two\n\n";
            ++i;
        }
        t.resize(1u << 20);
        return t;
    }();
    return text;
}

void BM_WarmAcquireToCommitted1MB(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    EditorPool pool;
    pool.refillDelay = std::chrono::milliseconds(300);
    pool.warmUp();
    std::uint64_t version = 0;
    for (auto _ : state) {
        // Untimed: a full pool whose editors have reported ready.
        if (!spinUntil([&] {
                return static_cast<long>(pool.warmEditors().size()) == EditorPool::targetSize &&
                       pool.warmEditors().front()->isEditorReady();
            })) {
            return state.SkipWithError("the editor page did not become ready");
        }
        const auto start = std::chrono::steady_clock::now();
        auto editor = pool.acquire();
        editor->beginContentLoad(++version);
        std::optional<bool> committed;
        editor->commitContentLoad(std::make_shared<const std::string>(oneMegabyteDocument()), "bench.md", version, {},
                                  [&](WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
        if (!spinUntil([&] { return committed.has_value(); }) || !*committed) {
            return state.SkipWithError("the commit failed");
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_WarmAcquireToCommitted1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ColdViewToReady(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    // One view first, so the measured ones share the running web context like the program's.
    auto first = EditorWebView::create();
    first->loadEditorPage();
    if (!spinUntil([&] { return first->isEditorReady(); })) {
        return state.SkipWithError("the editor page did not become ready");
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto view = EditorWebView::create();
        view->loadEditorPage();
        if (!spinUntil([&] { return view->isEditorReady(); })) {
            return state.SkipWithError("the editor page did not become ready");
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ColdViewToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

} // namespace editorWebviewBench
