// Editor web views under a real display (run penvarro_bench under xvfb-run): a warm editor from
// the pool to a committed 1 MB document, a new view to a page that reported ready, and the
// page's posts to the program, each answered before the next goes. Uses the built editor page
// (<build>/TolvEditor/, or PENVARRO_RESOURCES).
#include "editor/EditorMessageHandler.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "EditorWebViewTestAccess.h"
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

// A Markdown document of `megabytes` MiB: sections with emphasis, links, code and lists.
std::string markdownDocument(std::size_t megabytes) {
    std::string t;
    int i = 0;
    while (t.size() < (megabytes << 20)) {
        t += "## Section " + std::to_string(i) + "\n\nSome *emphasised* text with a [link](https://example.com/" +
             std::to_string(i) + ") and `code`, ünïcødé and 😀.\n\n- item one\n- item two\n\n";
        ++i;
    }
    t.resize(megabytes << 20);
    return t;
}

// A warm editor from the pool to a committed document of `megabytes` MiB, all of it in the page
// (a large one goes in parts after the commit).
void warmAcquireToCommitted(benchmark::State& state, std::size_t megabytes) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto document = std::make_shared<const std::string>(markdownDocument(megabytes));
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
        editor->commitContentLoad(document, "bench.md", version, {},
                                  [&](WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
        if (!spinUntil([&] { return committed.has_value(); }) || !*committed) {
            return state.SkipWithError("the commit failed");
        }
        if (!spinUntil([&] { return !editor->isReceivingParts(); })) {
            return state.SkipWithError("the document's parts did not all arrive");
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_WarmAcquireToCommitted1MB(benchmark::State& state) {
    warmAcquireToCommitted(state, 1);
}
BENCHMARK(BM_WarmAcquireToCommitted1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WarmAcquireToCommitted5MB(benchmark::State& state) {
    warmAcquireToCommitted(state, 5);
}
BENCHMARK(BM_WarmAcquireToCommitted5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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

// One post of the page to the program and its answer, as a keystroke's change set makes one: the
// page posts a report of state.range(0) characters 200 times, each once the one before was
// answered, and times them itself; an iteration is one post.
void BM_PagePostAnswered(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    auto view = EditorWebView::create();
    view->loadEditorPage();
    if (!spinUntil([&] { return view->isEditorReady(); })) {
        return state.SkipWithError("the editor page did not become ready");
    }
    const std::string token = internals(view).messageHandler().expectedToken();
    constexpr int posts = 200;
    const std::string script =
        "const handler = window.webkit.messageHandlers.bridge;"
        "const parameters = JSON.stringify({markdown: 'x'.repeat(size)});"
        "const start = performance.now();"
        "for (let i = 0; i < posts; ++i)"
        "  await handler.postMessage({moduleName: 'core', methodName: 'notifyContentCopy', parameters, token});"
        "return (performance.now() - start) / posts;";
    const nlohmann::json arguments{{"size", state.range(0)}, {"posts", posts}, {"token", token}};
    for (auto _ : state) {
        std::optional<WebModuleBridge::Outcome<WebModuleScript::Answer>> answer;
        view->bridge()->runModuleScript(script, arguments, [&](auto outcome) { answer.emplace(std::move(outcome)); });
        if (!spinUntil([&] { return answer.has_value(); }) || !*answer || !**answer || !(***answer).is_number()) {
            return state.SkipWithError("the page's posts were not answered");
        }
        state.SetIterationTime((***answer).get<double>() / 1000);
    }
}
BENCHMARK(BM_PagePostAnswered)->Arg(16)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

} // namespace

} // namespace editorWebviewBench
