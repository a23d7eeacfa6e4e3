#include "WebViewTestSupport.h"

#include "platform/Log.h"
#include "EditorWebViewTestAccess.h"

#include <webkit/webkit.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace editorWebViewLifeTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

TEST(EditorWebViewReadiness, QueuedCommandsRunOnceInOrderAfterReady) {
    webViewResourceDir();
    ScopedPageMode pageMode(R"({"ready": "twice"})");
    auto view = EditorWebView::create();
    std::vector<std::string> order;
    int readyCalls = 0;
    auto hooks = ViewHooks::on(*view);
    hooks->editorReady = [&] {
        ++readyCalls;
        order.push_back("ready");
    };
    platform::LogCapture capture;
    view->whenReady(recordingCommand(view, order, "first"));
    view->whenReady(recordingCommand(view, order, "second", true));
    view->whenReady(recordingCommand(view, order, "third"));
    EXPECT_EQ(internals(view).pendingCommandCount(), 3u);
    view->loadEditorPage();
    // Commands handed over before the load are dropped by it.
    EXPECT_EQ(internals(view).pendingCommandCount(), 0u);
    view->whenReady(recordingCommand(view, order, "first"));
    view->whenReady(recordingCommand(view, order, "second", true));
    view->whenReady(recordingCommand(view, order, "third"));
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() >= 4; }));
    runMainLoopFor(300ms); // a second ready report must change nothing
    setPageMode(std::nullopt);

    EXPECT_EQ(order, (std::vector<std::string>{"ready", "first", "second", "third"}));
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(js(*view, "return window.__order"), json::array({"first", "third"}));
    int failures = 0;
    for (const auto& line : capture.lines("EditorWebView")) {
        if (line.message.rfind("Pending command failed: ", 0) == 0) {
            ++failures;
            EXPECT_NE(line.message.find("command second failed"), std::string::npos);
        }
    }
    EXPECT_EQ(failures, 1);
    // Ready now: a command runs on a later turn, not inside the call.
    bool ran = false;
    view->whenReady([&](EditorWebView::CommandDone done) {
        ran = true;
        done(WebBridgeError{"x", 1, "late failure"});
    });
    EXPECT_FALSE(ran);
    ASSERT_TRUE(runMainLoopUntil([&] { return ran; }));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "whenReady command failed: late failure"));
}

TEST(EditorWebViewReadiness, NoReadyReportReloadsOnceThenGivesUp) {
    webViewResourceDir();
    ScopedPageMode pageMode(R"({"ready": "never"})");
    // Long enough for a reloaded page to commit on a loaded machine before the second timer.
    ScopedOverride readyTimeout(EditorWebViewTestAccess::readyTimeout(), std::chrono::milliseconds(2000ms));
    // A page that has stopped loading without a ready report counts as stalled at once here.
    ScopedOverride stallTimeout(EditorWebViewTestAccess::stallTimeout(), std::chrono::milliseconds(0ms));
    auto view = EditorWebView::create();
    int commits = 0;
    countCommits(*view, &commits);
    int timeouts = 0;
    auto hooks = ViewHooks::on(*view);
    hooks->readyTimeout = [&] { ++timeouts; };
    platform::LogCapture capture;
    view->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return timeouts > 0; }, 20s));
    EXPECT_EQ(view->reloadCount(), 1);
    // No third request: a new load would clear the give-up. (On a busy machine the reloaded
    // page may not even have committed yet, so the commits only have an upper bound.)
    runMainLoopFor(2500ms);

    EXPECT_EQ(timeouts, 1);
    EXPECT_LE(commits, 2);
    EXPECT_EQ(view->reloadCount(), 1);
    EXPECT_TRUE(view->hasGivenUpWaitingForReady());
    EXPECT_FALSE(view->isEditorReady());
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Editor not ready after 5s, retrying (1/1)"));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Editor not ready after 1 retry, giving up"));

    // A fresh retry brings the page back once it reports ready.
    setPageMode(std::nullopt);
    view->reloadEditor();
    ASSERT_TRUE(runMainLoopUntil([&] { return view->isEditorReady(); }));
    EXPECT_EQ(view->reloadCount(), 0);
    EXPECT_FALSE(view->hasGivenUpWaitingForReady());
}

TEST(EditorWebViewReadiness, ALateReadyReportAfterTheReloadStopsTheGiveUp) {
    webViewResourceDir();
    ScopedPageMode pageMode(R"({"ready": "never"})");
    // The first page's timer is short; the reloaded page's is set when the reload starts, and
    // is long, so that its ready report comes before it however busy the machine.
    ScopedOverride readyTimeout(EditorWebViewTestAccess::readyTimeout(), std::chrono::milliseconds(300ms));
    ScopedOverride stallTimeout(EditorWebViewTestAccess::stallTimeout(), std::chrono::milliseconds(0ms));
    auto view = EditorWebView::create();
    int timeouts = 0;
    auto hooks = ViewHooks::on(*view);
    hooks->readyTimeout = [&] { ++timeouts; };
    // The pages committed since the reload (the first may not have committed before it).
    struct Reloaded {
        EditorWebView* view;
        int commits = 0;
    } reloaded{view.get()};
    g_signal_connect(view->webView(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* seen = static_cast<Reloaded*>(data);
                         if (event == WEBKIT_LOAD_COMMITTED && seen->view->reloadCount() == 1) ++seen->commits;
                     }),
                     &reloaded);
    platform::LogCapture capture;
    view->loadEditorPage();
    EditorWebViewTestAccess::readyTimeout() = 10min;
    ASSERT_TRUE(runMainLoopUntil([&] { return reloaded.commits == 1; }, 60s));
    ASSERT_TRUE(internals(view).readyTimerRuns());
    // The reloaded page reports ready late, but before its timer runs out. (The first page,
    // with its older token, could no longer do so.)
    ASSERT_TRUE(runMainLoopUntil([&] {
        auto mode = js(*view, "return window.__mode ? 1 : 0");
        return mode == nlohmann::json(1);
    }));
    js(*view, "return window.__post('core', 'notifyEditorReady', {})");
    EXPECT_TRUE(view->isEditorReady());
    EXPECT_EQ(view->reloadCount(), 0);
    // The report stopped the timer: nothing is left to give up.
    EXPECT_FALSE(internals(view).readyTimerRuns());
    EXPECT_EQ(timeouts, 0);
    // A later load without readiness gets its one retry again.
    EditorWebViewTestAccess::readyTimeout() = 300ms;
    capture.clear();
    view->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return timeouts == 1; }, 60s));
    EXPECT_TRUE(capture.contains("Editor not ready after 5s, retrying (1/1)"));
    setPageMode(std::nullopt);
}

TEST(EditorWebViewReadiness, APageStillLoadingIsWaitedForNotReloaded) {
    webViewResourceDir();
    // Several ready timers long, with files served all the while, as on a busy machine.
    ScopedPageMode pageMode(R"({"ready": "slowly", "steps": 12, "interval": 250})");
    ScopedOverride readyTimeout(EditorWebViewTestAccess::readyTimeout(), std::chrono::milliseconds(300ms));
    ScopedOverride stallTimeout(EditorWebViewTestAccess::stallTimeout(), std::chrono::milliseconds(60s));
    auto view = EditorWebView::create();
    int commits = 0;
    countCommits(*view, &commits);
    int timeouts = 0;
    auto hooks = ViewHooks::on(*view);
    hooks->readyTimeout = [&] { ++timeouts; };
    platform::LogCapture capture;
    view->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return view->isEditorReady() || timeouts > 0; }, 120s));
    EXPECT_TRUE(view->isEditorReady());
    EXPECT_EQ(view->reloadCount(), 0);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(timeouts, 0);
    EXPECT_TRUE(capture.contains("still loading: waiting"));
    EXPECT_FALSE(capture.contains("retrying"));
    EXPECT_FALSE(capture.contains("Refused"));
}

TEST(EditorWebViewReadiness, AnEndedWebProcessIsReloadedWithoutWaitingForTheStall) {
    webViewResourceDir();
    ScopedPageMode pageMode(R"({"ready": "never"})");
    ScopedOverride readyTimeout(EditorWebViewTestAccess::readyTimeout(), std::chrono::milliseconds(300ms));
    ScopedOverride stallTimeout(EditorWebViewTestAccess::stallTimeout(), std::chrono::milliseconds(10min));
    auto view = EditorWebView::create();
    int commits = 0;
    countCommits(*view, &commits);
    platform::LogCapture capture;
    view->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return commits == 1; }, 120s));
    // The next page reports ready; this one's process ends before it has.
    setPageMode(std::nullopt);
    webkit_web_view_terminate_web_process(view->webView());
    ASSERT_TRUE(runMainLoopUntil([&] { return view->isEditorReady(); }, 120s));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "retrying (1/1): its web process ended"));
}

TEST(EditorWebViewReadiness, AReleasedViewNeitherReloadsNorGivesUp) {
    webViewResourceDir();
    ScopedPageMode pageMode(R"({"ready": "never"})");
    ScopedOverride readyTimeout(EditorWebViewTestAccess::readyTimeout(), std::chrono::milliseconds(300ms));
    platform::LogCapture capture;
    {
        auto view = EditorWebView::create();
        view->loadEditorPage();
    }
    runMainLoopFor(800ms);
    setPageMode(std::nullopt);
    EXPECT_FALSE(capture.contains("Editor not ready"));
}

TEST(EditorWebViewReadiness, PreferencesHookRunsForEveryNewEditor) {
    webViewResourceDir();
    int calls = 0;
    const EditorWebView::PreferencesConfigurator hook = [&](WebKitSettings* settings) {
        ++calls;
        EXPECT_NE(settings, nullptr);
    };
    auto a = EditorWebView::create(hook);
    auto b = EditorWebView::create(hook);
    auto c = EditorWebView::create();
    EXPECT_EQ(calls, 2);
}

// A holder may let go of its editor from inside any of its callbacks.
TEST(EditorWebViewLifetime, AHolderMayReleaseTheEditorFromItsCallbacks) {
    webViewResourceDir();
    // From a page report, which still gets its answer.
    {
        auto view = makeReadyEditor();
        auto bridge = view->bridge();
        bool called = false;
        auto hooks = ViewHooks::on(*view);
        hooks->focusChanged = [&](bool) {
            called = true;
            view.reset();
        };
        auto answer = awaitOutcome<WebModuleScript::Answer>([&](auto d) {
            bridge->runModuleScript("return window.__post('core', 'notifyFocusChanged', {hasFocus: true})"
                                    ".then(r => 'answered', e => 'failed: ' + e)",
                                    json::object(), d);
        });
        EXPECT_TRUE(called);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, WebModuleScript::Answer(json("answered")));
    }
    // From the ready report, with commands queued.
    {
        auto view = EditorWebView::create();
        std::vector<std::string> order;
        bool ready = false;
        auto hooks = ViewHooks::on(*view);
        hooks->editorReady = [&] {
            ready = true;
            view.reset();
        };
        view->loadEditorPage();
        view->whenReady(recordingCommand(view, order, "queued"));
        ASSERT_TRUE(runMainLoopUntil([&] { return ready; }));
        runMainLoopFor(200ms);
        EXPECT_EQ(order, std::vector<std::string>{"queued"});
    }
    // From the give-up.
    {
        ScopedPageMode pageMode(R"({"ready": "never"})");
        ScopedOverride readyTimeout(EditorWebViewTestAccess::readyTimeout(), std::chrono::milliseconds(200ms));
        ScopedOverride stallTimeout(EditorWebViewTestAccess::stallTimeout(), std::chrono::milliseconds(0ms));
        auto view = EditorWebView::create();
        bool gaveUp = false;
        auto hooks = ViewHooks::on(*view);
        hooks->readyTimeout = [&] {
            gaveUp = true;
            view.reset();
        };
        view->loadEditorPage();
        ASSERT_TRUE(runMainLoopUntil([&] { return gaveUp; }, 5s));
        setPageMode(std::nullopt);
    }
    // From the crash report.
    {
        auto view = makeReadyEditor();
        WebKitWebView* webView = view->webView();
        g_object_ref(webView);
        bool crashed = false;
        auto hooks = ViewHooks::on(*view);
        hooks->webProcessCrash = [&] {
            crashed = true;
            view.reset();
        };
        webkit_web_view_terminate_web_process(webView);
        ASSERT_TRUE(runMainLoopUntil([&] { return crashed; }));
        runMainLoopFor(100ms);
        g_object_unref(webView);
    }
    // While a commit is in flight: it still completes.
    {
        auto view = makeReadyEditor();
        view->beginContentLoad(1);
        std::optional<WebModuleBridge::Outcome<bool>> result;
        view->commitContentLoad(std::make_shared<const std::string>("text"), "a.md", 1, {},
                                [&](auto o) { result.emplace(o); });
        view.reset();
        ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(*result && **result);
    }
}

TEST(EditorWebViewLifetime, AReleasedEditorsViewLeavesItsPageBeforeItGoes) {
    webViewResourceDir();
    auto view = makeReadyEditor();
    WebKitWebView* webView = view->webView();
    struct Seen {
        std::string lastLoadedURI;
        bool finalized = false;
    } seen;
    g_signal_connect(webView, "notify::is-loading", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, Seen* s) {
                         if (!webkit_web_view_is_loading(v)) s->lastLoadedURI = webkit_web_view_get_uri(v);
                     }),
                     &seen);
    g_object_weak_ref(
        G_OBJECT(webView), [](gpointer data, GObject*) { static_cast<Seen*>(data)->finalized = true; }, &seen);
    view.reset();
    ASSERT_TRUE(runMainLoopUntil([&] { return seen.finalized; }, 20s));
    // The editor page was torn down by a finished navigation, not only by closing the view.
    EXPECT_EQ(seen.lastLoadedURI, "about:blank");
}

// A closed document's editor is not kept anywhere: the count of live editors goes back.
TEST(EditorWebViewLifetime, AReleasedEditorNoLongerCountsAsAlive) {
    webViewResourceDir();
    // An earlier test's editor may still be on its way out (a call in flight holds its editor
    // until it ends): the count starts once those have gone.
    ASSERT_TRUE(runMainLoopUntil([] { return EditorWebView::liveCount() == 0; }))
        << EditorWebView::liveCount() << " editors of earlier tests alive";
    auto first = makeReadyEditor();
    auto second = EditorWebView::create();
    EXPECT_EQ(EditorWebView::liveCount(), 2u);
    first.reset();
    second.reset();
    // A call the page still answers may hold its editor until the answer comes.
    EXPECT_TRUE(runMainLoopUntil([] { return EditorWebView::liveCount() == 0; }))
        << EditorWebView::liveCount() << " editors alive";
}

} // namespace editorWebViewLifeTests
