/*
 * Exercises the detail pane's actions on a real WindowState: retrying a preview, recording and
 * resetting compare sessions, limiting the find mode, clearing the notice and updating the search
 * counter. Most tests set the window up, call one free function and read the state back. Several
 * also arm an observation first, to show that a call which changes nothing stays silent. The last
 * test builds the editor's inputs from a window, a document and a pane, follows calls through them
 * in both directions, and then drops the window while the inputs live on.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detail/DetailPaneActions.h"
#include "editing/FindBarState.h"
#include "git/GitServiceRegistry.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Observation.h"
#include "state/WindowCompareState.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowNamingSession.h"
#include "state/WindowState.h"

#include <filesystem>

using namespace penvarro;
using editing::FindMode;
using editor::CompareSessionKind;
using model::HTMLDisplayMode;
using model::HTMLPreviewPhase;

namespace {

// The window is given raw pointers to the defaults, the notification center and the registry. It
// is declared last so that it is destroyed before them.
class DetailPaneActionsTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Resolved from the temporary directory, so tmp has to be declared first. Links in the path
    // are followed here, once for all URLs built from it.
    std::filesystem::path root = std::filesystem::weakly_canonical(tmp.path());
    platform::Defaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    std::shared_ptr<state::WindowState> window;

    void SetUp() override {
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        // Keeps the window's idea of temporary directories inside the test's own folder.
        context.temporaryDirectories = std::vector<std::filesystem::path>{root / "scratch-tmp"};
        window = state::WindowState::create(std::move(context));
    }

    // The tests never create the named file; the item is made from its URL.
    model::FileItem item(const std::string& name) const {
        return state::fileItemForURL(platform::FileURL(root / name));
    }

    // Whether `act` notifies observers of what `read` reads (1) or not (0). A tracking left
    // armed by an earlier call counts into its own counter.
    template <class Read>
    int changesOf(Read read, const std::function<void()>& act) {
        // The counter is shared because the observation can outlive this call. If `act` changes
        // nothing, the tracking stays armed and may fire later, when a local counter would be
        // gone.
        auto changes = std::make_shared<int>(0);
        platform::withObservationTracking(read, [changes] { ++*changes; });
        act();
        return *changes;
    }
};

} // namespace

TEST_F(DetailPaneActionsTest, RetryRenewsBothTokensAndResetsThePhase) {
    // A failed phase is set first, so that the return to idle is a visible change.
    window->setFile(item("page.html"));
    window->html().setHTMLPreviewPhase(HTMLPreviewPhase::failed("The HTML preview process stopped."));
    // `const auto` makes copies, so the old tokens are still there to compare after the retry has
    // renewed them.
    const auto fileToken = window->file()->reloadToken();
    const auto previewToken = window->html().htmlPreviewReloadToken();
    const auto id = window->file()->id();
    detail::retryHTMLPreview(*window);
    ASSERT_TRUE(window->file());
    // The identity must survive: the retry reloads the same file and does not open another one.
    EXPECT_EQ(window->file()->id(), id);
    EXPECT_NE(window->file()->reloadToken(), fileToken);
    EXPECT_NE(window->html().htmlPreviewReloadToken(), previewToken);
    EXPECT_TRUE(window->html().htmlPreviewPhase().isIdle());
}

TEST_F(DetailPaneActionsTest, RetryWithoutAFileStillRenewsThePreviewToken) {
    window->html().setHTMLPreviewPhase(HTMLPreviewPhase::loading());
    const auto previewToken = window->html().htmlPreviewReloadToken();
    detail::retryHTMLPreview(*window);
    EXPECT_FALSE(window->file());
    EXPECT_NE(window->html().htmlPreviewReloadToken(), previewToken);
    EXPECT_TRUE(window->html().htmlPreviewPhase().isIdle());
    // Already idle: nothing to tell.
    EXPECT_EQ(changesOf([&] { (void)window->html().htmlPreviewPhase(); }, [&] { detail::retryHTMLPreview(*window); }),
              0);
}

TEST_F(DetailPaneActionsTest, ARepeatedCompareReportNotifiesNothing) {
    auto read = [&] { (void)window->compare().compareSessionKind(); };
    // The session starts unset, so the first loading is a change. The same kind again is not, and
    // ready is a change once more.
    EXPECT_EQ(changesOf(read, [&] { detail::recordCompareSession(*window, CompareSessionKind::loading); }), 1);
    EXPECT_EQ(changesOf(read, [&] { detail::recordCompareSession(*window, CompareSessionKind::loading); }), 0);
    EXPECT_EQ(changesOf(read, [&] { detail::recordCompareSession(*window, CompareSessionKind::ready); }), 1);
    EXPECT_EQ(window->compare().compareSessionKind(), CompareSessionKind::ready);
}

TEST_F(DetailPaneActionsTest, ASwitchOfFileResetsTheCompareSession) {
    auto read = [&] { (void)window->compare().compareSessionKind(); };
    detail::recordCompareSession(*window, CompareSessionKind::partial);
    // A reset is silent when there is no session left: the first call clears partial and notifies,
    // the second finds nothing to clear.
    EXPECT_EQ(changesOf(read, [&] { detail::resetCompareSessionOnFileChange(*window); }), 1);
    EXPECT_EQ(window->compare().compareSessionKind(), std::nullopt);
    EXPECT_EQ(changesOf(read, [&] { detail::resetCompareSessionOnFileChange(*window); }), 0);
}

TEST_F(DetailPaneActionsTest, ReplaceFallsBackToFindInThePreview) {
    window->setFile(item("page.html"));
    window->html().setHTMLDisplayMode(HTMLDisplayMode::preview, false);
    window->find().setFindMode(FindMode::replace);
    // The mode is stored in the window before the call, because the function both receives the
    // requested mode and corrects the stored one.
    detail::clampFindModeInPreview(*window, FindMode::replace);
    EXPECT_EQ(window->find().findMode(), FindMode::find);

    window->html().setHTMLDisplayMode(HTMLDisplayMode::code, false);
    window->find().setFindMode(FindMode::replace);
    detail::clampFindModeInPreview(*window, FindMode::replace);
    EXPECT_EQ(window->find().findMode(), FindMode::replace) << "code keeps replace";

    // Switching to the preview with replace open falls back to find.
    auto findBar = editing::FindBarState::create();
    // Replace is still set from the step in code mode, so the switch to the preview has something
    // to undo.
    window->html().setHTMLDisplayMode(HTMLDisplayMode::preview, false);
    // Called after the display mode is stored, since the fallback depends on the window being in
    // the preview.
    detail::htmlDisplayModeChanged(*window, *findBar, HTMLDisplayMode::preview);
    EXPECT_EQ(window->find().findMode(), FindMode::find);
}

TEST_F(DetailPaneActionsTest, APartialFirstViewShowsTheLargeDocumentNotice) {
    using HUD = state::ActiveCompareHUD;
    // Each row: the kind the page reports and the notice afterwards.
    const std::vector<std::pair<CompareSessionKind, HUD>> steps{
        {CompareSessionKind::loading, HUD::none()},
        {CompareSessionKind::partial, HUD::largeDocPending()},
        {CompareSessionKind::loading, HUD::largeDocPending()},
        {CompareSessionKind::ready, HUD::none()},
        {CompareSessionKind::partial, HUD::largeDocPending()},
        {CompareSessionKind::timedOut, HUD::none()},
    };
    // The rows share one window, so each starts from the notice the row before it left. Loading
    // shows the difference: it raises nothing in the first row, yet keeps the pending notice in
    // the third. Ready and timedOut both take that notice away.
    for (const auto& [kind, hud] : steps) {
        detail::recordCompareSession(*window, kind);
        EXPECT_EQ(window->compare().activeCompareHUD(), hud) << editor::rawValue(kind);
    }
    // Another notice is not taken away by a ready session.
    const auto date = std::chrono::system_clock::now();
    window->compare().setActiveCompareHUD(HUD::noChanges(date));
    detail::recordCompareSession(*window, CompareSessionKind::ready);
    EXPECT_EQ(window->compare().activeCompareHUD(), HUD::noChanges(date));
    // A switch of file ends the pending notice with the session.
    detail::recordCompareSession(*window, CompareSessionKind::partial);
    detail::resetCompareSessionOnFileChange(*window);
    EXPECT_TRUE(window->compare().activeCompareHUD().isNone());
}

TEST_F(DetailPaneActionsTest, DismissingTheHUDClearsIt) {
    window->compare().setActiveCompareHUD(state::ActiveCompareHUD::largeDocPending());
    detail::dismissCompareHUD(*window);
    EXPECT_TRUE(window->compare().activeCompareHUD().isNone());
}

TEST_F(DetailPaneActionsTest, TheSearchCounterNotifiesOnlyRealChanges) {
    auto findBar = editing::FindBarState::create();
    // Both values are read, so a change to either one would fire the tracking.
    auto read = [&] {
        (void)findBar->matchCount();
        (void)findBar->currentMatchIndex();
    };
    // The count goes to 3 and the index to 1 in one call, which the tracking reports as 1. The
    // same numbers again report 0.
    EXPECT_EQ(changesOf(read, [&] { detail::applySearchCounter(*findBar, 3, 1, 0); }), 1);
    EXPECT_EQ(changesOf(read, [&] { detail::applySearchCounter(*findBar, 3, 1, 0); }), 0);
    EXPECT_EQ(findBar->matchCount(), 3);
    EXPECT_EQ(findBar->currentMatchIndex(), 1);
}

#include "detail/DetailEditorArguments.h"
#include "documents/DocumentEditPort.h"
#include "model/EditorContentChange.h"
#include "model/AppearanceSettings.h"

namespace {

// The document side of the pane: its text, and the edits that reached it.
struct ScriptedDocument : documents::DocumentEditPort {
    // Each entry is the file id, a bar and the text, so one comparison checks both the target and
    // the content.
    std::vector<std::string> edits;
    std::shared_ptr<const std::string> contentForEditor() override {
        return std::make_shared<const std::string>("# Text");
    }
    void contentDidChange(const std::string& id, const model::EditorContentChange& change) override {
        // Passes the text on to the string overload, so both kinds of edit land in the same list.
        contentDidChange(id, change.text.toUtf8());
    }
    void contentDidChange(const std::string& id, std::string text) override { edits.push_back(id + "|" + text); }
};

} // namespace

TEST_F(DetailPaneActionsTest, TheEditorsInputsFollowTheWindowAndOutliveItQuietly) {
    model::AppearanceSettings appearance([](const model::FilePreviewAppearance&) {}, defaults);
    // Reading mode is turned on here and forced editing below, so the two settings conflict and
    // the inputs must show which one wins.
    appearance.setReadingMode(true);
    auto failure = std::make_shared<detail::EditorFailureState>();
    detail::DetailPaneContext context;
    auto document = std::make_shared<ScriptedDocument>();
    // The reference points into the document and stays valid because the local shared pointer
    // keeps the document alive.
    std::vector<std::string>& edits = document->edits;
    context.document = document;
    // The pane shares the failure state with the test, which is how its reports are read back
    // below.
    auto pane = std::make_shared<detail::DetailHostPane>(failure, nullptr, nullptr);
    const auto file = item("notes.md");
    window->setFile(file);
    window->setForceEditable(true);
    window->naming().beginNewDocumentNamingSession(*file.url());
    // The anchor is stored with the file's URL, and the inputs are later asked for it by that same
    // URL.
    window->pendingAnchor = state::WindowState::PendingAnchor{*file.url(), "intro"};

    auto inputs = detail::makeEditorInputs(window, file, context, appearance, false, pane);
    EXPECT_EQ(inputs.file.id(), file.id());
    EXPECT_FALSE(inputs.appearance.readingMode) << "the window forces editing";
    EXPECT_EQ(inputs.documentHeaderHeight, 95);
    EXPECT_EQ(inputs.documentHeaderMaxWidth, std::optional<double>(800));
    // The inputs hold the document and the pane weakly, so they have to be locked before use. The
    // locals in this test keep both alive.
    ASSERT_EQ(inputs.document.lock(), document);
    EXPECT_EQ(inputs.pane.lock(), pane);
    EXPECT_EQ(*inputs.document.lock()->contentForEditor(), "# Text");
    // The text goes through the inputs to the document with the file's id in front, which gives
    // the id followed by "|typed".
    inputs.document.lock()->contentDidChange(inputs.file.id(), "typed");
    EXPECT_EQ(edits, std::vector<std::string>{file.id() + "|typed"});
    EXPECT_EQ(inputs.consumePendingAnchor(*file.url()), std::optional<std::string>("intro"));
    EXPECT_EQ(inputs.consumePendingAnchor(*file.url()), std::nullopt) << "handed over once";
    EXPECT_FALSE(inputs.compareBaselineResolver());
    EXPECT_FALSE(inputs.sourceModeEnabledProvider());
    // A failure reported to the pane sets the reason in the shared state, and a recovery clears it
    // again.
    inputs.pane.lock()->editorFailed(detail::EditorFailureState::FailureReason::syncFailure);
    EXPECT_EQ(failure->reason(), detail::EditorFailureState::FailureReason::syncFailure);
    inputs.pane.lock()->editorRecovered();
    EXPECT_EQ(failure->reason(), std::nullopt);

    // The window goes: every closure answers the empty value and does nothing.
    inputs.diffService.reset();
    window.reset();
    // The closures were made from a shared pointer to the window. They can answer empty only if
    // they do not keep the window alive themselves.
    EXPECT_EQ(inputs.fileGitStateProvider(), nullptr);
    EXPECT_EQ(inputs.consumePendingAnchor(*file.url()), std::nullopt);
}
