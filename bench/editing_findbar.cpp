// The find bar typed into against the real editor page (run penvarro_bench under xvfb-run;
// skips without a display). editing_findbar/TypeBurst types 30 characters into the bar's search
// field within a second, 30 ms apart, with a 1 ms heartbeat on the main loop, and reports the
// longest main-thread stretch and how many queries reached the page (the bar sends one per
// 0.1 s pause). editing_findbar/TypeBurstEditorOnly types the same keys into the editor page
// itself in the same way: the floor of the same window. Run both in one invocation
// (--benchmark_filter=editing_findbar/) so they share the machine's load.
#include "editing/EditorWebViewFindEditing.h"
#include "editing/FindBarHostView.h"
#include "editing/FindBarState.h"
#include "editor/EditorEvents.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace editingFindbarBench {

using namespace penvarro;

namespace {

using bench::Clock;
using bench::displayReady;
using bench::msSince;

// Runs the main loop until `done` or the timeout; the longest single dispatch goes into
// `longest` when given.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout, double* longest = nullptr) {
    // The loop polls without blocking and sleeps 200 µs when nothing was ready, so idle time does
    // not enter `longest`; only iterations that dispatched something count. `done` is tested
    // before the deadline, so a condition met by the last dispatch still returns true even if the
    // time has just run out.
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        const auto start = Clock::now();
        const bool dispatched = g_main_context_iteration(nullptr, FALSE);
        if (longest && dispatched) *longest = std::max(*longest, msSince(start));
        if (!dispatched) g_usleep(200);
    }
    return true;
}

// Each line is 46 characters plus the digits of its number, so the 2,000 lines come to 98,890
// bytes. All of them contain "word or two, and another phr", so a query cut off anywhere within
// that phrase still matches on every line and gives the page real work.
std::string documentText() {
    std::string t;
    for (int i = 0; i < 2000; ++i) t += "Line " + std::to_string(i) + " with a word or two, and another phrase.\n";
    return t;
}

// Counts the queries that reach the page.
class CountingFindEditing : public editing::FindEditing {
public:
    explicit CountingFindEditing(std::shared_ptr<editing::FindEditing> inner) : inner_(std::move(inner)) {}
    int queries = 0;
    // This call and the ones after updateSearchQuery pass straight through, so the wrapper adds
    // nothing to them but one virtual call.
    platform::Task<void> setSearchState(bool enabled) override { return inner_->setSearchState(enabled); }
    platform::Task<void> updateSearchQuery(std::string search, bool caseSensitive, bool regexp, bool wholeWord,
                                           std::optional<std::string> replace, std::int64_t generation) override {
        // Counted when the call is made, before the returned task has finished, so a query still
        // under way is included.
        ++queries;
        return inner_->updateSearchQuery(std::move(search), caseSensitive, regexp, wholeWord, std::move(replace),
                                         generation);
    }
    platform::Task<void> findNext() override { return inner_->findNext(); }
    platform::Task<void> findPrevious() override { return inner_->findPrevious(); }
    platform::Task<void> replaceNext() override { return inner_->replaceNext(); }
    platform::Task<void> replaceAll() override { return inner_->replaceAll(); }
    platform::Task<void> focusEditor() override { return inner_->focusEditor(); }
    platform::Task<SelectionRange> getSelectionRange() override { return inner_->getSelectionRange(); }
    platform::Task<std::string> getEditorText() override { return inner_->getEditorText(); }

private:
    std::shared_ptr<editing::FindEditing> inner_;
};

struct Counter : editor::EditorEventListener {
    // -1 means that no counter event has arrived yet. A search without matches reports 0, which is
    // why the benchmark tests for `>= 0` and not for a positive count.
    std::int64_t count = -1;
    void onSearchCounterChanged(std::int64_t c, std::int64_t, std::int64_t) override { count = c; }
};

// A window with the bar above a ready editor holding the document.
struct Setup {
    std::shared_ptr<editor::EditorWebView> view;
    std::shared_ptr<editing::FindBarState> state;
    std::shared_ptr<CountingFindEditing> page;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    // Declared after `view` and `counter`, so it is destroyed before both of them.
    std::optional<editor::EditorEventSubscription> subscription;
    editing::FindText findText;
    Gtk::Window* window = nullptr;
    editing::FindBarHostView* host = nullptr;
    // The find mode behind the host's ports: the host reads and writes it through the lambdas in
    // make(), which capture `this`. A Setup must therefore stay where it was built and not be
    // copied or moved.
    editing::FindMode mode = editing::FindMode::hidden;

    // Returns false when the page is not ready within 60 s, or when the document's load fails or
    // takes longer than that. After an early failure `window` is still null, which the destructor
    // allows for.
    bool make() {
        view = editor::EditorWebView::create();
        view->loadEditorPage();
        if (!spinUntil([&] { return view->isEditorReady(); }, std::chrono::seconds(60))) return false;
        editing::FindBarState::Options options;
        options.findText = &findText;
        state = editing::FindBarState::create(options);
        page = std::make_shared<CountingFindEditing>(std::make_shared<editing::EditorWebViewFindEditing>(view));
        // The provider holds its own shared pointer to the counting wrapper, so queries from the
        // bar pass through the same object whose `queries` the benchmark reads.
        state->bridgeProvider = [p = page] { return p; };
        subscription.emplace(view->subscribe(counter));
        editing::FindBarHostView::ModePorts ports;
        ports.findMode = [this] { return mode; };
        ports.setFindMode = [this](editing::FindMode m) { mode = m; };
        host = Gtk::make_managed<editing::FindBarHostView>(state, std::move(ports));
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        column->append(*host);
        view->widget()->set_vexpand(true);
        column->append(*view->widget());
        window = new Gtk::Window();
        window->set_default_size(1000, 800);
        window->set_child(*column);
        window->present();
        // The load is begun and committed under the same number, 1.
        view->beginContentLoad(1);
        // Empty until the page answers, then whether the load succeeded; the two are kept apart so
        // that a refusal ends the wait at once instead of running into the timeout.
        std::optional<bool> committed;
        view->commitContentLoad(std::make_shared<const std::string>(documentText()), "bench.md", 1, {},
                                [&](editor::WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
        return spinUntil([&] { return committed.has_value(); }, std::chrono::seconds(60)) && *committed;
    }
    ~Setup() {
        if (window) {
            // The editor's widget is taken out of the column first, so that tearing down the
            // window does not reach a widget that `view` still refers to. The cast relies on
            // make() having put it into a Gtk::Box.
            if (auto* parent = view->widget()->get_parent()) static_cast<Gtk::Box*>(parent)->remove(*view->widget());
            window->destroy();
            // The window was made with plain `new`, so it is deleted here; the column and the host
            // are managed widgets and go with it. This runs before the members are destroyed, so
            // `mode` outlives the host's ports.
            delete window;
        }
    }
};

// Types 30 characters 30 ms apart, each through `typeOne`, with a 1 ms heartbeat; the longest
// dispatch meanwhile and until `settled` holds.
double typeBurst(const std::function<void(int)>& typeOne, const std::function<bool()>& settled) {
    // The source would keep firing in later benchmarks, so its id is kept and the source removed
    // once the burst has settled.
    const guint heartbeat = g_timeout_add(
        1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    double longest = 0;
    for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        typeOne(i);
        // typeOne runs outside the main loop, where spinUntil can't see it, so its own time is
        // measured here as a main-thread stretch.
        longest = std::max(longest, msSince(start));
        // The 30 ms run from the start of the keystroke, not from its end: if typeOne takes 4 ms,
        // about 26 ms of main loop follow. The pace slips only when the typing or a dispatch
        // overruns the 30 ms.
        spinUntil([&] { return msSince(start) >= 30; }, std::chrono::seconds(5), &longest);
    }
    // Work that the last keystrokes set off arrives after the typing has ended, so the wait for it
    // counts towards `longest` too.
    spinUntil(settled, std::chrono::seconds(30), &longest);
    g_source_remove(heartbeat);
    return longest;
}

const std::string kTyped = "word or two, and another phr ";

void BM_TypeBurst(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    Setup setup;
    if (!setup.make()) return state.SkipWithError("the editor page did not become ready");
    // The mode is set in three places: the variable behind the ports, the bar's state and the
    // host's view.
    setup.mode = editing::FindMode::find;
    setup.state->followFindMode(editing::FindMode::find);
    setup.host->setMode(editing::FindMode::find);
    double longest = 0;
    int queries = 0;
    for (auto _ : state) {
        // Clearing the field may itself set off a query. It is waited out before `queries` goes
        // back to zero, so that only queries from the typing are counted.
        setup.host->bar().searchField().set_text("");
        spinUntil([&] { return !setup.state->hasPendingQuery(); }, std::chrono::seconds(5));
        setup.page->queries = 0;
        const auto start = Clock::now();
        std::string typed;
        longest = std::max(longest, typeBurst(
                                        [&](int i) {
                                            typed += kTyped[static_cast<std::size_t>(i)];
                                            // The whole text so far replaces the field's content
                                            // each time: "w", then "wo", then "wor".
                                            setup.host->bar().searchField().set_text(typed);
                                        },
                                        [&] { return !setup.state->hasPendingQuery() && setup.counter->count >= 0; }));
        // Holds the last iteration's number of queries, whereas `longest` is the worst over all
        // iterations.
        queries = setup.page->queries;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["longest_stretch_ms"] = longest;
    state.counters["queries_sent"] = queries;
}
// With manual time only the value given to SetIterationTime counts, so clearing the field is left
// out. The keystrokes alone take 30 × 30 ms, so an iteration lasts at least 0.9 s; hence the small
// fixed number of them.
BENCHMARK(BM_TypeBurst)
    ->Name("editing_findbar/TypeBurst")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_TypeBurstEditorOnly(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    Setup setup;
    if (!setup.make()) return state.SkipWithError("the editor page did not become ready");
    double longest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        int answered = 0;
        longest = std::max(longest, typeBurst(
                                        [&](int i) {
                                            // Each keystroke is one insertText call to the page.
                                            // The callback ignores the result and counts the
                                            // reply, so the burst has settled when there are as
                                            // many replies as calls.
                                            setup.view->bridge()->insertText(
                                                std::string(1, kTyped[static_cast<std::size_t>(i)]), std::nullopt,
                                                std::nullopt, [&](auto) { ++answered; });
                                        },
                                        [&] { return answered == 30; }));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["longest_stretch_ms"] = longest;
}
// Timed in the same way as TypeBurst, so that the two results can be compared directly.
BENCHMARK(BM_TypeBurstEditorOnly)
    ->Name("editing_findbar/TypeBurstEditorOnly")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

} // namespace editingFindbarBench
