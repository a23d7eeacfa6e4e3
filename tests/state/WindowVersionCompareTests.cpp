/*
 * Drives a window's version compare against the version store in env.dir and reads the outcome
 * back from the compare state: the listing, the compared text, the context and the notice. The
 * fixture builds the window and stores two snapshots; a test then shows a file, opens the compare
 * and picks or leaves a version. Tasks are run to their end with runBlocking, while a listing that
 * arrives through the main loop is awaited with runMainLoopUntil. The shared clock env.clockNow
 * dates the snapshots, so a test moves it to make a later version.
 */
#include "state/WindowCompareState.h"
#include "state/WindowState.h"

#include <gtest/gtest.h>

#include "../git/VersionHistoryTestSupport.h"
#include "TestSupport.h"
#include "documents/DocumentController.h"
#include "git/CurrentFileGitTracker.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "git/DiffService.h"
#include "git/GitServiceRegistry.h"
#include "model/AppearanceSettings.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "state/WindowServices.h"

namespace windowVersionCompareTests {

namespace {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using state::WindowState;
using test::runMainLoopUntil;
namespace fs = std::filesystem;

// A window over the real version store of its own folder, showing notes.md, whose history holds
// "first" (10:00) and "second" (11:00).
struct VersionCompareFixture : ::testing::Test {
    // First member, because the ones below take their paths and files from it while they are
    // constructed; destruction runs in reverse, so the folder's environment also goes last.
    git::testing::VersionHistoryEnvironment env;
    platform::Defaults defaults{env.dir / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    platform::DocumentRegistry documents{platform::RecentDocuments(env.dir / "recent.xbel")};
    model::AppearanceSettings appearance{[](const model::FilePreviewAppearance&) {}, defaults};
    // Declared after the objects whose addresses the context carries (defaults, center, registry,
    // documents, appearance), so the fixture lets go of the window before they are destroyed.
    std::shared_ptr<WindowState> window;
    // The text differs from both stored snapshots, so a compare with either has changes to show;
    // the notice test stores this same text to get none.
    FileURL url = env.write("notes.md", "now\n");
    FileURL other = env.write("other.md", "other\n");

    VersionCompareFixture() {
        state::WindowStateContext context;
        context.documentControllerServices.document.versionHistory = env.service;
        context.documentControllerServices.document.alerts = std::make_shared<documents::ScriptedAlertPresenter>();
        context.documentControllerServices.saveDialog = std::make_shared<documents::ScriptedSaveDialogPresenter>();
        context.documentControllerServices.documentRegistry = &documents;
        context.defaults = &defaults;
        context.appearance = &appearance;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        context.temporaryDirectories = std::vector<fs::path>{env.dir / "scratch-tmp"};
        window = WindowState::create(std::move(context));
        EXPECT_TRUE(env.service->storeSnapshot("first\n", url));
        // Gives the two snapshots different dates. The clock then stays at the second one's time,
        // which is why tests can expect env.clockNow as the newest version's date.
        env.clockNow += 1h;
        EXPECT_TRUE(env.service->storeSnapshot("second\n", url));
    }
    ~VersionCompareFixture() override {
        // Asks first whether each part was built, so that cleaning up deals only with what the
        // test really used. Both run while the window and the objects it points to are still
        // alive.
        if (window->hasBuiltDocumentController()) window->documentController()->stopObservingDocument();
        if (window->services().hasBuiltCurrentFileGitTracker()) window->services().currentFileGitTracker()->teardown();
    }

    // Returns once the content is loaded, so a compare opened next has the document's text. A
    // failed ASSERT here leaves only show(), not the calling test.
    void show(const FileURL& file) {
        platform::runBlocking(window->documentController()->openFile(file));
        platform::runBlocking(window->documentController()->reading()->waitForContent());
        ASSERT_TRUE(window->documentController()->currentDocument());
    }
    state::WindowCompareState& compare() { return window->compare(); }
    // Reads each text from the file the entry points to, in listing order. An unavailable entry
    // gets a marker instead, since its file may be gone.
    std::vector<std::string> listedTexts() {
        std::vector<std::string> texts;
        for (const auto& entry : compare().storedVersions().entries)
            texts.push_back(entry.isAvailable ? test::readFile(entry.fileVersion.contentPath) : "<unavailable>");
        return texts;
    }
};

// The window follows its file's versions (the File menu's items and the chip's picker), newest
// first; the compare opens with the newest, another can be picked, and leaving the file ends it.
TEST_F(VersionCompareFixture, TheCompareShowsTheNewestVersionAndFollowsThePicker) {
    show(url);
    compare().followStoredVersions();
    // The listing is not there as soon as followStoredVersions() returns, so the main loop runs
    // until it has arrived.
    ASSERT_TRUE(runMainLoopUntil([&] { return compare().currentFileHasStoredVersions(); }));
    EXPECT_EQ(listedTexts(), (std::vector<std::string>{"second\n", "first\n"}));

    platform::runBlocking(compare().openVersionCompare());
    ASSERT_TRUE(compare().comparedVersion());
    EXPECT_EQ(compare().comparedVersion()->text, "second\n");
    const auto context = compare().currentCompareContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->fileURL, url);
    EXPECT_EQ(context->baseVersionDate, env.clockNow);
    EXPECT_EQ(context->baseVersionID, compare().storedVersions().entries[0].fileVersion.identifier);

    // Entry 1 is the older snapshot. Picking it replaces the compared version in place, without
    // leaving the compare first.
    platform::runBlocking(compare().compareWithVersion(compare().storedVersions().entries[1]));
    EXPECT_EQ(compare().comparedVersion()->text, "first\n");
    EXPECT_EQ(compare().currentCompareContext()->baseVersionID,
              compare().storedVersions().entries[1].fileVersion.identifier);

    compare().exitCompareForCurrentFile();
    EXPECT_FALSE(compare().comparedVersion());
    EXPECT_FALSE(compare().currentCompareContext());

    platform::runBlocking(compare().openVersionCompare());
    ASSERT_TRUE(compare().currentCompareContext());
    show(other);
    EXPECT_FALSE(compare().comparedVersion()) << "another file ends the compare";
    EXPECT_TRUE(compare().compareContexts().empty());
    // Waits for the listing to change over to other.md, so that the check after it speaks of this
    // file and not of notes.md's listing.
    ASSERT_TRUE(runMainLoopUntil([&] { return compare().storedVersions().url == other; }));
    EXPECT_FALSE(compare().currentFileHasStoredVersions());
}

// A version whose stored text is gone: listed as unavailable, skipped by the compare, and a pick
// of it leaves the compare as it was.
TEST_F(VersionCompareFixture, AVersionWhoseTextIsGoneIsUnavailableAndSkipped) {
    show(url);
    // No followStoredVersions() call comes before this: opening the compare fills the listing by
    // itself, which the next line relies on.
    platform::runBlocking(compare().openVersionCompare());
    // A copy, not a reference: the listing is renewed below, while this entry must keep naming the
    // removed file for the stale pick at the end.
    auto newest = compare().storedVersions().entries[0];
    ASSERT_TRUE(fs::remove(newest.fileVersion.contentPath));
    compare().exitCompareForCurrentFile();

    // Opening again looks at the files anew: entry 0 has lost its text, so the compare falls to
    // entry 1, "first".
    platform::runBlocking(compare().openVersionCompare());
    EXPECT_EQ(listedTexts(), (std::vector<std::string>{"<unavailable>", "first\n"}));
    ASSERT_TRUE(compare().comparedVersion());
    EXPECT_EQ(compare().comparedVersion()->text, "first\n");

    newest.isAvailable = true; // as an older listing had it
    platform::LogCapture capture;
    platform::runBlocking(compare().compareWithVersion(newest));
    EXPECT_EQ(compare().comparedVersion()->text, "first\n");
    EXPECT_TRUE(capture.contains("cannot be read"));
    // The listing goes by the file and not by the picked copy, which claimed to be available.
    EXPECT_FALSE(compare().storedVersions().entries[0].isAvailable);
}

// The notice over the compare: no changes against a version with the document's text; side by
// side asked for a large text shows inline and says so.
TEST_F(VersionCompareFixture, TheNoticeTellsOfNoChangesAndOfTheInlineFallback) {
    appearance.setDiffViewStyle(model::DiffViewStyle::split);
    // The clock has not moved since "second", so both carry the same date; the one stored last
    // must still be listed first. The listing is now "now", "second", "first".
    ASSERT_TRUE(env.service->storeSnapshot("now\n", url));
    show(url);
    platform::runBlocking(compare().openVersionCompare());
    EXPECT_EQ(compare().comparedVersion()->text, "now\n");
    EXPECT_EQ(compare().activeCompareHUD(), state::ActiveCompareHUD::noChanges(env.clockNow));
    EXPECT_EQ(compare().currentCompareContext()->mode, editor::DiffModeType::split);

    // Cleared by hand, so the isNone() check below shows that a compare with changes raises no
    // notice of its own, not that it takes an old one away.
    compare().setActiveCompareHUD(state::ActiveCompareHUD::none());
    platform::runBlocking(compare().compareWithVersion(compare().storedVersions().entries[1]));
    EXPECT_EQ(compare().currentCompareContext()->mode, editor::DiffModeType::split);
    EXPECT_TRUE(compare().activeCompareHUD().isNone());

    // Exactly largeCompareBytes long, so the version alone reaches the limit. Parentheses are
    // needed: braces would make a string of two characters.
    const std::string large(state::WindowCompareState::largeCompareBytes, 'x');
    env.clockNow += 1h;
    ASSERT_TRUE(env.service->storeSnapshot(large, url));
    compare().exitCompareForCurrentFile();
    platform::runBlocking(compare().openVersionCompare());
    EXPECT_EQ(compare().comparedVersion()->text, large);
    // The setting still asks for split; only the mode of this compare gives way.
    EXPECT_EQ(compare().currentCompareContext()->mode, editor::DiffModeType::inline_);
    EXPECT_EQ(compare().activeCompareHUD(), state::ActiveCompareHUD::splitFallback());
}

// Nothing to compare: an untitled document, or a file without versions.
TEST_F(VersionCompareFixture, WithoutStoredVersionsNothingOpens) {
    show(other);
    compare().followStoredVersions();
    // Without this wait the next check could pass merely because no listing had arrived yet.
    ASSERT_TRUE(runMainLoopUntil([&] { return compare().storedVersions().url == other; }));
    EXPECT_FALSE(compare().currentFileHasStoredVersions());
    platform::LogCapture capture;
    platform::runBlocking(compare().openVersionCompare());
    EXPECT_FALSE(compare().comparedVersion());
    EXPECT_TRUE(compare().compareContexts().empty());
    EXPECT_TRUE(capture.contains("can be compared"));

    // An untitled document has no file whose versions could be listed, so opening must leave the
    // compare empty here too.
    platform::runBlocking(window->documentController()->createUntitledDocument());
    platform::runBlocking(compare().openVersionCompare());
    EXPECT_FALSE(compare().comparedVersion());
}

// A version compare has the page's diff view: the Git diff leaves the editor's diff state alone.
TEST_F(VersionCompareFixture, TheGitDiffLeavesACompareAlone) {
    // Stands in for the editor and notes each request in order. Both ways into the diff mode are
    // noted as "enter", so the test sees an entry whichever way is taken.
    class RecordingEditing : public git::DiffEditing {
    public:
        // Reports split, so the later request for inline_ is a real change that the service could
        // have passed on.
        std::optional<editor::DiffModeType> diffModeType() const override { return editor::DiffModeType::split; }
        bool hasBridge() const override { return true; }
        void enterDiffMode(const std::string&, const std::string&, editor::DiffModeType) override {
            calls.push_back("enter");
        }
        void exitDiffMode() override { calls.push_back("exit"); }
        platform::Task<void> bridgeEnterDiffMode(std::string, std::string, editor::DiffModeType) override {
            calls.push_back("enter");
            co_return;
        }
        platform::Task<void> updateOriginalText(std::string) override {
            calls.push_back("original");
            co_return;
        }
        platform::Task<void> setBaseline(std::string) override {
            calls.push_back("baseline");
            co_return;
        }
        std::vector<std::string> calls;
    };
    show(url);
    platform::runBlocking(compare().openVersionCompare());
    auto editing = std::make_shared<RecordingEditing>();
    // The window's own service, since none of the arguments passed below tells it that a compare
    // is open.
    auto& diff = window->services().diffService();
    platform::runBlocking(diff.syncGitDiff(editing, url, false, "committed\n"));
    platform::runBlocking(diff.setDiffStyle(editing, url, editor::DiffModeType::inline_));
    // With the compare open the baseline is still handed over, but there is no enter, exit or new
    // original text, and the style change leaves no trace.
    EXPECT_EQ(editing->calls, (std::vector<std::string>{"baseline"}));

    compare().exitCompareForCurrentFile();
    platform::runBlocking(diff.syncGitDiff(editing, url, false, "committed\n"));
    // The list keeps growing: the first "baseline" is from before. The same sync with the same
    // arguments now also ends the diff mode, because the compare no longer holds it.
    EXPECT_EQ(editing->calls, (std::vector<std::string>{"baseline", "exit", "baseline"}));
}

} // namespace

} // namespace windowVersionCompareTests
