#include "WebViewTestSupport.h"

#include "editor/EditorModuleCore.h"
#include "editor/EditorPool.h"
#include "platform/Log.h"
#include "EditorWebViewTestAccess.h"

#include <webkit/webkit.h>

#include <algorithm>

namespace editorPoolTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using namespace std::chrono_literals;

namespace {

// Runs the loop for `duration`, failing if the pool ever holds more than its target.
void watchPool(const EditorPool& pool, std::chrono::milliseconds duration) {
    size_t most = 0;
    runMainLoopUntil(
        [&] {
            most = std::max(most, pool.warmEditors().size());
            return false;
        },
        duration);
    EXPECT_LE(most, static_cast<size_t>(EditorPool::targetSize));
}

// Runs the loop until the pool is full with nothing left to refill (on a busy machine its
// refills wait for pages to become ready), then watches it a little longer.
void fillPool(const EditorPool& pool) {
    size_t most = 0;
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            most = std::max(most, pool.warmEditors().size());
            return pool.warmEditors().size() == static_cast<size_t>(EditorPool::targetSize) &&
                   pool.pendingRefills() == 0;
        },
        120s))
        << "the pool did not fill up";
    EXPECT_LE(most, static_cast<size_t>(EditorPool::targetSize));
    watchPool(pool, 300ms);
}

} // namespace

TEST(EditorPool, WarmsUpRefillsAndNeverExceedsItsTarget) {
    webViewResourceDir();
    EditorPool pool;
    pool.refillDelay = 100ms;
    platform::LogCapture capture;
    pool.warmUp();
    ASSERT_EQ(pool.warmEditors().size(), 1u);
    pool.warmUp(); // does nothing
    EXPECT_EQ(pool.warmEditors().size(), 1u);
    auto first = pool.warmEditors().front();
    // Taken at once: the warmed editor, with two refills pending.
    auto taken = pool.acquire();
    EXPECT_EQ(taken, first);
    EXPECT_EQ(pool.warmEditors().size(), 0u);
    fillPool(pool);
    EXPECT_EQ(pool.warmEditors().size(), 2u);
    EXPECT_EQ(pool.pendingRefills(), 0);
    EXPECT_TRUE(capture.contains("Warmed 1/2"));
    EXPECT_TRUE(capture.contains("Acquired warm editor (remaining: 0)"));
    EXPECT_TRUE(capture.contains("Pool replenished (2/2)"));

    // Takes come oldest first; a pooled editor is reset for its taker.
    auto older = pool.warmEditors()[0];
    auto newer = pool.warmEditors()[1];
    auto hooks = ViewHooks::on(*older);
    older->contentVersion = 3;
    EXPECT_EQ(pool.acquire(), older);
    EXPECT_FALSE(hooks->subscription.isActive());
    EXPECT_EQ(older->contentVersion, 0u);
    EXPECT_EQ(pool.acquire(), newer);
    // From an empty pool: a fresh editor that the pool does not keep.
    auto fresh = pool.acquire();
    EXPECT_TRUE(capture.contains("No warm editor — creating fresh"));
    EXPECT_TRUE(
        std::none_of(pool.warmEditors().begin(), pool.warmEditors().end(), [&](const auto& e) { return e == fresh; }));
    fillPool(pool);
    EXPECT_EQ(pool.warmEditors().size(), 2u);
    // Warm editors' pages become ready while they wait.
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return pool.warmEditors()[0]->isEditorReady() && pool.warmEditors()[1]->isEditorReady(); }));
}

// The pool says when it has filled up and none of its pages is loading any more: once per fill.
TEST(EditorPool, SaysOncePerFillWhenItHasSettled) {
    webViewResourceDir();
    EditorPool pool;
    pool.refillDelay = 20ms;
    pool.loadingCheckInterval = 10ms;
    int settled = 0;
    bool loadingAtSettle = false;
    pool.onSettled = [&] {
        ++settled;
        for (const auto& editor : pool.warmEditors()) {
            loadingAtSettle = loadingAtSettle || !(editor->isEditorReady() || editor->hasGivenUpWaitingForReady() ||
                                                   editor->hasWebProcessTerminated());
        }
    };
    pool.warmUp();
    auto taken = pool.acquire();
    ASSERT_TRUE(runMainLoopUntil([&] { return settled == 1; }, 120s)) << "the pool never said it had settled";
    EXPECT_FALSE(loadingAtSettle) << "it said so while a page was still loading";
    EXPECT_TRUE(taken->isEditorReady() || taken->hasGivenUpWaitingForReady());
    runMainLoopFor(300ms);
    EXPECT_EQ(settled, 1);
    // A take and the refill after it: once more.
    pool.acquire();
    ASSERT_TRUE(runMainLoopUntil([&] { return settled == 2; }, 120s));
    EXPECT_FALSE(loadingAtSettle);
    EXPECT_EQ(pool.warmEditors().size(), static_cast<size_t>(EditorPool::targetSize));
}

TEST(EditorPool, ACrashedEditorIsReplacedNotHandedOut) {
    webViewResourceDir();
    EditorPool pool;
    pool.refillDelay = 100ms;
    pool.warmUp();
    fillPool(pool);
    ASSERT_EQ(pool.warmEditors().size(), 2u);
    ASSERT_TRUE(runMainLoopUntil([&] { return pool.warmEditors()[0]->isEditorReady(); }));
    auto crashed = pool.warmEditors()[0];
    webkit_web_view_terminate_web_process(crashed->webView());
    ASSERT_TRUE(runMainLoopUntil([&] {
        return std::none_of(pool.warmEditors().begin(), pool.warmEditors().end(),
                            [&](const auto& e) { return e == crashed; });
    }));
    fillPool(pool);
    EXPECT_EQ(pool.warmEditors().size(), 2u);
    for (int i = 0; i < 3; ++i) {
        auto editor = pool.acquire();
        EXPECT_NE(editor, crashed);
        EXPECT_FALSE(editor->hasWebProcessTerminated());
    }
}

TEST(EditorPool, AnEditorThatGaveUpIsNotHandedOut) {
    webViewResourceDir();
    ScopedPageMode pageMode(R"({"ready": "never"})");
    ScopedOverride readyTimeout(EditorWebViewTestAccess::readyTimeout(), std::chrono::milliseconds(300ms));
    ScopedOverride stallTimeout(EditorWebViewTestAccess::stallTimeout(), std::chrono::milliseconds(0ms));
    EditorPool pool;
    pool.refillDelay = 5000ms; // no refill during the test
    pool.warmUp();
    auto stuck = pool.warmEditors().front();
    ASSERT_TRUE(runMainLoopUntil([&] { return pool.warmEditors().empty(); }, 5s));
    EXPECT_TRUE(stuck->hasGivenUpWaitingForReady());
    setPageMode(std::nullopt);
    auto editor = pool.acquire();
    EXPECT_NE(editor, stuck);
}

TEST(EditorPool, AMissingPageIsNamedAndThePoolStopsReplacingEditors) {
    webViewResourceDir();
    TempDir empty;
    ScopedEnv resources("PENVARRO_RESOURCES", empty.path().string());
    platform::LogCapture capture;
    EditorPool pool;
    pool.refillDelay = 20ms;
    pool.warmUp();
    // Every warm editor gives up at once; after a few the pool stops making new ones.
    ASSERT_TRUE(runMainLoopUntil([&] { return pool.isBackingOff() && pool.pendingRefills() == 0; }));
    watchPool(pool, 300ms);
    EXPECT_TRUE(pool.warmEditors().empty());
    EXPECT_EQ(pool.pendingRefills(), 0);
    const auto folder = (empty.path() / "TolvEditor").string();
    std::size_t missingLines = 0;
    for (const auto& line : capture.lines("EditorWebView")) {
        if (line.message.find("Editor page files missing") != std::string::npos) ++missingLines;
    }
    EXPECT_EQ(missingLines, 1u) << "one error for the whole run";
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "not replacing them until one is needed"));

    // A window that takes an editor learns why it cannot show one.
    auto editor = pool.acquire();
    bool failed = false;
    auto hooks = ViewHooks::on(*editor);
    hooks->readyTimeout = [&] { failed = true; };
    ASSERT_TRUE(runMainLoopUntil([&] { return failed; }));
    EXPECT_TRUE(editor->hasGivenUpWaitingForReady());
    EXPECT_NE(internals(editor).pageProblem().find("looked in " + folder), std::string::npos)
        << internals(editor).pageProblem();
}

TEST(EditorPool, ARefillThatWaitsForLoadingEditorsLoadsOnePageAtATime) {
    webViewResourceDir();
    EditorPool pool;
    pool.refillDelay = 20ms;
    pool.loadingCheckInterval = 10ms;
    pool.quietAfterLoading = 100ms;
    pool.refillWaitsForLoadingEditors = true;
    pool.warmUp();
    auto taken = pool.acquire();
    // Warming again while the taken editor loads starts nothing beside it.
    pool.warmUp();
    EXPECT_TRUE(pool.warmEditors().empty());
    // Every editor the pool adds comes after all earlier ones, the taken one too, have finished
    // loading (on a loaded machine a page may also give up).
    std::vector<std::shared_ptr<EditorWebView>> seen{taken};
    std::size_t most = 0;
    bool overlapped = false;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            most = std::max(most, pool.warmEditors().size());
            for (const auto& editor : pool.warmEditors()) {
                if (std::find(seen.begin(), seen.end(), editor) != seen.end()) continue;
                for (const auto& earlier : seen) {
                    const bool finished = earlier->isEditorReady() || earlier->hasGivenUpWaitingForReady() ||
                                          earlier->hasWebProcessTerminated();
                    overlapped = overlapped || !finished;
                }
                seen.push_back(editor);
            }
            return pool.warmEditors().size() == 2 && pool.pendingRefills() == 0;
        },
        60s));
    EXPECT_FALSE(overlapped) << "a warm editor started loading beside another that had not finished";
    EXPECT_LE(most, static_cast<size_t>(EditorPool::targetSize));
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return pool.warmEditors()[1]->isEditorReady() || pool.warmEditors()[1]->hasGivenUpWaitingForReady(); }));

    // An editor that gave up or lost its page does not hold the refills back.
    pool.acquire();
    webkit_web_view_terminate_web_process(pool.warmEditors()[0]->webView());
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return pool.warmEditors().size() == 2 && pool.pendingRefills() == 0 &&
                   std::none_of(pool.warmEditors().begin(), pool.warmEditors().end(),
                                [](const auto& e) { return e->hasWebProcessTerminated(); });
        },
        60s));
}

TEST(EditorPool, ARefillThatWaitsForLoadingEditorsAlsoWaitsWhileOneTakesInEdits) {
    webViewResourceDir();
    EditorPool pool;
    pool.refillDelay = 20ms;
    pool.loadingCheckInterval = 10ms;
    pool.quietAfterLoading = 0ms;
    // Longer than the machine has been up: editors that never took an edit in must not count as
    // typing just now (the clock starts at boot).
    pool.quietAfterTyping = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch()) +
                            1h;
    pool.refillWaitsForLoadingEditors = true;
    pool.warmUp();
    // The second page waits for the first even with no quiet asked for after it: two pages
    // loading at once in the shared web process could leave one stalled on a busy machine.
    ASSERT_TRUE(runMainLoopUntil([&] { return pool.warmEditors().size() == 2; }, 120s));
    EXPECT_TRUE(pool.warmEditors().front()->isEditorReady() || pool.warmEditors().front()->hasGivenUpWaitingForReady())
        << "the refill did not wait for the loading page";
    const auto settled = [&] {
        return pool.warmEditors().size() == 2 && pool.pendingRefills() == 0 &&
               std::all_of(pool.warmEditors().begin(), pool.warmEditors().end(),
                           [](const auto& e) { return e->isEditorReady() || e->hasGivenUpWaitingForReady(); });
    };
    // Two pages load one after the other: as long as fillPool allows on a busy machine.
    ASSERT_TRUE(runMainLoopUntil(settled, 120s));

    // A window takes an editor and its first edit comes in before the refill looks.
    auto taken = pool.acquire();
    auto& core = internals(taken).coreModule();
    core.applyIncrementalChanges({}, core.currentContent().length(), core.currentEpoch(), core.lastAcceptedSeq() + 1);
    EXPECT_EQ(pool.pendingRefills(), 1);
    // No page starts loading beside the typing.
    runMainLoopFor(300ms);
    EXPECT_EQ(pool.warmEditors().size(), 1u);
    EXPECT_EQ(pool.pendingRefills(), 1);

    // Once the typing has paused long enough, the pool fills up.
    pool.quietAfterTyping = 0ms;
    EXPECT_TRUE(runMainLoopUntil([&] { return pool.warmEditors().size() == 2 && pool.pendingRefills() == 0; }, 120s));
}

TEST(EditorPool, ItsEditorsShareOneWebProcessAndAllLoadAgainAfterItEnds) {
    webViewResourceDir();
    ScopedOverride sharing(EditorWebViewTestAccess::sharesWebProcess(), true);
    EditorPool pool;
    pool.refillDelay = 20ms;
    pool.warmUp();
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return pool.warmEditors().size() == 2 && pool.warmEditors()[0]->isEditorReady() &&
                   pool.warmEditors()[1]->isEditorReady();
        },
        60s));
    auto first = pool.acquire();
    auto second = pool.acquire();
    // The end of one page's process is the end of both.
    webkit_web_view_terminate_web_process(first->webView());
    ASSERT_TRUE(
        runMainLoopUntil([&] { return first->hasWebProcessTerminated() && second->hasWebProcessTerminated(); }, 30s))
        << "the two editors did not share their web process";
    first->loadEditorPage();
    second->loadEditorPage();
    ASSERT_TRUE(runMainLoopUntil([&] { return first->isEditorReady() && second->isEditorReady(); }, 60s));
    EXPECT_FALSE(first->hasWebProcessTerminated());
    EXPECT_FALSE(second->hasWebProcessTerminated());
}

} // namespace editorPoolTests
