#pragma once
// Shared by the web view test files: one GTK initialisation for the whole binary and a
// resource folder holding the test page ("TolvEditor/" copied from the test tree).

#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "TestSupport.h"
#include "EditorWebViewTestAccess.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penvarro::test {

inline TempDir& webViewResourceDir() {
    static TempDir* dir = [] {
        gtk_init();
        auto* d = new TempDir();
        std::filesystem::copy(PENVARRO_TEST_PAGES_DIR, d->path(), std::filesystem::copy_options::recursive);
        // Something outside the page folder that no page request may reach.
        d->write("secret.txt", "secret");
        d->write("TolvEditor/mode.json", "{}");
        setenv("PENVARRO_RESOURCES", d->path().c_str(), 1);
        // A cold page on a busy machine can take longer than the program's few seconds to report
        // ready, and the reload that follows drops what a test queued. Tests of the ready timer
        // set their own.
        editor::EditorWebViewTestAccess::readyTimeout() = std::chrono::minutes(2);
        return d;
    }();
    return *dir;
}

inline std::filesystem::path pageFolder() {
    return webViewResourceDir().path() / "TolvEditor";
}

// How the next page loads behave ({"ready": "never"|"twice"}); nullopt restores the default.
inline void setPageMode(const std::optional<std::string>& json) {
    auto file = pageFolder() / "mode.json";
    std::ofstream(file, std::ios::trunc) << json.value_or("{}");
}

// A page mode for one scope; the default comes back when the scope ends, also after a failed
// ASSERT, so one failure cannot change how every later page of the binary behaves.
class ScopedPageMode {
public:
    explicit ScopedPageMode(const std::string& json) { setPageMode(json); }
    ~ScopedPageMode() { setPageMode(std::nullopt); }
    ScopedPageMode(const ScopedPageMode&) = delete;
    ScopedPageMode& operator=(const ScopedPageMode&) = delete;
};

// Waits for a bridge-style completion on the main loop. The wait is long because a loaded
// machine can take many seconds for a page's answer; it only bounds a page that never answers.
// The answer's slot outlives the wait, so an answer arriving after it gave up lands harmlessly.
template <class T, class Start>
editor::WebModuleBridge::Outcome<T> awaitOutcome(Start start,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    auto result = std::make_shared<std::optional<editor::WebModuleBridge::Outcome<T>>>();
    start([result](editor::WebModuleBridge::Outcome<T> o) { result->emplace(std::move(o)); });
    EXPECT_TRUE(runMainLoopUntil([&] { return result->has_value(); }, timeout)) << "no answer from the page";
    if (!*result) return platform::failure(editor::WebBridgeError{"test", -1, "timeout"});
    return std::move(**result);
}

// Runs `script` in the view's page and gives its answer (a page error fails the test).
inline editor::WebModuleScript::Answer js(editor::EditorWebView& view, const std::string& script,
                                          const nlohmann::json& args = nlohmann::json::object()) {
    auto outcome = awaitOutcome<editor::WebModuleScript::Answer>(
        [&](auto done) { view.bridge()->runModuleScript(script, args, done); });
    EXPECT_TRUE(outcome.hasValue()) << script << ": " << (outcome ? "" : outcome.error().message);
    return outcome ? *outcome : editor::WebModuleScript::Answer();
}

// A new editor whose page has reported ready.
inline std::shared_ptr<editor::EditorWebView> makeReadyEditor() {
    webViewResourceDir();
    auto view = editor::EditorWebView::create();
    view->loadEditorPage();
    EXPECT_TRUE(runMainLoopUntil([&] { return view->isEditorReady(); })) << "the test page never became ready";
    return view;
}

// A test's reactions to a view's events and answers to its questions, each optional: set the
// members, and keep the object (it subscribes on creation and becomes the view's delegate).
class ViewHooks final : public editor::EditorEventListener, public editor::EditorWebViewDelegate {
public:
    static std::shared_ptr<ViewHooks> on(editor::EditorWebView& view) {
        auto hooks = std::make_shared<ViewHooks>();
        hooks->subscription = view.subscribe(hooks);
        view.setDelegate(hooks);
        return hooks;
    }

    std::function<void(const platform::Utf16Text&)> contentChanged;
    std::function<void(bool)> focusChanged;
    std::function<void()> editorReady, webProcessCrash, contentDrift, chainBroken, readyTimeout, typingRefused;
    std::function<void()> diffModeEntered, diffModeExited;
    std::function<void(editor::CompareSessionKind)> compareSessionChanged;
    std::function<void(const editor::DiffIndicatorMarkers&)> diffIndicatorData;
    std::function<void(std::int64_t, std::int64_t, std::int64_t)> searchCounterChanged; // count, index, generation
    std::function<void(const std::vector<std::string>&, double, double)> urlsDropped;
    std::function<void(editor::EditorUndoDirection)> fileUndoRequested;
    std::function<void(editor::EditorModeState)> editorModeChanged;
    std::function<bool(unsigned, unsigned, unsigned)> keyEquivalent;
    std::function<std::optional<platform::FileURL>()> fileURL;
    std::function<void(WebKitContextMenu*)> appendFileActions;
    editor::EditorEventSubscription subscription;

    void onContentChanged(const model::EditorContentChange& c) override { call(contentChanged, c.text); }
    void onFocusChanged(bool f) override { call(focusChanged, f); }
    void onEditorReady() override { call(editorReady); }
    void onTypingRefused() override { call(typingRefused); }
    void onWebProcessCrash() override { call(webProcessCrash); }
    void onContentDrift() override { call(contentDrift); }
    void onChainBroken() override { call(chainBroken); }
    void onReadyTimeout() override { call(readyTimeout); }
    void onDiffModeEntered() override { call(diffModeEntered); }
    void onDiffModeExited() override { call(diffModeExited); }
    void onCompareSessionChanged(editor::CompareSessionKind k) override { call(compareSessionChanged, k); }
    void onDiffIndicatorData(const editor::DiffIndicatorMarkers& m) override { call(diffIndicatorData, m); }
    void onSearchCounterChanged(std::int64_t n, std::int64_t i, std::int64_t g) override {
        call(searchCounterChanged, n, i, g);
    }
    void onURLsDropped(const std::vector<std::string>& u, double x, double y, std::shared_ptr<void>) override {
        call(urlsDropped, u, x, y);
    }
    void onFileUndoRequested(editor::EditorUndoDirection d) override { call(fileUndoRequested, d); }
    void onEditorModeChanged(editor::EditorModeState s) override { call(editorModeChanged, s); }
    bool appKeyEquivalentHandler(unsigned k, unsigned c, unsigned m) override {
        return keyEquivalent && keyEquivalent(k, c, m);
    }
    std::optional<platform::FileURL> contextMenuFileURL() override { return fileURL ? fileURL() : std::nullopt; }
    void onAppendFileActions(WebKitContextMenu* menu) override { call(appendFileActions, menu); }
    bool acceptsURLDrops() override { return static_cast<bool>(urlsDropped); }

private:
    // A copy: a reaction may replace itself.
    template <class F, class... A>
    static void call(const F& f, const A&... a) {
        if (!f) return;
        auto copy = f;
        copy(a...);
    }
};

// Commands that record when they ran; the second can be made to fail in the page.
inline editor::EditorWebView::Command recordingCommand(std::weak_ptr<editor::EditorWebView> weak,
                                                       std::vector<std::string>& order, std::string name,
                                                       bool fail = false) {
    return [weak, &order, name, fail](editor::EditorWebView::CommandDone done) {
        auto view = weak.lock();
        if (!view) return done(std::nullopt);
        order.push_back(name);
        view->bridge()->runModuleScript(fail ? "throw new Error('command ' + n + ' failed')"
                                             : "window.__order = (window.__order || []).concat([n])",
                                        nlohmann::json{{"n", name}},
                                        [done](editor::WebModuleBridge::Outcome<editor::WebModuleScript::Answer> o) {
                                            if (o)
                                                done(std::nullopt);
                                            else
                                                done(o.error());
                                        });
    };
}

// Counts the view's page commits in `counter`; gives the signal handler's id.
inline int countCommits(editor::EditorWebView& view, int* counter) {
    return static_cast<int>(g_signal_connect(view.webView(), "load-changed",
                                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                                 if (event == WEBKIT_LOAD_COMMITTED) ++*static_cast<int*>(data);
                                             }),
                                             counter));
}

// The calls the test page recorded, by name.
inline std::vector<nlohmann::json> pageCalls(editor::EditorWebView& view, const std::string& name) {
    std::vector<nlohmann::json> out;
    auto all = js(view, "return window.__calls");
    if (!all || !all->is_array()) return out;
    for (const auto& c : *all) {
        if (c.value("name", "") == name) out.push_back(c.value("args", nlohmann::json()));
    }
    return out;
}

// The build root holding the built editor page (<build>/TolvEditor, target
// penvarro_editor_page): the first folder above this test with a CMakeCache.txt, when the page
// has been built there.
inline std::optional<std::filesystem::path> builtPageRoot() {
    std::error_code ec;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    for (; !ec && !dir.empty() && dir != dir.parent_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt", ec)) {
            auto page = dir / "TolvEditor";
            if (std::filesystem::exists(page / "index.html", ec) && std::filesystem::exists(page / "editor.js", ec)) {
                return dir;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

inline void clearPageCalls(editor::EditorWebView& view) {
    js(view, "window.__calls.length = 0");
}

} // namespace penvarro::test
