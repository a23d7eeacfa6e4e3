// Editor bridge: applying the page's change sets to a large document, and dispatching messages.
//
//   editor_bridge/SingleCharChangeSet10MB/random|typing: one-character change sets through the whole
//     message path (JSON body text -> dispatch -> decode -> gate -> apply -> onContentChanged), with
//     per-set median and 99th percentile as counters.
//   editor_bridge/ThousandEditChangeSet10MB: one change set of 1,000 replacements spread over the text.
//   editor_bridge/DispatchSmallMessages: 100,000 small notifications per iteration, as body text.

#include "editor/EditorMessageHandler.h"
#include "editor/EditorModuleCore.h"
#include "editor/EditorModuleDiff.h"
#include "editor/EditorModuleSearch.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace editorBridgeBench {

using namespace penvarro::editor;

namespace {

// View hands this to the handler as the expected token and bodyText puts it into every body, so
// the two always agree.
constexpr const char* kToken = "bench-token";

// One editor without a web view: the three modules, the handler that routes messages to them, and
// a counting listener. The order of the fields matters. The handler is built from the modules
// above it, and subscription, being last, is destroyed first, while listener and core still exist.
struct View {
    std::shared_ptr<EditorModuleCore> core = std::make_shared<EditorModuleCore>();
    std::shared_ptr<EditorModuleDiff> diff = std::make_shared<EditorModuleDiff>();
    std::shared_ptr<EditorModuleSearch> search = std::make_shared<EditorModuleSearch>();
    EditorMessageHandler handler{NativeModuleRegistry({core, diff, search})};
    std::int64_t contentChanges = 0;

    // Counts content changes; hears scroll positions and does nothing with them.
    struct Listener : EditorEventListener {
        explicit Listener(View& v) : view(v) {}
        void onContentChanged(const penvarro::model::EditorContentChange&) override { ++view.contentChanges; }
        void onScrollPositionChanged(double) override {}
        View& view;
    };
    // The listener keeps a reference to this View, so a View has to stay where it was made. A copy
    // or a move would leave the listener counting in the old object.
    std::shared_ptr<Listener> listener = std::make_shared<Listener>(*this);
    EditorEventSubscription subscription;

    View() {
        handler.setExpectedToken(kToken);
        subscription = core->events.subscribe(listener);
    }
};

// About 10 MB of Markdown-like text with some non-ASCII characters.
std::string tenMegabytes() {
    // One line is 74 bytes but only 70 characters, since é takes two bytes and the emoji four. The
    // benchmarks therefore take their offsets from the core's own length() and not from the size
    // of this string.
    std::string line = "## Heading with caf\xC3\xA9 and an emoji \xF0\x9F\x98\x80 then plain words to fill the line\n";
    std::string text;
    // The loop stops at the first whole line past 10,000,000 bytes: 135,136 lines, 10,000,064
    // bytes. That stays below the reserve, so the text is never moved while it grows.
    text.reserve(10'500'000);
    while (text.size() < 10'000'000) text += line;
    return text;
}

// `parameters` is JSON already turned into text. It goes in as a string value, so dump() escapes
// it a second time and the body holds JSON within JSON, not a nested object.
std::string bodyText(const std::string& method, const std::string& parameters) {
    nlohmann::json body = {
        {"moduleName", "core"}, {"methodName", method}, {"parameters", parameters}, {"token", kToken}};
    return body.dump();
}

// Sorts the caller's samples in place and picks by index, without interpolation. With 10,000
// samples the median is index 5,000 and the 99th percentile index 9,900; with 200 they are 100 and
// 198. The integer division keeps the index below the size for any list that is not empty.
void reportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}

void singleCharChangeSets(benchmark::State& state, bool typing) {
    View view;
    view.core->setCurrentContent(tenMegabytes());
    // Opens the epoch that every message below names. Their seq starts at 0 and goes up by one for
    // each set.
    view.core->beginSyncEpoch(1);
    // The fixed seed gives the same positions in every run, so runs can be compared.
    std::mt19937_64 random(42);
    std::int64_t seq = 0;
    // A local copy of the length, raised by one after each set, so that newLength can be stated
    // without asking the core.
    std::int64_t length = view.core->currentContent().length();
    std::int64_t cursor = length / 2;
    std::vector<double> micros;
    // As many as the registered iterations, so adding a sample does not reallocate.
    micros.reserve(10'000);
    BridgeReplyHandler ignore = [](const BridgeReply&) {};
    for (auto _ : state) {
        state.PauseTiming();
        // Typing moves one place on with each inserted character, starting from the middle. The
        // random case gives 0 to length - 1, so it never appends at the very end.
        std::int64_t at = typing ? cursor++ : static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(length));
        // An insertion has from equal to to. With a length of 500 and at 250, the set puts one x
        // before offset 250 and announces 501.
        nlohmann::json parameters = {{"epoch", 1},
                                     {"seq", seq++},
                                     {"newLength", length + 1},
                                     {"changes", nlohmann::json::array({{{"from", at}, {"to", at}, {"insert", "x"}}})}};
        std::string body = bodyText("notifyContentChanged", parameters.dump());
        state.ResumeTiming();
        // These two clock readings enclose the handler call alone. The benchmark's own time also
        // takes in the clock calls and the stored sample.
        auto start = std::chrono::steady_clock::now();
        view.handler.didReceiveMessage(std::string_view(body), ignore);
        auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        ++length;
    }
    // Replies are ignored in the loop, so a refused set shows up only here: the core must have
    // grown by exactly one per iteration and its chain must be unbroken.
    if (view.core->currentContent().length() != length || !view.core->isChainContinuous()) {
        state.SkipWithError("change sets were not all applied");
    }
    reportPercentiles(state, micros);
}

void BM_SingleCharChangeSet10MB_random(benchmark::State& state) {
    singleCharChangeSets(state, false);
}
void BM_SingleCharChangeSet10MB_typing(benchmark::State& state) {
    singleCharChangeSets(state, true);
}

void BM_ThousandEditChangeSet10MB(benchmark::State& state) {
    View view;
    view.core->setCurrentContent(tenMegabytes());
    view.core->beginSyncEpoch(1);
    std::int64_t length = view.core->currentContent().length();
    // 1,000 one-unit replacements in ascending order, as the page reports a multi-cursor edit; the
    // length stays the same, so the one set can be sent again and again.
    nlohmann::json changes = nlohmann::json::array();
    // Integer division gives the stride. For a length of 9,600,000 it is 9,600, so the edits start
    // at 7, 9,607 and so on up to 9,590,407, none overlapping and the last well inside the text.
    for (std::int64_t i = 0; i < 1000; ++i) {
        std::int64_t at = (length / 1000) * i + 7;
        changes.push_back({{"from", at}, {"to", at + 1}, {"insert", "y"}});
    }
    std::int64_t seq = 0;
    std::vector<double> micros;
    BridgeReplyHandler ignore = [](const BridgeReply&) {};
    for (auto _ : state) {
        state.PauseTiming();
        // Only seq differs from one message to the next. From the second set on, each edit
        // replaces a y with a y, so the text no longer changes though the whole set is still sent.
        nlohmann::json parameters = {{"epoch", 1}, {"seq", seq++}, {"newLength", length}, {"changes", changes}};
        std::string body = bodyText("notifyContentChanged", parameters.dump());
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        view.handler.didReceiveMessage(std::string_view(body), ignore);
        auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    // The length is the same whether or not the sets were applied, so only the chain can tell.
    if (!view.core->isChainContinuous()) state.SkipWithError("change sets were refused");
    reportPercentiles(state, micros);
}

void BM_DispatchSmallMessages(benchmark::State& state) {
    View view;
    std::vector<std::string> bodies;
    // The bodies are built ahead so that the loop times dispatch and not JSON writing. The scroll
    // positions run from 0 to 1732.5, and each body is sent 1,000 times per iteration.
    for (int i = 0; i < 100; ++i) {
        bodies.push_back(bodyText("notifyScrollPositionChanged", "{\"scrollTop\":" + std::to_string(i * 17.5) + "}"));
    }
    std::int64_t failures = 0;
    // Adds 1 for a reply with an error text and 0 otherwise; a single failure marks the whole
    // benchmark as failed.
    BridgeReplyHandler check = [&](const BridgeReply& reply) { failures += reply.errorText.has_value(); };
    for (auto _ : state) {
        for (int i = 0; i < 100'000; ++i) view.handler.didReceiveMessage(std::string_view(bodies[i % 100]), check);
    }
    if (failures) state.SkipWithError("messages failed");
    state.SetItemsProcessed(state.iterations() * 100'000);
}

} // namespace

BENCHMARK(BM_SingleCharChangeSet10MB_random)
    ->Name("editor_bridge/SingleCharChangeSet10MB/random")
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SingleCharChangeSet10MB_typing)
    ->Name("editor_bridge/SingleCharChangeSet10MB/typing")
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);
// With 200 samples the 99th percentile is the second highest one.
BENCHMARK(BM_ThousandEditChangeSet10MB)
    ->Name("editor_bridge/ThousandEditChangeSet10MB")
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DispatchSmallMessages)->Name("editor_bridge/DispatchSmallMessages")->Unit(benchmark::kMillisecond);

} // namespace editorBridgeBench
