/*
 * Drives real editor web views against a test page and checks what passes between program and
 * page: content commits, read-only and diff-mode requests, page posts, reloads, keyboard focus,
 * link delegates and rendering settings. Most tests borrow the fixture's shared view, which is
 * reset before each of them; the others create a view of their own. A typical test calls the view
 * or runs script in its page, lets the main loop run until the effect shows, then compares the
 * view's state with the calls the page recorded. Listeners and signal handlers here capture
 * locals, so on the shared view they must be gone before those locals are.
 */
#include "WebViewTestSupport.h"

#include "editor/EditorMessageHandler.h"
#include "editor/EditorModuleCore.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebViewInput.h"
#include "editor/EditorWebViewPreferences.h"
#include "platform/Log.h"
#include "platform/WebRenderingPolicy.h"
#include "platform/gtk/GLRenderer.h"
#include "EditorWebViewTestAccess.h"

#include <webkit/webkit.h>

#include <cstring>
#include <numeric>

namespace editorWebViewTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A ready editor shared by the tests that leave it ready; each test starts from a reset.
class ReadyEditorTest : public ::testing::Test {
protected:
    // GoogleTest runs this once before the suite's first test, so the cost of loading a page is
    // paid once and not per test. SetUp checks the pointer again, which makes each test stop at
    // once if no editor came out of this.
    static void SetUpTestSuite() { view_ = makeReadyEditor(); }
    // Lets the view go while the test program is still running, instead of leaving it to the
    // destruction of statics after main has returned.
    static void TearDownTestSuite() { view_.reset(); }
    // The order matters: script can be run and state reset on a loaded page, so readiness comes
    // first. The page's record is emptied last, so that calls made up to then, by the previous
    // test or by the reset, are not counted by the new one.
    void SetUp() override {
        ASSERT_TRUE(view_);
        if (!view_->isEditorReady()) {
            // A test may end while its page is still loading or after it lost its page. The next
            // test then loads it afresh instead of failing for something it did not do.
            view_->reloadEditor();
            ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady(); }));
        }
        view_->prepareForReuse();
        // These values live in the page's window and prepareForReuse does not load a new page, so
        // a delay or a forced answer set by one test would still hold in the next. A new switch in
        // the test page needs its reset here too.
        js(*view_, "window.__calls.length = 0; window.__commitDelay = 0; delete window.__commitAnswer;"
                   " window.__failReadOnly = false;");
    }
    static std::shared_ptr<EditorWebView> view_;
};
// The one view of the suite: tests work on it through the fixture, so whatever they attach to it
// and do not take off again is met by the next test.
std::shared_ptr<EditorWebView> ReadyEditorTest::view_;

} // namespace

namespace {

// The engine's near-60 fps feature under either of its names, or null.
WebKitFeature* near60FPSFeature(WebKitFeatureList* features) {
    // The list owns the features it hands out. The returned pointer is good while the caller holds
    // the list, so the list has to be released after the last use of the feature.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(f);
        if (std::strcmp(id, "PreferPageRenderingUpdatesNear60FPS") == 0 ||
            std::strcmp(id, "PreferPageRenderingUpdatesNear60FPSEnabled") == 0) {
            return f;
        }
    }
    return nullptr;
}

} // namespace

TEST(EditorWebViewPreferences, TheNear60FPSCapIsSwitchedOff) {
    WebKitSettings* settings = webkit_settings_new();
    WebKitFeatureList* features = webkit_settings_get_all_features();
    WebKitFeature* feature = near60FPSFeature(features);
    ASSERT_NE(feature, nullptr) << "this engine has no near-60 fps feature";
    // Switched on first, so that the check for off below proves the call did it, whatever the
    // engine's default is.
    webkit_settings_set_feature_enabled(settings, feature, TRUE);
    platform::LogCapture capture;
    EditorWebViewPreferences::disableNear60FPSRenderingCap(settings);
    EXPECT_FALSE(webkit_settings_get_feature_enabled(settings, feature));
    auto lines = capture.lines("EditorWebViewPreferences");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].subsystem, "com.penvarro");
    EXPECT_EQ(lines[0].level, platform::LogLevel::Default);
    // The message carries the longer name in both cases: the same text is expected whether
    // near60FPSFeature matched the identifier with or without the ending "Enabled".
    EXPECT_EQ(lines[0].message, "[120Hz] Disabled PreferPageRenderingUpdatesNear60FPSEnabled");
    // Released here and not earlier, because the feature pointer used in the checks above belongs
    // to this list.
    webkit_feature_list_unref(features);
    g_object_unref(settings);
    capture.clear();
    EditorWebViewPreferences::disableNear60FPSRenderingCap(nullptr); // never fails, logs nothing
    EXPECT_TRUE(capture.lines("EditorWebViewPreferences").empty());
}

// The pool is not warmed up, so acquire finds it empty and makes a fresh editor. This shows that
// the hook given to the pool reaches editors made on demand as well.
TEST(EditorWebViewPreferences, AnEditorOfAPoolMadeWithTheHookHasTheCapOff) {
    webViewResourceDir();
    EditorPool pool(&EditorWebViewPreferences::disableNear60FPSRenderingCap);
    auto view = pool.acquire();
    WebKitFeatureList* features = webkit_settings_get_all_features();
    WebKitFeature* feature = near60FPSFeature(features);
    ASSERT_NE(feature, nullptr);
    EXPECT_FALSE(webkit_settings_get_feature_enabled(webkit_web_view_get_settings(view->webView()), feature));
    webkit_feature_list_unref(features);
}

TEST_F(ReadyEditorTest, ContentCommitRoundTrip) {
    std::optional<std::string> changed;
    auto hooks = ViewHooks::on(*view_);
    hooks->contentChanged = [&](const platform::Utf16Text& text) { changed = text.toUtf8(); };
    // The text makes the ways of counting differ: it is 24 bytes in UTF-8 but 21 UTF-16 units, as
    // the é takes two bytes for one unit and the emoji four bytes for two units. The line break is
    // CR LF, which has to come back unchanged. The page counts in UTF-16 units, so the change
    // posted further down reports a new length of 22.
    const std::string text = "héllo 😀\r\nsecond line";
    view_->beginContentLoad(8);
    EXPECT_EQ(view_->contentVersion, 8u);
    auto committed = awaitOutcome<bool>(
        [&](auto d) { view_->commitContentLoad(std::make_shared<const std::string>(text), "a.md", 8, {}, d); });
    ASSERT_TRUE(committed);
    EXPECT_TRUE(*committed);
    EXPECT_EQ(internals(view_).coreModule().currentContent().toUtf8(), text);
    EXPECT_EQ(view_->currentEpoch(), 8);
    // With a commit the epoch becomes the committed version, and -1 says that no change set of
    // that epoch has been taken in yet. The first one the page sends therefore has seq 0, as in
    // the post below.
    EXPECT_EQ(internals(view_).coreModule().lastAcceptedSeq(), -1);
    EXPECT_TRUE(view_->isChainContinuous());
    EXPECT_EQ(js(*view_, "return webModules.core.getEditorText()"), json(text));
    auto begins = pageCalls(*view_, "beginContentLoad");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0], json({{"version", 8}}));
    // The page hears the begin before the commit of the same version.
    EXPECT_EQ(js(*view_, "return window.__calls.map(c => c.name)"
                         ".filter(n => n === 'beginContentLoad' || n === 'commitContentLoad')"),
              json({"beginContentLoad", "commitContentLoad"}));

    // The page's first change set of the epoch comes back into the program's copy.
    js(*view_, "return window.__post('core', 'notifyContentChanged', {epoch: 8, seq: 0,"
               " changes: [{from: 0, to: 0, insert: 'X'}], newLength: webModules.core.getEditorText().length + 1})");
    // The post names epoch 8 and seq 0, which follow from the commit. The listener gets the whole
    // new text, not just the inserted X.
    ASSERT_TRUE(runMainLoopUntil([&] { return changed.has_value(); }));
    EXPECT_EQ(*changed, "X" + text);
    EXPECT_EQ(internals(view_).coreModule().lastAcceptedSeq(), 0);
}

TEST_F(ReadyEditorTest, ALoadRequestRetiresTheOldPagesToken) {
    const std::string old = internals(view_).messageHandler().expectedToken();
    ASSERT_FALSE(old.empty());
    view_->loadEditorPage();
    // Looked at before the main loop runs again: it is the load request itself that empties the
    // token, not the arrival of the new page.
    EXPECT_TRUE(internals(view_).messageHandler().expectedToken().empty());
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady(); }));
    EXPECT_FALSE(internals(view_).messageHandler().expectedToken().empty());
    EXPECT_NE(internals(view_).messageHandler().expectedToken(), old);
}

TEST_F(ReadyEditorTest, AFetchOfThePageDoesNotTakeOverTheToken) {
    // A script fetching the page gets an answer with a fresh nonce; the view's token stays the
    // one of the page it loaded, and the page still talks to the program.
    const std::string token = internals(view_).messageHandler().expectedToken();
    ASSERT_FALSE(token.empty());
    auto fetched = js(*view_, "const r = await fetch('index.html'); return r.status");
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, 200);
    // Nothing is expected to happen here, so there is no condition to wait for. The pause gives a
    // wrong change of the token time to show.
    runMainLoopFor(200ms);
    EXPECT_EQ(internals(view_).messageHandler().expectedToken(), token);
    std::optional<bool> focus;
    auto hooks = ViewHooks::on(*view_);
    hooks->focusChanged = [&](bool f) { focus = f; };
    // The script returns the promise of the post, so js comes back after the program has answered.
    // The listener has run by then, and the check below needs no wait of its own.
    js(*view_, "return window.__post('core', 'notifyFocusChanged', {hasFocus: true})");
    EXPECT_EQ(focus, std::optional<bool>(true));
}

TEST_F(ReadyEditorTest, SupersededCommitsChangeNothing) {
    view_->beginContentLoad(5);
    view_->beginContentLoad(6);
    // Version 5 was overtaken by 6 before its commit was asked for. The caller gets a successful
    // outcome holding false, not an error, and the page is not called at all.
    auto stale = awaitOutcome<bool>(
        [&](auto d) { view_->commitContentLoad(std::make_shared<const std::string>("old"), "a.md", 5, {}, d); });
    ASSERT_TRUE(stale);
    EXPECT_FALSE(*stale);
    EXPECT_TRUE(pageCalls(*view_, "commitContentLoad").empty());

    // Overtaken while the page works.
    const auto epochBefore = view_->currentEpoch();
    js(*view_, "window.__commitDelay = 300");
    std::optional<WebModuleBridge::Outcome<bool>> result;
    view_->commitContentLoad(std::make_shared<const std::string>("six"), "a.md", 6, {},
                             [&](auto o) { result.emplace(o); });
    // 50 ms let the commit reach the page, which then holds its answer for 300 ms. Version 7 is
    // begun inside that gap, so the answer for 6 comes back when 6 is no longer current.
    runMainLoopFor(50ms);
    view_->beginContentLoad(7);
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    // The two levels mean different things: the outcome itself is good, as the call did not fail,
    // while the value in it is false, as the text was not taken over. The program's copy and its
    // epoch stay as they were.
    EXPECT_FALSE(**result);
    EXPECT_EQ(internals(view_).coreModule().currentContent().toUtf8(), "");
    EXPECT_EQ(view_->currentEpoch(), epochBefore);

    // A page that refuses, or answers nothing, is not a commit.
    js(*view_, "window.__commitDelay = 0; window.__commitAnswer = 'yes'");
    // The forced answer is the string 'yes', which counts as true in script but is not a boolean.
    // Version 7 is the current one here, so the answer is the sole reason for the false result.
    auto refused = awaitOutcome<bool>(
        [&](auto d) { view_->commitContentLoad(std::make_shared<const std::string>("seven"), "a.md", 7, {}, d); });
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    EXPECT_EQ(internals(view_).coreModule().currentContent().toUtf8(), "");
}

// The commit carries the read-only wish: the text is read-only from its first moment, also for
// the keys the page kept for it; a wish that changes while the page works follows it.
TEST_F(ReadyEditorTest, CommitWithReadOnlyWishSendsItBeforeReturning) {
    view_->setReadOnly(true);
    // The wish travels to the page and is marked as applied when that has worked. It must be
    // through before the record is cleared, or its own setReadOnly call would be found by the
    // check that the commit needs none.
    runMainLoopFor(100ms);
    ASSERT_TRUE(internals(view_).appliedReadOnly());
    clearPageCalls(*view_);
    view_->beginContentLoad(9);
    auto committed = awaitOutcome<bool>(
        [&](auto d) { view_->commitContentLoad(std::make_shared<const std::string>("ro"), "a.md", 9, {}, d); });
    ASSERT_TRUE(committed && *committed);
    auto commits = pageCalls(*view_, "commitContentLoad");
    ASSERT_EQ(commits.size(), 1u);
    // Searches the argument names the page recorded for the commit, to see that the read-only wish
    // went along inside that call.
    EXPECT_NE(commits[0]["keys"].dump().find("readOnly"), std::string::npos) << commits[0].dump();
    EXPECT_EQ(js(*view_, "return window.__readOnly"), json(true));
    EXPECT_TRUE(pageCalls(*view_, "setReadOnly").empty()) << "the commit made the text read-only already";
    EXPECT_TRUE(internals(view_).appliedReadOnly());

    // The wish changes after the commit was sent: it is sent on before the commit's caller hears.
    clearPageCalls(*view_);
    js(*view_, "window.__commitDelay = 300");
    view_->beginContentLoad(10);
    std::optional<WebModuleBridge::Outcome<bool>> outcome;
    view_->commitContentLoad(std::make_shared<const std::string>("rw"), "b.md", 10, {},
                             [&](auto o) { outcome.emplace(std::move(o)); });
    // Waits until the page has recorded the commit, which was sent while the wish was still true.
    // Changing the wish any earlier could let the commit carry the new value, and nothing would be
    // left to send on.
    ASSERT_TRUE(runMainLoopUntil([&] { return !pageCalls(*view_, "commitContentLoad").empty(); }));
    view_->setReadOnly(false);
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome && **outcome);
    // Checked without a further wait: by the time the commit's caller hears, the page and the
    // program's applied state must both follow the later wish.
    EXPECT_EQ(js(*view_, "return window.__readOnly"), json(false));
    EXPECT_FALSE(internals(view_).appliedReadOnly());
}

TEST_F(ReadyEditorTest, ReadOnlyFailureKeepsTheAppliedStateAndRetries) {
    js(*view_, "window.__failReadOnly = true");
    platform::LogCapture capture;
    view_->setReadOnly(true);
    ASSERT_TRUE(runMainLoopUntil([&] { return capture.contains("applyReadOnly bridge call failed: "); }));
    // The wished state and the applied state are kept apart. After the failed call the wish is
    // true while the applied state is still false, and that difference is what makes a retry
    // possible.
    EXPECT_FALSE(internals(view_).appliedReadOnly());
    js(*view_, "window.__failReadOnly = false");
    // The same wish as before, yet it is sent again, because the page has not taken it over so
    // far. The record then holds two calls, the failed one and this one; a third request finds the
    // state applied and adds none.
    view_->setReadOnly(true);
    ASSERT_TRUE(runMainLoopUntil([&] { return internals(view_).appliedReadOnly(); }));
    EXPECT_EQ(pageCalls(*view_, "setReadOnly").size(), 2u);
    // The same wish again sends nothing.
    view_->setReadOnly(true);
    runMainLoopFor(100ms);
    EXPECT_EQ(pageCalls(*view_, "setReadOnly").size(), 2u);
}

TEST(EditorWebViewReadOnly, WishesBeforeReadinessAreSentOnceAfterTheQueue) {
    // The wishes of a case are made one after the other before the page is ready. With true alone,
    // one call goes out. With true and then false, the last wish equals the state a new page
    // starts in, so no call is expected.
    struct Case {
        std::vector<bool> wishes;
        std::vector<json> expected;
    } cases[] = {
        {{true}, {json({{"readOnly", true}})}},
        {{true, false}, {}},
    };
    for (const auto& c : cases) {
        auto view = EditorWebView::create();
        std::vector<std::string> order;
        view->loadEditorPage();
        view->whenReady(recordingCommand(view, order, "queued"));
        for (bool wish : c.wishes) view->setReadOnly(wish);
        ASSERT_TRUE(runMainLoopUntil([&] { return view->isEditorReady() && order.size() == 1; }));
        // The awaited conditions can hold before a surplus setReadOnly call would arrive, so the
        // loop runs on for a while before the calls are counted.
        runMainLoopFor(200ms);
        EXPECT_EQ(pageCalls(*view, "setReadOnly"), c.expected);
        EXPECT_EQ(internals(view).appliedReadOnly(), c.wishes.back());
    }
}

TEST_F(ReadyEditorTest, DiffModeFollowsThePageReport) {
    int entered = 0, exited = 0;
    auto hooks = ViewHooks::on(*view_);
    hooks->diffModeEntered = [&] {
        ++entered;
        EXPECT_EQ(view_->diffModeType(), std::optional<DiffModeType>(DiffModeType::split));
    };
    hooks->diffModeExited = [&] { ++exited; };
    view_->enterDiffMode("base", std::nullopt, DiffModeType::split, DiffSource::git);
    // Asking for diff mode does not change the state yet. The view counts as being in diff mode
    // when the page reports that it has entered it, and leaving works the same way.
    EXPECT_FALSE(internals(view_).isInDiffMode());
    ASSERT_TRUE(runMainLoopUntil([&] { return entered == 1; }));
    EXPECT_TRUE(internals(view_).isInDiffMode());
    auto sent = pageCalls(*view_, "enterDiffMode");
    ASSERT_EQ(sent.size(), 1u);
    // The argument given as nullopt is left out of the message altogether and not sent as null, so
    // exactly three keys remain.
    EXPECT_EQ(sent[0], json({{"originalText", "base"}, {"mode", "split"}, {"source", "git"}}));
    view_->exitDiffMode();
    ASSERT_TRUE(runMainLoopUntil([&] { return exited == 1; }));
    EXPECT_FALSE(internals(view_).isInDiffMode());
}

TEST_F(ReadyEditorTest, StateIsWrittenBeforeTheCallbackRuns) {
    std::optional<bool> seenFocus;
    auto hooks = ViewHooks::on(*view_);
    hooks->focusChanged = [&](bool) { seenFocus = view_->hasEditorFocus(); };
    js(*view_, "return window.__post('core', 'notifyFocusChanged', {hasFocus: true})");
    ASSERT_TRUE(runMainLoopUntil([&] { return seenFocus.has_value(); }));
    EXPECT_TRUE(*seenFocus);
    js(*view_, "return window.__post('core', 'notifySelectionChanged', {hasSelection: true})");
    EXPECT_TRUE(view_->hasTextSelection);

    int drift = 0, broken = 0;
    hooks->contentDrift = [&] { ++drift; };
    hooks->chainBroken = [&] { ++broken; };
    view_->beginContentLoad(20);
    ASSERT_TRUE(awaitOutcome<bool>(
        [&](auto d) { view_->commitContentLoad(std::make_shared<const std::string>("abc"), "a.md", 20, {}, d); }));
    // Inserting one character into "abc" gives a length of 4, so a reported 99 means that the two
    // copies differ: one drift report.
    js(*view_, "return window.__post('core', 'notifyContentChanged', {epoch: 20, seq: 0,"
               " changes: [{from: 0, to: 0, insert: 'X'}], newLength: 99})");
    // Seq 5 does not follow on from seq 0, so change sets are missing in between: one report of a
    // broken chain. The length is plausible this time, 3 + 1 + 1 = 5, which leaves the gap as the
    // thing under test.
    js(*view_, "return window.__post('core', 'notifyContentChanged', {epoch: 20, seq: 5,"
               " changes: [{from: 0, to: 0, insert: 'X'}], newLength: 5})");
    EXPECT_EQ(drift, 1);
    EXPECT_EQ(broken, 1);
}

TEST_F(ReadyEditorTest, PrepareForReuseResetsWhatAHolderSet) {
    auto hooks = ViewHooks::on(*view_);
    hooks->contentChanged = [](const platform::Utf16Text&) {};
    hooks->editorReady = [] {};
    hooks->webProcessCrash = [] {};
    hooks->keyEquivalent = [](unsigned, unsigned, unsigned) { return true; };
    hooks->urlsDropped = [](const std::vector<std::string>&, double, double) {};
    view_->forwardsScrollWheelToParent = true;
    view_->hasTextSelection = true;
    view_->contentVersion = 4;
    view_->setReadOnly(true);
    internals(view_).coreModule().setCurrentContent(std::string_view("text"));
    auto* input = EditorWebViewInput::of(*view_);
    ASSERT_NE(input, nullptr);
    input->undoManagerProvider = [] { return static_cast<platform::UndoManager*>(nullptr); };
    input->onForwardScroll = [](double, double) {};
    view_->prepareForReuse();

    // Readiness survives the reset: a reused editor keeps its loaded page, which is why it can be
    // handed on without waiting.
    EXPECT_TRUE(view_->isEditorReady());
    // The key handling is the delegate's, which stays; every listener is gone.
    EXPECT_EQ(view_->delegate(), hooks);
    EXPECT_FALSE(hooks->subscription.isActive());
    EXPECT_EQ(internals(view_).listenerCount(), 0u);
    EXPECT_FALSE(view_->forwardsScrollWheelToParent);
    EXPECT_FALSE(view_->hasTextSelection);
    EXPECT_EQ(view_->contentVersion, 0u);
    EXPECT_FALSE(view_->desiredReadOnly());
    EXPECT_FALSE(internals(view_).appliedReadOnly());
    EXPECT_EQ(internals(view_).coreModule().currentContent().toUtf8(), "");
    EXPECT_FALSE(input->undoManagerProvider);
    EXPECT_FALSE(input->onForwardScroll);
    // Reuse keeps the delegate, so this test's hooks are taken off by hand; otherwise they would
    // still be attached to the shared view in the next test.
    view_->setDelegate({});
}

TEST_F(ReadyEditorTest, ReloadingDropsQueuedCommandsAndQueuesNewOnes) {
    std::vector<std::string> order;
    view_->loadEditorPage();
    EXPECT_FALSE(view_->isEditorReady());
    // Queued for the load that is under way. The second load request replaces that load and drops
    // what was queued for it, while commands handed over afterwards belong to the new page.
    view_->whenReady(recordingCommand(view_, order, "dropped"));
    view_->loadEditorPage();
    view_->whenReady(recordingCommand(view_, order, "kept"));
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady() && !order.empty(); }));
    // "kept" may be the first to run, so a command that wrongly survived the reload gets some time
    // to add itself before the order is compared.
    runMainLoopFor(100ms);
    EXPECT_EQ(order, std::vector<std::string>{"kept"});
}

TEST_F(ReadyEditorTest, AChildFrameHasNoHandlerToPostTo) {
    js(*view_, "window.__childResults.length = 0; window.__startChildFrame()");
    ASSERT_TRUE(runMainLoopUntil([&] {
        auto r = js(*view_, "return window.__childResults.length");
        // The child frame reports two attempts. The checks for a result and for a number let a
        // script call that failed count as "not yet" and not end the test.
        return r && r->is_number() && r->get<int>() >= 2;
    }));
    // Sorted because the two attempts may report in either order.
    auto results = js(*view_, "return window.__childResults.slice().sort()");
    // The handler lives in the editor's own script world, reached only from the top frame.
    EXPECT_EQ(results, json::array({"guess:no-handler", "none:no-handler"}));
    // The page itself still talks to the program.
    std::optional<bool> focus;
    auto hooks = ViewHooks::on(*view_);
    hooks->focusChanged = [&](bool f) { focus = f; };
    js(*view_, "return window.__post('core', 'notifyFocusChanged', {hasFocus: false})");
    EXPECT_EQ(focus, std::optional<bool>(false));
}

// The page's posts reach the program in the order it made them, each promise settling as the
// program answered: with no value, or rejected with an Error of the program's words.
TEST_F(ReadyEditorTest, PostsArriveInOrderAndSettleWithTheProgramsAnswers) {
    std::vector<std::int64_t> counts;
    auto hooks = ViewHooks::on(*view_);
    hooks->searchCounterChanged = [&](std::int64_t count, std::int64_t, std::int64_t) { counts.push_back(count); };
    // The 50 posts are started without waiting in between, so they are under way together, and
    // each notes its number when it settles. Then four single posts show the possible endings:
    // accepted, unknown module, unknown method and a message without its required fields. The
    // describe helper also checks that a rejection is a plain Error and not some other type.
    const auto settled = js(*view_, R"JS(
        const describe = (p) => p.then((v) => 'resolved:' + (v === undefined ? 'undefined' : JSON.stringify(v)),
            (e) => 'rejected:' + (e instanceof Error && e.constructor === Error ? 'Error:' : 'other:') + e.message);
        const order = [];
        const posts = [];
        for (let i = 0; i < 50; ++i) {
            const done = window.__post('search', 'notifySearchCounterChanged', {count: i, index: 0});
            posts.push(done.then(() => order.push(i)));
        }
        await Promise.all(posts);
        const answers = await Promise.all([
            describe(window.__post('search', 'notifySearchCounterChanged', {count: 50, index: 0})),
            describe(window.__post('nowhere', 'anything', {})),
            describe(window.__post('core', 'noSuchMethod', {})),
            describe(window.webkit.messageHandlers.bridge.postMessage({moduleName: 'core'})),
        ]);
        return {order: order.join(','), answers};
    )JS");
    // 51 values: 0 to 49 from the loop and 50 from the one valid post among the four at the end.
    // The rejected posts must add nothing.
    std::vector<std::int64_t> expected(51);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(counts, expected);
    std::string order;
    for (int i = 0; i < 50; ++i) order += (i ? "," : "") + std::to_string(i);
    ASSERT_TRUE(settled);
    EXPECT_EQ((*settled)["order"], order);
    EXPECT_EQ((*settled)["answers"], json::array({"resolved:undefined", "rejected:Error:Unknown module: nowhere",
                                                  "rejected:Error:Unknown method: core.noSuchMethod",
                                                  "rejected:Error:Invalid message format"}));
}

TEST_F(ReadyEditorTest, AChildFrameCannotTakeOverThePagesToken) {
    const std::string token = internals(view_).messageHandler().expectedToken();
    ASSERT_FALSE(token.empty());
    js(*view_, "window.__childResults.length = 0; window.__startImpostorFrame()");
    runMainLoopFor(700ms);
    // Proves that the frame's script did run. Without this, an unchanged token would also be seen
    // if the frame had simply not started.
    EXPECT_EQ(js(*view_, "return window.__childResults"), json::array({"impostor ran"}));
    EXPECT_EQ(internals(view_).messageHandler().expectedToken(), token);
    std::optional<bool> focus;
    auto hooks = ViewHooks::on(*view_);
    hooks->focusChanged = [&](bool f) { focus = f; };
    js(*view_, "return window.__post('core', 'notifyFocusChanged', {hasFocus: true})");
    EXPECT_EQ(focus, std::optional<bool>(true));
}

TEST_F(ReadyEditorTest, PageRequestsCannotLeaveThePageFolder) {
    // The same step out of the folder in several spellings: plain dots, dots encoded in lower and
    // upper case, an encoded slash, a leading "./", and a path that goes down one level and up
    // two.
    const char* paths[] = {"../secret.txt",   "%2e%2e/secret.txt", "%2E%2E/secret.txt",
                           "..%2fsecret.txt", "./../secret.txt",   "sub/%2e%2e/%2e%2e/secret.txt"};
    for (const char* p : paths) {
        // The path is passed as an argument and not pasted into the script, so its percent signs
        // arrive as written. Any response, even one with an error status, would give "status" and
        // a number; "refused" means that the fetch itself failed.
        auto status = js(*view_,
                         "return fetch('chunk-loader://editor/' + p).then(r => 'status ' + r.status,"
                         " e => 'refused')",
                         json{{"p", p}});
        EXPECT_EQ(status, json("refused")) << p;
    }
    // Files of the folder stay reachable.
    auto ok = js(*view_, "return fetch('chunk-loader://editor/test-page.js').then(r => r.status, e => 'refused')");
    EXPECT_EQ(ok, json(200));
}

TEST_F(ReadyEditorTest, TheMainFrameStaysOnTheEditorPage) {
    int commits = 0;
    auto handler = countCommits(*view_, &commits);
    // The web is never loaded into the editor.
    js(*view_, "location.href = 'https://example.com/'; return 1");
    runMainLoopFor(300ms);
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view_->webView())), "chunk-loader://editor/index.html");
    // A local document may commit in the main frame, but the editor page comes back.
    js(*view_, "setTimeout(() => { location.href = 'about:blank'; }, 0); return 1");
    // Two commits are expected: the blank document and then the editor page that replaces it.
    // Readiness alone would not do as a condition, since the old page is still ready when the wait
    // begins.
    ASSERT_TRUE(runMainLoopUntil([&] { return commits >= 2 && view_->isEditorReady(); }));
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view_->webView())), "chunk-loader://editor/index.html");
    // The handler writes to a local counter while the view lives on after the test, so it has to
    // be disconnected before the function returns.
    g_signal_handler_disconnect(view_->webView(), static_cast<gulong>(handler));
}

TEST_F(ReadyEditorTest, CommandsMeantForAReloadedPageNeverReachTheNextOne) {
    std::vector<std::string> order;
    // Handed over while the page was ready, but the page is reloaded before the command's turn.
    view_->whenReady(recordingCommand(view_, order, "before reload"));
    view_->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady(); }));
    runMainLoopFor(200ms);
    EXPECT_TRUE(order.empty());

    // A queue run whose first command reloads the page: the rest of the queue is dropped.
    view_->loadEditorPage();
    // The command is stored in the view's own queue. A strong pointer in it would let the view
    // keep itself alive for as long as the command waits there.
    std::weak_ptr<EditorWebView> weak = view_;
    view_->whenReady([weak, &order](EditorWebView::CommandDone done) {
        order.push_back("reloads");
        if (auto view = weak.lock()) view->loadEditorPage();
        // The command reports its end even though it has just replaced the page. That the rest of
        // the queue does not run must come from the reload, not from a command that never
        // finished.
        done(std::nullopt);
    });
    view_->whenReady(recordingCommand(view_, order, "after"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !order.empty() && view_->isEditorReady(); }));
    runMainLoopFor(200ms);
    EXPECT_EQ(order, std::vector<std::string>{"reloads"});

    // A read-only wish sent while ready but overtaken by a reload goes out after the new readiness.
    view_->setReadOnly(true);
    view_->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady() && internals(view_).appliedReadOnly(); }));
    // The record belongs to the new page, whose window started afresh. It shows the wish once:
    // neither lost with the old page nor sent twice.
    EXPECT_EQ(pageCalls(*view_, "setReadOnly"), std::vector<json>{json({{"readOnly", true}})});
}

TEST_F(ReadyEditorTest, APageReloadedFromWithinIsNotReadyUntilItSaysSo) {
    int commits = 0;
    auto handler = countCommits(*view_, &commits);
    int readyCalls = 0;
    auto hooks = ViewHooks::on(*view_);
    hooks->editorReady = [&] { ++readyCalls; };
    std::vector<std::string> order;
    // The page reloads itself (as a history step would): the view did not start this load.
    js(*view_, "setTimeout(() => location.reload(), 0); return 1");
    ASSERT_TRUE(runMainLoopUntil([&] { return commits == 1; }));
    // The commit of a load the view did not start takes the readiness away by itself. A command
    // handed over from here on has to wait for the new document, which the check of window.__order
    // confirms.
    EXPECT_FALSE(view_->isEditorReady());
    view_->whenReady(recordingCommand(view_, order, "after reload"));
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady() && !order.empty(); }));
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(js(*view_, "return window.__order"), json::array({"after reload"}));
    // The view's own loads are not taken for such a reload.
    view_->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return commits == 2 && view_->isEditorReady(); }));
    runMainLoopFor(200ms);
    // One ready report for the page's own reload and one for the view's load. Taking the second
    // load for another reload from within would disturb this count.
    EXPECT_EQ(readyCalls, 2);
    g_signal_handler_disconnect(view_->webView(), static_cast<gulong>(handler));
}

TEST_F(ReadyEditorTest, ALateCommitOfAnOvertakenLoadKeepsTheQueue) {
    std::vector<std::string> order;
    // The new load has not committed yet, so the commit signalled by hand below is the first the
    // view hears of. If it took the later, real commit for a page that reloaded itself, it would
    // drop the queued command.
    view_->loadEditorPage();
    view_->whenReady(recordingCommand(view_, order, "queued"));
    // The commit of the load this one replaced arrives late, before the new page's own.
    g_signal_emit_by_name(view_->webView(), "load-changed", WEBKIT_LOAD_COMMITTED);
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady() && !order.empty(); }));
    EXPECT_EQ(order, std::vector<std::string>{"queued"});
}

TEST_F(ReadyEditorTest, ACommittedDocumentTakesTheKeyboardFocusInTheActiveWindow) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), view_->gtkWidget());
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_window_present(GTK_WINDOW(window));
    // The display activates a window some time after it is presented, and the view is expected to
    // take the focus in an active window, so the test cannot go on before that.
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }))
        << "the display gives the window no focus";
    view_->beginContentLoad(70);
    auto committed = awaitOutcome<bool>(
        [&](auto d) { view_->commitContentLoad(std::make_shared<const std::string>("focus me"), "f.md", 70, {}, d); });
    ASSERT_TRUE(committed && *committed);
    // The focus was given at once, so no request may be left open that would grab it at some later
    // activation.
    EXPECT_FALSE(internals(view_).awaitsFocus());
    EXPECT_TRUE(gtk_widget_has_focus(view_->gtkWidget()));
    // The page is asked to give its text the focus too: typing goes into the document.
    EXPECT_TRUE(runMainLoopUntil([&] { return pageCalls(*view_, "focusEditor").size() == 1; }));
    // The widget belongs to the shared view. It is taken out of the window first, so that
    // destroying the window does not take it along.
    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(ReadyEditorTest, ATextFieldTheUserTypesInKeepsTheFocusWhenADocumentCommits) {
    GtkWidget* window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* field = gtk_text_new();
    gtk_box_append(GTK_BOX(box), field);
    gtk_box_append(GTK_BOX(box), view_->gtkWidget());
    gtk_widget_set_vexpand(view_->gtkWidget(), TRUE);
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(runMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(window)); }))
        << "the display gives the window no focus";
    // Puts the focus in the field before the commit. This is the one difference in the focus state
    // from the test above, and it must reverse the result.
    ASSERT_TRUE(gtk_widget_grab_focus(field));
    view_->beginContentLoad(71);
    auto committed = awaitOutcome<bool>(
        [&](auto d) { view_->commitContentLoad(std::make_shared<const std::string>("# Title"), "t.md", 71, {}, d); });
    ASSERT_TRUE(committed && *committed);
    EXPECT_TRUE(gtk_widget_has_focus(field)) << "the field being typed in lost the focus";
    EXPECT_FALSE(gtk_widget_has_focus(view_->gtkWidget()));
    EXPECT_FALSE(internals(view_).awaitsFocus())
        << "the document must not take the focus later, when the window is activated again";
    EXPECT_TRUE(pageCalls(*view_, "focusEditor").empty());
    // As the view's widget is used by later tests, it leaves the box before the window and its
    // contents are destroyed.
    gtk_box_remove(GTK_BOX(box), view_->gtkWidget());
    gtk_window_destroy(GTK_WINDOW(window));
}

namespace {

// Records the events it hears, and what the view said about its focus at that moment.
class ViewRecorder : public EditorEventListener {
public:
    // The log is held by reference and the view as a plain pointer, so both must outlive the
    // recorder. Without a view the focus entry has no second part: "first:focus1/1" means the
    // event said true and the view agreed, while "third:focus1" comes from a recorder that was
    // given no view.
    ViewRecorder(std::string name, std::vector<std::string>& log, EditorWebView* view = nullptr)
        : name_(std::move(name)), log_(log), view_(view) {}
    void onFocusChanged(bool hasFocus) override {
        log_.push_back(name_ + ":focus" + (hasFocus ? "1" : "0") +
                       (view_ ? (view_->hasEditorFocus() ? "/1" : "/0") : ""));
        // Runs after the entry is written, inside the delivery of the event. A test can use it to
        // change the view's subscriptions while other listeners are still to be told.
        if (reaction) reaction();
    }
    void onEditorReady() override { log_.push_back(name_ + ":ready"); }
    void onContentChanged(const model::EditorContentChange& change) override {
        log_.push_back(name_ + ":" + change.text.toUtf8());
    }
    std::function<void()> reaction;

private:
    std::string name_;
    std::vector<std::string>& log_;
    EditorWebView* view_;
};

class LinkDelegate : public EditorWebViewDelegate {
public:
    void openLink(const std::string& url, LinkOpenDisposition disposition) override {
        taps.push_back(url + "," + std::string(rawValue(disposition)));
    }
    std::vector<std::string> taps;
};

} // namespace

TEST_F(ReadyEditorTest, ListenersHearPageEventsInSubscriptionOrderUntilTheyLeave) {
    std::vector<std::string> log;
    auto first = std::make_shared<ViewRecorder>("first", log, view_.get());
    auto second = std::make_shared<ViewRecorder>("second", log, view_.get());
    auto third = std::make_shared<ViewRecorder>("third", log);
    auto s1 = view_->subscribe(first);
    // Held by a unique_ptr so that it can be ended at a chosen moment, here from the first
    // listener's reaction. The second listener is next in line at that point and must be left out,
    // while the third is still told.
    auto s2 = std::make_unique<EditorEventSubscription>(view_->subscribe(second));
    auto s3 = view_->subscribe(third);
    EXPECT_EQ(internals(view_).listenerCount(), 3u);
    // The first listener ends the second's subscription while the event is being delivered.
    first->reaction = [&] { s2.reset(); };
    js(*view_, "return window.__post('core', 'notifyFocusChanged', {hasFocus: true})");
    ASSERT_TRUE(runMainLoopUntil([&] { return log.size() >= 2; }));
    runMainLoopFor(50ms);
    // The view's state is written before the listeners hear of it.
    EXPECT_EQ(log, (std::vector<std::string>{"first:focus1/1", "third:focus1"}));

    // A listener that is gone is not called; the others go on.
    first->reaction = nullptr;
    // The subscription s3 still exists, but it does not keep its listener alive: after this reset
    // the event reaches the first listener alone.
    third.reset();
    log.clear();
    js(*view_, "return window.__post('core', 'notifyFocusChanged', {hasFocus: false})");
    ASSERT_TRUE(runMainLoopUntil([&] { return !log.empty(); }));
    runMainLoopFor(50ms);
    EXPECT_EQ(log, std::vector<std::string>{"first:focus0/0"});

    // Reuse ends every subscription.
    view_->prepareForReuse();
    EXPECT_EQ(internals(view_).listenerCount(), 0u);
    EXPECT_FALSE(s1.isActive());
    log.clear();
    js(*view_, "return window.__post('core', 'notifyFocusChanged', {hasFocus: true})");
    runMainLoopFor(100ms);
    EXPECT_TRUE(log.empty());
}

TEST_F(ReadyEditorTest, ReadinessVersionReadOnlyAndDiffModeAreObservable) {
    int changes = 0;
    // What the first function reads is what is watched; the second is called when one of those
    // values changes. Beginning a load changes the version but not the readiness, so one call is
    // expected.
    platform::withObservationTracking(
        [&] {
            (void)internals(view_).readyState().get();
            (void)view_->contentVersion.get();
        },
        [&] { ++changes; });
    view_->beginContentLoad(view_->contentVersion + 1);
    EXPECT_EQ(changes, 1);

    // Readiness: false on a new load, true when the page says so.
    std::vector<bool> readiness;
    // A tracking reports a single change, so the callback starts the next one after noting the
    // value. A lambda cannot name itself and is therefore passed to itself; the callback holds a
    // copy, because the parameter is gone by the time a change arrives.
    auto follow = [&](auto&& self) -> void {
        platform::withObservationTracking([&] { (void)internals(view_).readyState().get(); },
                                          [&, self] {
                                              readiness.push_back(internals(view_).readyState().peek());
                                              self(self);
                                          });
    };
    follow(follow);
    view_->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady(); }));
    // Already ready at the start, so the first change is the drop to false when the load is
    // requested, and the second is the new page's ready report.
    EXPECT_EQ(readiness, (std::vector<bool>{false, true}));

    bool readOnlyChanged = false, diffChanged = false;
    platform::withObservationTracking([&] { (void)internals(view_).desiredReadOnlyState().get(); },
                                      [&] { readOnlyChanged = true; });
    platform::withObservationTracking([&] { (void)internals(view_).diffModeState().get(); },
                                      [&] { diffChanged = true; });
    view_->setReadOnly(true);
    // The wish changes within the call, so no wait is needed. The applied state follows when the
    // page has answered, which is why the next line does wait.
    EXPECT_TRUE(readOnlyChanged);
    ASSERT_TRUE(runMainLoopUntil([&] { return internals(view_).appliedReadOnlyState().get(); }));
    view_->enterDiffMode("base", std::nullopt, DiffModeType::inline_, DiffSource::git);
    ASSERT_TRUE(runMainLoopUntil([&] { return diffChanged; }));
    EXPECT_EQ(internals(view_).diffModeState().get(), std::optional(DiffModeType::inline_));
    // Leaves diff mode and waits for the page to confirm it, so the shared page is back in its
    // normal mode for the next test.
    view_->exitDiffMode();
    ASSERT_TRUE(runMainLoopUntil([&] { return !internals(view_).isInDiffMode(); }));
}

TEST_F(ReadyEditorTest, OneDelegateOpensLinksAndReuseKeepsIt) {
    auto delegate = std::make_shared<LinkDelegate>();
    view_->setDelegate(delegate);
    EXPECT_EQ(view_->delegate(), delegate);
    js(*view_, "return window.__post('core', 'notifyLinkTapped', {url: 'https://example.org', disposition: 'newTab'})");
    ASSERT_TRUE(runMainLoopUntil([&] { return !delegate->taps.empty(); }));
    EXPECT_EQ(delegate->taps, std::vector<std::string>{"https://example.org,newTab"});
    // A replaced delegate is asked no more.
    auto next = std::make_shared<LinkDelegate>();
    view_->setDelegate(next);
    // This post names no disposition, and the delegate receives "current" as the default.
    js(*view_, "return window.__post('core', 'notifyLinkTapped', {url: 'https://example.com'})");
    ASSERT_TRUE(runMainLoopUntil([&] { return !next->taps.empty(); }));
    EXPECT_EQ(delegate->taps.size(), 1u);
    EXPECT_EQ(next->taps, std::vector<std::string>{"https://example.com,current"});
    view_->prepareForReuse();
    EXPECT_EQ(view_->delegate(), next);
    view_->setDelegate({});
    EXPECT_EQ(view_->delegate(), nullptr);
}

TEST(EditorWebViewPreferences, EveryEditorDrawsAsTheDisplaysOpenGLRendererCallsFor) {
    webViewResourceDir();
    const auto renderer = platform::gtk::displayGLRenderer();
    const auto policy = platform::chooseWebRendering(renderer).policy;
    // Only the policy without hardware acceleration maps to NEVER; any other policy the chooser
    // returns is expected as ALWAYS.
    const auto expected = policy == platform::WebRenderingPolicy::NoHardwareAcceleration
                              ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                              : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    // Two editors, to show that the setting is made for each new view and not just for the first.
    for (int i = 0; i < 2; ++i) {
        auto view = EditorWebView::create();
        EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view->webView())),
                  expected)
            << renderer.value_or("<no OpenGL renderer>");
    }
    // The windows follow: on a display whose OpenGL runs on the processor they draw with cairo,
    // unless GSK_RENDERER names a renderer (as scripts/test does).
    const auto* named = static_cast<const char*>(
        g_object_get_data(G_OBJECT(gdk_display_get_default()), "gsk-renderer"));
    // The pointer is null when the display has no renderer name stored. It is turned into nullopt
    // first, as a std::string must not be built from a null pointer, and then has to match the
    // choice made from the policy and the environment variable.
    EXPECT_EQ(named ? std::optional<std::string>(named) : std::nullopt,
              platform::windowRendererFor(policy, g_getenv("GSK_RENDERER")))
        << renderer.value_or("<no OpenGL renderer>");
}

} // namespace editorWebViewTests
