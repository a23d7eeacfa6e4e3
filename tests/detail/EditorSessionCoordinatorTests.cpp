#include "EditorHostTestSupport.h"

#include "detail/EditorSessionCoordinator.h"
#include "editor/CompareContext.h"
#include "editor/EditorAppearance.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <deque>

#include "TestSupport.h"

namespace editorSessionCoordinatorTests {

using namespace penvarro;
using namespace penvarro::editor;
using penvarro::detail::EditorSessionCoordinator;
using State = EditorSessionStateMachine::State;
using DriftKind = EditorSessionStateMachine::DriftKind;
using FailureReason = EditorSessionStateMachine::FailureReason;

namespace {

// An editor whose answers the test scripts: the host's scripted editor, whose page text can
// also be held back or changed while it is asked for, and whose page loads leave it ready.
class ScriptedEditor : public test::host::ScriptedEditor {
public:
    // Runs while getEditorText is awaited (to change the session under it).
    std::function<void()> duringGetText;
    // While set, getEditorText keeps its caller waiting; textRequested tells it has been asked.
    bool holdText = false;
    bool textRequested = false;

    ScriptedEditor() { editorText = std::string("page text"); }

    platform::Task<std::string> getEditorText() override {
        textRequested = true;
        co_await platform::yieldOnce();
        while (holdText) co_await platform::sleepFor(std::chrono::milliseconds(5));
        if (duringGetText) duringGetText();
        if (!editorText) throw std::runtime_error("no answer");
        co_return *editorText;
    }
    void loadEditorPage() override { ++pageLoads; }
    void giveUpReloading() override { ++giveUps; }
    int giveUps = 0;
};

struct EditorSessionCoordinatorTest : ::testing::Test {
    ScriptedEditor editor;
    std::shared_ptr<EditorSessionCoordinator> host = EditorSessionCoordinator::create();
    std::vector<FailureReason> failures;
    int recoveries = 0;
    std::vector<std::string> documentUpdates;
    std::string documentText = "document text";

    void SetUp() override {
        host->setEditor(&editor);
        host->onEditorFailed = [this](FailureReason r) { failures.push_back(r); };
        host->onEditorRecovered = [this] { ++recoveries; };
        host->onContentChanged = [this](const std::string& t) { documentUpdates.push_back(t); };
        host->contentSource = [this] { return std::make_shared<const std::string>(documentText); };
    }

    void makeHealthy() {
        host->editorBecameReady();
        host->loadState.loadGeneration = 1;
        host->loadState.loadedFileID = "file-1";
        host->contentCommitSucceeded();
        recoveries = 0;
    }

    void settle() { test::runMainLoopFor(std::chrono::milliseconds(50)); }
    bool settleUntil(std::function<bool()> done) { return test::runMainLoopUntil(done, std::chrono::seconds(5)); }
};

} // namespace

TEST_F(EditorSessionCoordinatorTest, StartsIdleWithNothingLoaded) {
    EXPECT_EQ(host->sessionSM.state, State::idle());
    EXPECT_EQ(host->sessionSM.previousState, State::idle());
    EXPECT_EQ(host->sessionSM.resyncAttemptCount, 0);
    EXPECT_FALSE(host->sessionSM.hasCommittedContent);
    EXPECT_EQ(host->loadState.loadGeneration, 0u);
    EXPECT_FALSE(host->loadState.loadedFileID);
}

TEST_F(EditorSessionCoordinatorTest, ReadyThenCommitMakesTheSessionHealthy) {
    host->crashRecoveryCount = 2;
    host->editorBecameReady();
    EXPECT_EQ(host->sessionSM.state, State::loading());
    EXPECT_EQ(host->crashRecoveryCount, 0);
    host->sessionSM.resyncAttemptCount = 1;
    host->contentCommitSucceeded();
    EXPECT_EQ(host->sessionSM.state, State::healthy());
    EXPECT_EQ(host->sessionSM.previousState, State::loading());
    EXPECT_TRUE(host->sessionSM.hasCommittedContent);
    EXPECT_EQ(host->sessionSM.resyncAttemptCount, 0);
    EXPECT_EQ(recoveries, 1);
}

TEST_F(EditorSessionCoordinatorTest, DriftOutsideAHealthySessionChangesNothing) {
    const State states[] = {State::idle(),
                            State::loading(),
                            State::resyncingFromEditor(),
                            State::rebuildingFromDocument(),
                            State::crashRecovery(),
                            State::failed(FailureReason::timeout)};
    for (const auto& s : states) {
        for (auto kind : {DriftKind::utf16Mismatch, DriftKind::chainBroken}) {
            host->sessionSM.state = s;
            host->sessionSM.previousState = State::idle();
            host->driftReported(kind);
            EXPECT_EQ(host->sessionSM.state, s);
            EXPECT_EQ(host->sessionSM.previousState, State::idle());
        }
    }
    EXPECT_TRUE(editor.begins.empty());
}

TEST_F(EditorSessionCoordinatorTest, LengthDriftInAValidSessionTakesTheEditorText) {
    makeHealthy();
    platform::LogCapture capture;
    host->driftReported(DriftKind::utf16Mismatch);
    EXPECT_EQ(host->sessionSM.state, State::resyncingFromEditor());
    EXPECT_EQ(host->sessionSM.resyncAttemptCount, 1);
    ASSERT_TRUE(settleUntil([&] { return host->sessionSM.state == State::healthy(); }));
    EXPECT_EQ(documentUpdates, std::vector<std::string>{"page text"});
    EXPECT_EQ(editor.syncedContent, "page text");
    EXPECT_EQ(host->sessionSM.resyncAttemptCount, 0);
    EXPECT_EQ(recoveries, 1);
    EXPECT_TRUE(editor.begins.empty()) << "a resync sends nothing to the page";
    bool logged = false;
    for (const auto& line : capture.lines()) logged |= line.message == "[EditorView] Editor→doc resync completed";
    EXPECT_TRUE(logged);
}

TEST_F(EditorSessionCoordinatorTest, RepairChoiceRebuildsWheneverTheEditorTextCannotBeTrusted) {
    struct Case {
        const char* name;
        DriftKind kind;
        bool ready;
        bool chain;
    } cases[] = {
        {"broken chain", DriftKind::chainBroken, true, true},
        {"editor not ready", DriftKind::utf16Mismatch, false, true},
        {"chain not continuous", DriftKind::utf16Mismatch, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.begins.clear();
        editor.commits.clear();
        editor.ready = c.ready;
        editor.chainContinuous = c.chain;
        makeHealthy();
        host->applied = EditorAppearance::fallback();
        host->applied->isDark = true;
        host->driftReported(c.kind);
        EXPECT_EQ(host->sessionSM.state, State::rebuildingFromDocument());
        EXPECT_EQ(editor.begins, std::vector<std::uint64_t>{2});
        ASSERT_TRUE(settleUntil([&] { return host->sessionSM.state == State::healthy(); }));
        ASSERT_EQ(editor.commits.size(), 1u);
        EXPECT_EQ(editor.commits[0].text, "document text");
        EXPECT_EQ(editor.commits[0].version, 2u);
        EXPECT_TRUE(editor.commits[0].appearance.isDark) << "the last applied appearance is reused";
        EXPECT_TRUE(documentUpdates.empty());
    }
}

TEST_F(EditorSessionCoordinatorTest, AFailedTextRequestFallsBackToARebuild) {
    makeHealthy();
    editor.editorText.reset();
    host->driftReported(DriftKind::utf16Mismatch);
    ASSERT_TRUE(settleUntil([&] { return host->sessionSM.state == State::healthy(); }));
    ASSERT_EQ(editor.commits.size(), 1u);
    EXPECT_EQ(editor.commits[0].text, "document text");
    EXPECT_EQ(editor.commits[0].appearance, EditorAppearance::fallback());
}

TEST_F(EditorSessionCoordinatorTest, AStaleEditorSnapshotIsDiscarded) {
    makeHealthy();
    // A file switch begins while the page's text is on its way: its load is still under way.
    editor.duringGetText = [&] {
        host->loadState.loadedFileID = "file-2";
        host->loadState.loadTask = platform::detach(
            []() -> platform::Task<void> { co_await platform::sleepFor(std::chrono::seconds(30)); });
    };
    host->driftReported(DriftKind::utf16Mismatch);
    settle();
    EXPECT_EQ(host->sessionSM.state, State::resyncingFromEditor());
    EXPECT_TRUE(documentUpdates.empty());
    EXPECT_FALSE(editor.syncedContent);
    EXPECT_TRUE(editor.commits.empty()) << "a rebuild cut into the newer load";
}

TEST_F(EditorSessionCoordinatorTest, AStaleEditorSnapshotWithNoNewerLoadRebuildsFromTheDocument) {
    makeHealthy();
    // The page's epoch moved while its text was read, and no load is coming to settle it.
    editor.duringGetText = [&] { editor.epoch += 1; };
    host->driftReported(DriftKind::utf16Mismatch);
    ASSERT_TRUE(settleUntil([&] { return host->sessionSM.state == State::healthy(); }));
    EXPECT_TRUE(documentUpdates.empty()) << "the stale page text reached the document";
    ASSERT_EQ(editor.commits.size(), 1u);
    EXPECT_EQ(editor.commits[0].text, "document text");
    EXPECT_EQ(editor.commits[0].version, 2u);
    EXPECT_EQ(recoveries, 1);
}

TEST_F(EditorSessionCoordinatorTest, ARebuildThatKeepsFailingEndsInRebuildFailure) {
    makeHealthy();
    editor.commitAnswers = {false, std::nullopt, false};
    host->driftReported(DriftKind::chainBroken);
    ASSERT_TRUE(settleUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<FailureReason>{FailureReason::rebuildFailure});
    EXPECT_EQ(host->sessionSM.state, State::failed(FailureReason::rebuildFailure));
    EXPECT_EQ(editor.commits.size(), 3u);
    EXPECT_EQ(failureOverlayTitle(FailureReason::rebuildFailure), "Editor rebuild failed");
}

TEST_F(EditorSessionCoordinatorTest, ARebuildThatFailsOnceRecoversOnTheRetry) {
    makeHealthy();
    editor.commitAnswers = {false, true};
    host->driftReported(DriftKind::chainBroken);
    ASSERT_TRUE(settleUntil([&] { return host->sessionSM.state == State::healthy(); }));
    EXPECT_EQ(editor.commits.size(), 2u);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(host->loadState.loadGeneration, 3u) << "each attempt is a new content version";
}

TEST_F(EditorSessionCoordinatorTest, ARebuildOvertakenByANewerLoadIsLeftAlone) {
    makeHealthy();
    editor.commitAnswers = {false};
    host->driftReported(DriftKind::chainBroken);
    host->loadState.loadGeneration += 1; // the host started a new load meanwhile
    settle();
    test::runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(editor.commits.size(), 1u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(EditorSessionCoordinatorTest, TwoCrashesReloadAndTheThirdGivesUp) {
    makeHealthy();
    auto file = model::FileItem::forFile(platform::FileURL::fromPath("/tmp/a.md"));
    host->loadState.loadedFile = file;
    host->applied = EditorAppearance::fallback();
    bool readyRan = false;
    host->readyHandler = [&] { readyRan = true; };

    host->webProcessEnded();
    EXPECT_EQ(host->sessionSM.state, State::crashRecovery());
    EXPECT_EQ(host->crashRecoveryCount, 1);
    EXPECT_EQ(editor.pageLoads, 1);
    EXPECT_EQ(host->pendingFile, file);
    EXPECT_FALSE(host->loadState.loadedFile);
    EXPECT_FALSE(host->loadState.loadedFileID);
    EXPECT_EQ(host->pending, host->applied);
    ASSERT_TRUE(editor.readyHandler);
    editor.readyHandler();
    EXPECT_TRUE(readyRan);

    host->webProcessEnded();
    EXPECT_EQ(host->crashRecoveryCount, 2);
    EXPECT_EQ(editor.pageLoads, 2);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(editor.giveUps, 0);

    // Nothing reloads it now: the editor is told, and counts as given up (the window's keys
    // then wait for it no more).
    host->webProcessEnded();
    EXPECT_EQ(editor.pageLoads, 2);
    EXPECT_EQ(editor.giveUps, 1);
    EXPECT_EQ(failures, std::vector<FailureReason>{FailureReason::crashLimit});
    EXPECT_EQ(host->sessionSM.state, State::failed(FailureReason::crashLimit));
}

TEST_F(EditorSessionCoordinatorTest, AReadyReportBetweenCrashesResetsTheCount) {
    makeHealthy();
    host->webProcessEnded();
    host->webProcessEnded();
    host->editorBecameReady();
    host->webProcessEnded();
    EXPECT_EQ(host->crashRecoveryCount, 1);
    EXPECT_TRUE(failures.empty());
}

// A page ended for its memory comes back once; the second time the editor gives up and says
// why, even when the page reported ready in between (a note's images end it once shown).
TEST_F(EditorSessionCoordinatorTest, ASecondEndingForMemoryGivesUpEvenAfterAReadyReport) {
    makeHealthy();
    host->webProcessEnded(true);
    EXPECT_EQ(editor.pageLoads, 1);
    host->editorBecameReady();
    host->webProcessEnded(true);
    EXPECT_EQ(editor.pageLoads, 1) << "not reloaded again";
    EXPECT_EQ(failures, std::vector<FailureReason>{FailureReason::memoryLimit});
    EXPECT_EQ(editor.giveUps, 1);
    EXPECT_EQ(host->sessionSM.state, State::failed(FailureReason::memoryLimit));
}

// A page that stops answering is reported as such (the overlay offers the reload) without a
// reload of its own; answering again puts the session back where it was. A page already failed
// for another reason keeps that reason.
TEST_F(EditorSessionCoordinatorTest, APageThatStopsAnsweringIsReportedUntilItAnswersAgain) {
    makeHealthy();
    host->webProcessStoppedAnswering();
    EXPECT_EQ(host->sessionSM.state, State::failed(FailureReason::notResponding));
    EXPECT_EQ(failures, std::vector<FailureReason>{FailureReason::notResponding});
    EXPECT_EQ(editor.pageLoads, 0) << "the page is not reloaded by itself";
    host->webProcessAnswersAgain();
    EXPECT_EQ(host->sessionSM.state, State::healthy());
    EXPECT_EQ(recoveries, 1);

    host->editorNotReady();
    host->webProcessStoppedAnswering();
    host->webProcessAnswersAgain();
    EXPECT_EQ(host->sessionSM.state, State::failed(FailureReason::timeout));
    EXPECT_EQ(failures, (std::vector<FailureReason>{FailureReason::notResponding, FailureReason::timeout}));
    EXPECT_EQ(recoveries, 1);
}

// A page that stopped answering and is then ended (Reload Editor ends it), or that ends by
// itself, comes back with the scripts of its note's HTML blocks held off: one of them may have
// done it. The pane is told why after the commit, for a text that has an HTML block; another
// file loaded into the editor runs its scripts again.
TEST_F(EditorSessionCoordinatorTest, APageThatHungOrEndedComesBackWithItsBlockScriptsHeldOff) {
    using ScriptsHeld = EditorSessionCoordinator::ScriptsHeld;
    std::vector<std::optional<ScriptsHeld>> shown;
    host->onScriptsHeldShown = [&](std::optional<ScriptsHeld> reason) { shown.push_back(reason); };
    documentText = "# Notes\n\n<div><script>for (;;) {}</script></div>\n";
    const struct {
        std::function<void()> end;
        ScriptsHeld reason;
    } cases[] = {
        {[&] {
             host->webProcessStoppedAnswering();
             host->webProcessEnded();
         },
         ScriptsHeld::pageStoppedAnswering},
        {[&] { host->webProcessEnded(); }, ScriptsHeld::pageEnded},
        {[&] { host->webProcessEnded(true); }, ScriptsHeld::pageOutOfMemory},
    };
    for (const auto& c : cases) {
        makeHealthy();
        shown.clear();
        editor.blockScriptHolds.clear();
        c.end();
        EXPECT_EQ(host->scriptsHeld, c.reason);
        EXPECT_EQ(host->scriptsHeldFileID, "file-1");
        EXPECT_EQ(editor.blockScriptHolds, std::vector<bool>{true});
        EXPECT_GT(editor.pageLoads, 0);
        // The page came back and took the text.
        host->editorBecameReady();
        host->loadState.loadedFileID = "file-1";
        host->contentCommitSucceeded();
        EXPECT_EQ(shown, std::vector<std::optional<ScriptsHeld>>{c.reason});
        host->memoryLimitEndings = 0;
    }

    // A text without an HTML block has nothing held to tell of.
    documentText = "# Notes\n\n```html\n<div>code</div>\n```\n";
    host->contentCommitSucceeded();
    EXPECT_EQ(shown.back(), std::nullopt);

    // The same file loading again keeps the hold; another one lets the scripts run.
    host->fileLoading("file-1");
    EXPECT_TRUE(host->scriptsHeld);
    host->fileLoading("file-2");
    EXPECT_FALSE(host->scriptsHeld);
    EXPECT_EQ(editor.blockScriptHolds.back(), false);
    host->contentCommitSucceeded();
    EXPECT_EQ(shown.back(), std::nullopt);
}

// An answer again before the page ended: the ending is not put down to a hang.
TEST_F(EditorSessionCoordinatorTest, APageThatAnsweredAgainBeforeItEndedIsNotTakenAsHung) {
    makeHealthy();
    host->webProcessStoppedAnswering();
    host->webProcessAnswersAgain();
    host->webProcessEnded();
    EXPECT_EQ(host->scriptsHeld, EditorSessionCoordinator::ScriptsHeld::pageEnded);
}

TEST(EditorSessionRecords, AnHTMLBlockIsALineThatOpensWithATagOutsideCode) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"# Notes\n\nplain text with <b>bold</b>\n", false},
        {"<div>\nblock\n</div>\n", true},
        {"# Notes\n\n   <script>x()</script>\n", true},
        {"    <div>indented code</div>\n", false},
        {"<!-- a comment -->\n", true},
        {"</div>\n", true},
        {"a < b\n<3 hearts\n", false},
        {"```html\n<div>code</div>\n```\n", false},
        {"~~~\n<div>\n```\n<p>still code</p>\n~~~\nafter\n", false},
        {"```\ncode\n```\n<canvas></canvas>", true},
    };
    for (const auto& [text, has] : cases) EXPECT_EQ(EditorSessionCoordinator::hasHTMLBlock(text), has) << text;
    EXPECT_NE(EditorSessionCoordinator::scriptsHeldMessage(EditorSessionCoordinator::ScriptsHeld::pageEnded),
              EditorSessionCoordinator::scriptsHeldMessage(EditorSessionCoordinator::ScriptsHeld::pageOutOfMemory));
}

TEST_F(EditorSessionCoordinatorTest, ReadyTimeoutFails) {
    host->editorNotReady();
    EXPECT_EQ(host->sessionSM.state, State::failed(FailureReason::timeout));
    EXPECT_EQ(failures, std::vector<FailureReason>{FailureReason::timeout});
}

TEST(EditorSessionRecords, OverlayTitlesAndEquality) {
    EXPECT_EQ(failureOverlayTitle(FailureReason::timeout), "Editor failed to initialize");
    EXPECT_EQ(failureOverlayTitle(FailureReason::crashLimit), "Editor crashed repeatedly");
    EXPECT_EQ(failureOverlayTitle(FailureReason::syncFailure), "Content sync failed");
    EXPECT_EQ(failureOverlayTitle(FailureReason::rebuildFailure), "Editor rebuild failed");
    EXPECT_EQ(failureOverlayTitle(FailureReason::notResponding), "Editor is not responding");
    EXPECT_NE(State::failed(FailureReason::timeout), State::failed(FailureReason::crashLimit));
    EXPECT_NE(State::driftDetected(DriftKind::chainBroken), State::driftDetected(DriftKind::utf16Mismatch));

    auto a = EditorAppearance::fallback();
    auto b = a;
    b.fullWidth = !a.fullWidth;
    EXPECT_NE(a, b);

    CompareContext c1{platform::FileURL::fromPath("/tmp/x.md"), "v1", DiffModeType::inline_, {}};
    CompareContext c2 = c1;
    c2.mode = DiffModeType::split;
    EXPECT_NE(c1, c2);
}

TEST_F(EditorSessionCoordinatorTest, RepairTasksDoNotKeepAGoneHostAlive) {
    // A host that goes away in the middle of a resync: the answer is not acted on, and the
    // coordinator is released with its host rather than kept by its own task.
    makeHealthy();
    editor.holdText = true;
    host->driftReported(DriftKind::utf16Mismatch);
    ASSERT_TRUE(settleUntil([&] { return editor.textRequested; }));
    std::weak_ptr<EditorSessionCoordinator> weak = host;
    host.reset();
    EXPECT_TRUE(weak.expired()) << "the resync task keeps the coordinator";
    editor.holdText = false;
    settle();
    EXPECT_TRUE(documentUpdates.empty());
    EXPECT_EQ(recoveries, 0);

    // A rebuild waiting to try again after a failed commit: no further attempt reaches the page.
    host = EditorSessionCoordinator::create();
    SetUp();
    makeHealthy();
    editor.commits.clear();
    editor.commitAnswers = {false, true};
    host->driftReported(DriftKind::chainBroken);
    // The failed answer has been taken: the task now waits before its next attempt.
    ASSERT_TRUE(settleUntil([&] { return editor.commits.size() == 1 && editor.commitAnswers.size() == 1; }));
    weak = host;
    host.reset();
    EXPECT_TRUE(weak.expired()) << "the rebuild task keeps the coordinator";
    test::runMainLoopFor(std::chrono::milliseconds(400));
    EXPECT_EQ(editor.commits.size(), 1u) << "a rebuild ran for a host that is gone";
    EXPECT_EQ(recoveries, 0);
}

TEST_F(EditorSessionCoordinatorTest, AFailedTextRequestAfterTheSessionMovedOnRebuildsNothing) {
    // The page's process dies while the resync waits for its text: the request fails, but crash
    // recovery owns the session now and no rebuild may cut into it.
    makeHealthy();
    editor.holdText = true;
    editor.editorText.reset();
    host->driftReported(DriftKind::utf16Mismatch);
    ASSERT_TRUE(settleUntil([&] { return editor.textRequested; }));
    host->webProcessEnded();
    editor.holdText = false;
    test::runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(host->sessionSM.state, State::crashRecovery());
    EXPECT_TRUE(editor.begins.empty()) << "a rebuild was started during crash recovery";
    EXPECT_TRUE(editor.commits.empty());
    EXPECT_TRUE(failures.empty());
}

} // namespace editorSessionCoordinatorTests
