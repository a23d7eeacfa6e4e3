/*
 * Puts the host through the failures a page can have, such as drifted text, a broken change chain,
 * a ready timeout, crashes and refused or throwing commits, and follows its state back to healthy
 * or to failed. Page events go in through ScriptedEditor::emit, which calls the listener directly,
 * so the new state can be read on the next line; fetching text and committing need turns of the
 * main loop. Commit failures are queued in commitAnswers before the load that meets them. After a
 * crash or a reload the editor stays not ready until the test calls becomeReady, and the load
 * follows from there.
 */
#include "EditorHostTestSupport.h"

namespace editorHostRecoveryTests {

using namespace penvarro;
using namespace penvarro::test::host;
using FailureReason = EditorWebViewHost::FailureReason;
using DriftKind = editor::EditorSessionStateMachine::DriftKind;

namespace {
using EditorHostRecoveryTest = EditorHostFixture;
} // namespace

// Here the page wins: its text is fetched, handed to the document as a change, and then set as the
// synced content so that both sides agree again.
TEST_F(EditorHostRecoveryTest, ALengthDriftTakesThePageText) {
    makeLoaded();
    editor->editorText = "page text";
    editor->emit([](EditorHostListener& l) { l.onContentDrift(); });
    EXPECT_EQ(state(), State::resyncingFromEditor());
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    EXPECT_EQ(contentChanges, std::vector<std::string>{"page text"});
    EXPECT_EQ(editor->syncedContent, "page text");
}

// The opposite direction to a length drift: the page's text is not asked for, and the document's
// current text is committed anew under the same name.
TEST_F(EditorHostRecoveryTest, ABrokenChainRebuildsFromTheDocument) {
    makeLoaded();
    auto commits = editor->commits.size();
    // The recording document refers to this string, so the host reads the new text the next time
    // it asks.
    documentText = "document now";
    editor->emit([](EditorHostListener& l) { l.onChainBroken(); });
    EXPECT_EQ(state(), State::rebuildingFromDocument());
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    ASSERT_EQ(editor->commits.size(), commits + 1);
    EXPECT_EQ(editor->commits.back().text, "document now");
    EXPECT_EQ(editor->commits.back().filename, "a.md");
    // The scripted page would have answered "page text"; an empty list shows that it did not reach
    // the document.
    EXPECT_TRUE(contentChanges.empty());
}

TEST_F(EditorHostRecoveryTest, ADriftWhileLoadingIsIgnored) {
    make();
    update();
    // The first load has begun and not committed. It will replace the page's text anyway, so
    // neither event may start a resync or a rebuild beside it.
    editor->emit([](EditorHostListener& l) { l.onContentDrift(); });
    editor->emit([](EditorHostListener& l) { l.onChainBroken(); });
    EXPECT_EQ(state(), State::loading());
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    // A rebuild started by the broken chain would have added a second commit.
    EXPECT_EQ(editor->commits.size(), 1u);
}

TEST_F(EditorHostRecoveryTest, AReadyTimeoutFails) {
    // The timeout belongs to a page that has not reported ready, so the pane hears of the failure
    // before any load begins.
    editor->ready = false;
    make();
    editor->emit([](EditorHostListener& l) { l.onReadyTimeout(); });
    EXPECT_EQ(state(), State::failed(FailureReason::timeout));
    EXPECT_EQ(failures, std::vector<FailureReason>{FailureReason::timeout});
}

TEST_F(EditorHostRecoveryTest, ACrashReloadsThePageAndLoadsTheSameFileAgain) {
    inputs.appearance.fontSize = 17;
    makeLoaded();
    auto commits = editor->commits.size();
    editor->emit([](EditorHostListener& l) { l.onWebProcessCrash(); });
    EXPECT_EQ(state(), State::crashRecovery());
    // The scripted editor was ready from the start and no page load was asked of it before, so
    // this one is the answer to the crash.
    EXPECT_EQ(editor->pageLoads, 1);
    EXPECT_TRUE(logs.contains("[EditorView] Recovering from web process crash (attempt 1/2)"));
    // The second crash before the page is back is still answered; the third gives up.
    editor->emit([](EditorHostListener& l) { l.onWebProcessCrash(); });
    EXPECT_EQ(editor->pageLoads, 2);
    editor->becomeReady();
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    ASSERT_EQ(editor->commits.size(), commits + 1);
    EXPECT_EQ(editor->commits.back().filename, "a.md");
    EXPECT_EQ(editor->commits.back().appearance.fontSize, 17);
    // Getting back to healthy clears the count, so the limit applies to crashes in a row and not
    // to the whole life of the host.
    EXPECT_EQ(session().crashRecoveryCount, 0);

    // Nothing becomes ready between these, so the count is not cleared: the first two are attempts
    // 1 and 2, and the third goes over the limit of 2.
    for (int i = 0; i < 3; ++i) editor->emit([](EditorHostListener& l) { l.onWebProcessCrash(); });
    EXPECT_EQ(state(), State::failed(FailureReason::crashLimit));
    EXPECT_EQ(failures, std::vector<FailureReason>{FailureReason::crashLimit});
    EXPECT_TRUE(logs.contains("[EditorView] Crash recovery limit reached (2), giving up"));
}

TEST_F(EditorHostRecoveryTest, TheReloadActionKeepsTheFileAndTheLastAppearance) {
    makeLoaded();
    inputs.appearance.fontSize = 23;
    update();
    for (int i = 0; i < 3; ++i) editor->emit([](EditorHostListener& l) { l.onWebProcessCrash(); });
    ASSERT_EQ(state(), State::failed(FailureReason::crashLimit));
    // Set by hand so that there is something for the reload action to clear.
    session().sessionSM.resyncAttemptCount = 2;
    auto commits = editor->commits.size();

    ASSERT_TRUE(reloadAction);
    reloadAction();
    EXPECT_EQ(editor->reloads, 1);
    EXPECT_EQ(session().crashRecoveryCount, 0);
    EXPECT_EQ(session().sessionSM.resyncAttemptCount, 0);
    // The loaded id is forgotten so that the same file counts as not loaded when the page returns;
    // the file and appearance themselves are kept for that load.
    EXPECT_FALSE(session().loadState.loadedFileID);
    EXPECT_EQ(state(), State::failed(FailureReason::crashLimit)) << "unchanged until the page is ready";

    editor->becomeReady();
    EXPECT_EQ(state(), State::loading());
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    ASSERT_EQ(editor->commits.size(), commits + 1);
    EXPECT_EQ(editor->commits.back().filename, "a.md");
    EXPECT_EQ(editor->commits.back().appearance.fontSize, 23);
    // One for the first load and one for this return.
    EXPECT_EQ(recoveries, 2) << "the pane's overlay is not told the editor is back";
}

TEST_F(EditorHostRecoveryTest, TheReloadActionBeforeAnyLoadKeepsThePendingFile) {
    editor->ready = false;
    make();
    // Nothing has been loaded yet, so the reload has no loaded file to go back to and must leave
    // the pending one in place.
    editor->emit([](EditorHostListener& l) { l.onReadyTimeout(); });
    reloadAction();
    editor->becomeReady();
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    EXPECT_EQ(editor->commits.back().filename, "a.md");
}

TEST_F(EditorHostRecoveryTest, ARefusedCurrentCommitLeavesTheEditorReadOnlyAndRetriesOnce) {
    makeLoaded();
    editor->readOnlyCalls.clear();
    // The page refuses the switch to b.md, then takes the retry.
    editor->commitAnswers = {false, true};
    inputs.file = file("b.md");
    update();
    // The commits are a.md, the refused b.md and its retry. A commit is recorded before it is
    // answered, so this wait ends while the retry is still open and the read-only block is in
    // force.
    ASSERT_TRUE(settleUntil([&] { return editor->commits.size() >= 3; }));
    EXPECT_TRUE(editor->readOnly) << "editable over another file's text";
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy() && !editor->readOnly; }));
    // One block and one release: the retry does not set the flag a second time.
    EXPECT_EQ(editor->readOnlyCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(editor->commits.back().filename, "b.md");
    // The retry is a load of its own with a higher version, not the refused version sent again.
    EXPECT_GT(editor->commits.back().version, editor->commits[editor->commits.size() - 2].version);
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(logs.contains(platform::LogLevel::Error, "[EditorView] Page refused the current commit for: b.md"));
}

TEST_F(EditorHostRecoveryTest, ACommitThatKeepsFailingEndsInTheFailureOverlay) {
    // Reading mode also makes the page read-only, so it is off here to leave the failed commit as
    // the one cause.
    inputs.appearance.readingMode = false;
    makeLoaded();
    // The first attempt throws and its retry is refused, which uses up the single retry.
    editor->commitAnswers = {std::nullopt, false};
    inputs.file = file("b.md");
    update();
    ASSERT_TRUE(settleUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<FailureReason>{FailureReason::rebuildFailure});
    EXPECT_EQ(state(), State::failed(FailureReason::rebuildFailure));
    EXPECT_TRUE(editor->readOnly);
    EXPECT_TRUE(logs.contains(platform::LogLevel::Error, "[EditorView] Failed to load: page call failed"));

    // Turning reading mode off while blocked keeps the page read-only.
    inputs.appearance.readingMode = true;
    update();
    // Leaving reading mode would normally make the page editable, but the page still holds a.md's
    // text while the pane stands for b.md, and typing there would mix the two.
    inputs.appearance.readingMode = false;
    update();
    EXPECT_TRUE(editor->readOnly);

    // The overlay's reload brings the file back and the editor becomes editable again.
    reloadAction();
    // Both queued answers are used up, so this commit is accepted.
    editor->becomeReady();
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    EXPECT_FALSE(editor->readOnly);
    EXPECT_EQ(editor->commits.back().filename, "b.md");
}

TEST_F(EditorHostRecoveryTest, ARefusalForASupersededLoadIsOnlyDropped) {
    makeLoaded();
    editor->commitAnswers = {false};
    // A newer load starts while the page considers this one.
    editor->duringCommit = [&] {
        inputs.file = file("c.md");
        update();
    };
    inputs.file = file("b.md");
    update();
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy() && editor->commits.back().filename == "c.md"; }));
    EXPECT_TRUE(logs.contains("[EditorView] Dropped stale commit for: b.md"));
    EXPECT_FALSE(editor->readOnly);
    EXPECT_TRUE(failures.empty());
}

TEST_F(EditorHostRecoveryTest, ACrashBeforeAnyLoadStillLoadsThePendingFile) {
    editor->ready = false;
    make();
    inputs.file = file("b.md");
    update();
    editor->emit([](EditorHostListener& l) { l.onWebProcessCrash(); });
    EXPECT_EQ(state(), State::crashRecovery());
    // Crash recovery must keep the pending file, because with nothing loaded yet it is the sole
    // record of what to show.
    ASSERT_TRUE(session().pendingFile);
    editor->becomeReady();
    ASSERT_TRUE(settleUntil([&] { return state() == State::healthy(); }));
    EXPECT_EQ(editor->commits.back().filename, "b.md");
}

} // namespace editorHostRecoveryTests
