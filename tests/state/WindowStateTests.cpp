/*
 * Checks how a window state reacts when its file, modes, services and document change, by writing
 * through it and reading back values, notification counts and files on disk. Most tests start from
 * a WindowFixture, which gives the window its own defaults, notification center, git registry and
 * document registry, so that no window sees another's settings. The html, find, naming, compare,
 * sidebar and services parts are reached through the window state, and setting its file is what
 * drives many of them. Asynchronous work is run to its end with runBlocking, or by turning the
 * main loop until a condition holds. The later tests open and edit a real file, then follow its
 * save, its move to the Trash and the closing of its window.
 */
#include "state/WindowCompareState.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowNamingSession.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

#include "documents/DocumentController.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "editing/FindBarState.h"
#include "filetree/FileOperationService.h"
#include "filetree/LocationStore.h"
#include "platform/Log.h"
#include "filetree/SidebarController.h"
#include "git/CurrentFileGitTracker.h"
#include "git/GitServiceRegistry.h"
#include "model/HTMLDisplayMode.h"
#include "platform/NotificationCenter.h"
#include "platform/Observation.h"

#include "../git/GitTestSupport.h"
#include "TestSupport.h"
#include "WindowStateTestAccess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace windowStateTests {

using namespace penvarro;
using namespace penvarro::state;
using editing::FindMode;
using editor::EditorModeState;
using editor::EditorRenderMode;
using model::FileItem;
using model::HTMLDisplayMode;
using model::HTMLPreviewPhase;
using platform::FileURL;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

// Counts the notifications of whatever `read` reads, re-arming after each one.
class ChangeCounter {
public:
    // Arms at once: a write made before construction is not counted, the first one after it is.
    explicit ChangeCounter(std::function<void()> read) : read_(std::move(read)) { arm(); }
    int count() const { return *count_; }

private:
    void arm() {
        // The callback holds the count weakly. Once the counter is destroyed the lock fails, so a
        // late notification touches neither the count nor `this`, which is captured as a plain
        // pointer.
        std::weak_ptr<int> weak = count_;
        platform::withObservationTracking(read_, [this, weak] {
            if (auto count = weak.lock()) {
                ++*count;
                // Reads again to register for the next change. Without it the count would stop at
                // 1, and a check that expects 2 would fail.
                arm();
            }
        });
    }
    std::function<void()> read_;
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
};

// A window state over its own defaults file, registry and temporary-folder list.
struct WindowFixture {
    // Members are built in this order and destroyed in reverse, so the folder is there before the
    // paths made from it and outlives everything that may still use its files.
    TempDir tmp;
    // Links in the temporary folder's path are resolved once here, so that paths built from `root`
    // have a single spelling when URLs are compared.
    fs::path root = fs::weakly_canonical(tmp.path());
    platform::Defaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    platform::DocumentRegistry documents{platform::RecentDocuments(root / "recent.xbel")};
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    std::shared_ptr<documents::ScriptedVersionHistoryService>
        versions = std::make_shared<documents::ScriptedVersionHistoryService>();
    // Declared last and so destroyed first: its context holds plain pointers to `defaults`,
    // `center`, `registry` and `documents`, which must still exist when the state goes.
    std::shared_ptr<WindowState> state;

    // Scripted presenters take the place of alerts, the save dialog and version history, so a test
    // decides the answers. The alerts and versions are also kept as members, because tests queue
    // answers on them after the window is built.
    WindowFixture() {
        WindowStateContext context;
        context.documentControllerServices.document.versionHistory = versions;
        context.documentControllerServices.document.alerts = alerts;
        context.documentControllerServices.saveDialog = std::make_shared<documents::ScriptedSaveDialogPresenter>();
        context.documentControllerServices.documentRegistry = &documents;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        // One folder below `root`, so that files a test writes straight into `root` do not lie in
        // a listed temporary folder.
        context.temporaryDirectories = std::vector<fs::path>{root / "scratch-tmp"};
        state = WindowState::create(std::move(context));
    }
    // Stops only the parts that a test caused to be built; calling the accessor of an unused part
    // would build it just to stop it. `state` is used without a null check, so a test that resets
    // it must put a new window state in its place before it ends.
    ~WindowFixture() {
        if (state->hasBuiltDocumentController()) state->documentController()->stopObservingDocument();
        if (state->services().hasBuiltCurrentFileGitTracker()) state->services().currentFileGitTracker()->teardown();
        if (state->sidebar().hasBuiltSidebarController()) state->sidebar().sidebarController()->tearDown();
    }

    // Only names a file below `root`. Many tests never create it, since the window's modes follow
    // from the URL alone.
    FileItem item(const std::string& name) const { return fileItemForURL(FileURL(root / name)); }
};

} // namespace

// --- Change notifications ---

TEST(WindowStateTest, WritesNotifyOnlyOnARealChange) {
    WindowFixture f;
    auto& s = *f.state;
    // The last case calls file()->withNewReloadToken() and so needs a file. It also gives the
    // editor mode a known start: markdown without soft wrap.
    f.state->setFile(f.item("a.md"));
    // A fixed date makes noChanges(compareDate) equal each time it is written. Reading the clock
    // on each call would give a new value and a notification.
    const auto compareDate = std::chrono::system_clock::time_point(std::chrono::seconds(100));
    editor::CompareContext context{FileURL(f.root / "a.md"), "v1", editor::DiffModeType::split, compareDate};

    struct Case {
        const char* name;
        std::function<void()> read;
        std::function<void()> write;  // writes the value already stored (no notification)
        std::function<void()> change; // writes a different value (one notification)
    };
    // The cases run in this order on one window state, and `write` counts on the values a fresh
    // window holds: no session, an empty map, a hidden find bar. The file case comes last because
    // its change to b.md also resets values that belong to the file, such as the editor mode and
    // the preview phase.
    const std::vector<Case> cases = {
        {"editorModeState", [&] { (void)s.editorModeState(); }, [&] { s.setEditorModeState(s.editorModeState()); },
         [&] {
             // Differs from the stored state in both parts, as a.md left markdown without soft
             // wrap.
             s.setEditorModeState({EditorRenderMode::code, true});
         }},
        {"newDocumentNamingSessionURL", [&] { (void)s.naming().newDocumentNamingSessionURL(); },
         [&] { s.naming().setNewDocumentNamingSessionURL(std::nullopt); },
         [&] { s.naming().setNewDocumentNamingSessionURL(FileURL(f.root / "a/../b.md")); }},
        {"htmlPreviewReloadToken", [&] { (void)s.html().htmlPreviewReloadToken(); },
         [&] { s.html().setHTMLPreviewReloadToken(model::UUID(s.html().htmlPreviewReloadToken())); },
         [&] { s.html().setHTMLPreviewReloadToken(model::UUID::random()); }},
        {"compareContexts", [&] { (void)s.compare().compareContexts(); }, [&] { s.compare().setCompareContexts({}); },
         [&] {
             s.compare().setCompareContexts({{FileURL(f.root / "a.md"), context}});
         }},
        {"activeCompareHUD", [&] { (void)s.compare().activeCompareHUD(); },
         [&] { s.compare().setActiveCompareHUD(ActiveCompareHUD::none()); },
         [&] { s.compare().setActiveCompareHUD(ActiveCompareHUD::noChanges(compareDate)); }},
        {"compareSessionKind", [&] { (void)s.compare().compareSessionKind(); },
         [&] { s.compare().setCompareSessionKind(std::nullopt); },
         [&] { s.compare().setCompareSessionKind(editor::CompareSessionKind::loading); }},
        {"htmlPreviewPhase", [&] { (void)s.html().htmlPreviewPhase(); },
         [&] { s.html().setHTMLPreviewPhase(HTMLPreviewPhase::idle()); },
         [&] { s.html().setHTMLPreviewPhase(HTMLPreviewPhase::failed("x")); }},
        {"findMode", [&] { (void)s.find().findMode(); }, [&] { s.find().setFindMode(FindMode::hidden); },
         [&] { s.find().setFindMode(FindMode::replace); }},
        {"forceEditable", [&] { (void)s.forceEditable(); }, [&] { s.setForceEditable(false); },
         [&] { s.setForceEditable(true); }},
        {"file (equal id and url, new reload token)", [&] { (void)s.file(); },
         [&] { s.setFile(s.file()->withNewReloadToken()); }, [&] { s.setFile(f.item("b.md")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter for each case starts at 0 and reads only that case's value, so
        // notifications of other values do not reach it.
        ChangeCounter counter(c.read);
        c.write();
        EXPECT_EQ(counter.count(), 0);
        c.change();
        EXPECT_EQ(counter.count(), 1);
        c.change();
        // The second change() normally stores what the first one already stored, so the count
        // stays at 1. The token case draws a new random UUID on each call, which makes its second
        // change a real one: 0, then 1, then 2.
        EXPECT_EQ(counter.count(), c.name == std::string("htmlPreviewReloadToken") ? 2 : 1);
    }

    // Two noChanges with different dates differ; a failure with another message differs.
    ChangeCounter hud([&] { (void)s.compare().activeCompareHUD(); });
    // The loop left noChanges at 100 seconds; this one is at 101 seconds, so the kind is equal and
    // only the date differs.
    s.compare().setActiveCompareHUD(ActiveCompareHUD::noChanges(compareDate + std::chrono::seconds(1)));
    EXPECT_EQ(hud.count(), 1);
    ChangeCounter phase([&] { (void)s.html().htmlPreviewPhase(); });
    s.html().setHTMLPreviewPhase(HTMLPreviewPhase::failed("y"));
    EXPECT_EQ(phase.count(), 1);
}

// There are two ways to store a new token. setFile compares the id and the URL, so a token alone
// is stored without notice; modifyFile edits the stored item in place and does notify. Code that
// wants observers to react to a reload can't rely on setFile.
TEST(WindowStateTest, ANewReloadTokenIsStoredSilentlyButAChangeInPlaceNotifies) {
    WindowFixture f;
    f.state->setFile(f.item("a.md"));
    const auto firstToken = f.state->file()->reloadToken();
    ChangeCounter counter([&] { (void)f.state->file(); });

    f.state->setFile(f.state->file()->withNewReloadToken());
    EXPECT_EQ(counter.count(), 0);
    EXPECT_NE(f.state->file()->reloadToken(), firstToken) << "the new token is stored";

    // Read again, because the setFile above has already replaced `firstToken`.
    const auto storedToken = f.state->file()->reloadToken();
    f.state->modifyFile([](std::optional<FileItem>& item) { item = item->withNewReloadToken(); });
    EXPECT_EQ(counter.count(), 1);
    EXPECT_NE(f.state->file()->reloadToken(), storedToken);

    // nil against nil is no change; nil against a value is one.
    f.state->setFile(std::nullopt);
    EXPECT_EQ(counter.count(), 2);
    f.state->setFile(std::nullopt);
    EXPECT_EQ(counter.count(), 2);
}

// The mode is read inside the callback, so `seenMode` is what an observer finds at the moment it
// is told. Going from notes.md to main.py turns markdown into code; if observers were told first,
// they would still see markdown here.
TEST(WindowStateTest, FileDidChangeRunsBeforeObserversAreTold) {
    WindowFixture f;
    f.state->setFile(f.item("notes.md"));
    std::optional<EditorRenderMode> seenMode;
    platform::withObservationTracking([&] { (void)f.state->file(); },
                                      [&] { seenMode = f.state->editorModeState().mode; });
    f.state->setFile(f.item("main.py"));
    EXPECT_EQ(seenMode, EditorRenderMode::code);
}

// --- fileDidChange ---

TEST(WindowStateTest, TheEditorModeFollowsTheFileIdentity) {
    WindowFixture f;
    struct Step {
        std::optional<FileItem> file;
        EditorRenderMode mode;
    };
    // README.MD shows that the case of the extension does not matter, Makefile that a name without
    // an extension is code, and the untitled file that having no URL means markdown.
    const std::vector<Step> steps = {
        {f.item("notes.md"), EditorRenderMode::markdown},  {f.item("main.py"), EditorRenderMode::code},
        {f.item("README.MD"), EditorRenderMode::markdown}, {FileItem::untitled(), EditorRenderMode::markdown},
        {f.item("page.mdx"), EditorRenderMode::markdown},  {f.item("Makefile"), EditorRenderMode::code},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.file->id());
        f.state->setEditorModeState({EditorRenderMode::code, true}); // what the page reported for the last file
        f.state->setFile(step.file);
        EXPECT_EQ(f.state->editorModeState().mode, step.mode);
        // The mode alone would not prove a reset for main.py, which is code before and after. Soft
        // wrap was set to true just above, so false shows that the whole state was replaced.
        EXPECT_FALSE(f.state->editorModeState().softWrap);
    }

    // The same id again (a reload) leaves what the page reported.
    f.state->setEditorModeState({EditorRenderMode::code, true});
    f.state->setFile(f.state->file()->withNewReloadToken());
    // The window still shows Makefile, a code file, so a wrongful reset would leave the mode as it
    // is and show only in soft wrap turning false.
    EXPECT_EQ(f.state->editorModeState(), (EditorModeState{EditorRenderMode::code, true}));
}

TEST(WindowStateTest, AnHTMLFileReadsTheStoredDisplayModeEachTime) {
    struct Case {
        std::optional<std::string> stored;
        HTMLDisplayMode expected;
    };
    // Only the exact lower-case "code" selects code. Another case, an unknown word and a missing
    // key all end in preview.
    const std::vector<Case> cases = {
        {"code", HTMLDisplayMode::code},          {"Code", HTMLDisplayMode::preview},
        {std::nullopt, HTMLDisplayMode::preview}, {"preview", HTMLDisplayMode::preview},
        {"garbage", HTMLDisplayMode::preview},
    };
    WindowFixture f;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        if (c.stored) {
            f.defaults.set(model::HTMLDisplayModeDefault::defaultsKey, *c.stored);
        } else {
            // Each case shares the same defaults, so the value of the case before ("Code" here)
            // has to be taken out to get a missing key.
            f.defaults.remove(model::HTMLDisplayModeDefault::defaultsKey);
        }
        // Starts from loading, so that an idle phase afterwards is the work of setFile and not the
        // starting value.
        f.state->html().setHTMLPreviewPhase(HTMLPreviewPhase::loading());
        const auto tokenBefore = f.state->html().htmlPreviewReloadToken();
        // Each round uses a new name and so a new id. The same id again would count as a reload
        // and not as a change of file.
        f.state->setFile(f.item("page" + std::to_string(index++) + ".html"));
        EXPECT_EQ(f.state->html().htmlDisplayMode(), c.expected);
        EXPECT_TRUE(f.state->html().htmlPreviewPhase().isIdle());
        EXPECT_NE(f.state->html().htmlPreviewReloadToken(), tokenBefore);
    }

    // A non-HTML file only resets the phase; the mode and token stay.
    f.defaults.set(model::HTMLDisplayModeDefault::defaultsKey, std::string("code"));
    f.state->html().setHTMLPreviewPhase(HTMLPreviewPhase::loading());
    const auto token = f.state->html().htmlPreviewReloadToken();
    f.state->setFile(f.item("notes.md"));
    // The default now says "code" while the window still holds preview from the last page. Had
    // notes.md caused the default to be read, the mode would be code.
    EXPECT_EQ(f.state->html().htmlDisplayMode(), HTMLDisplayMode::preview);
    EXPECT_TRUE(f.state->html().htmlPreviewPhase().isIdle());
    EXPECT_EQ(f.state->html().htmlPreviewReloadToken(), token);
}

TEST(WindowStateTest, TheInitialDisplayModeComesFromTheDefault) {
    TempDir tmp;
    platform::Defaults defaults(tmp.path() / "d.json");
    defaults.set(model::HTMLDisplayModeDefault::defaultsKey, std::string("code"));
    WindowStateContext context;
    context.defaults = &defaults;
    // No file has been set, so the mode must have been read while the state was being created.
    EXPECT_EQ(WindowState::create(context)->html().htmlDisplayMode(), HTMLDisplayMode::code);
    // A number is not a mode name. It is treated like a missing value and gives preview, without
    // an error.
    defaults.set(model::HTMLDisplayModeDefault::defaultsKey, 3);
    EXPECT_EQ(WindowState::create(context)->html().htmlDisplayMode(), HTMLDisplayMode::preview);
}

// --- HTML display mode ---

TEST(WindowStateTest, SwitchingTheDisplayMode) {
    WindowFixture f;
    int posted = 0;
    auto observer = f.center.addObserver(model::HTMLDisplayModeDefault::didChangeNotification, nullptr,
                                         [&](const platform::Notification&) { ++posted; });

    // Not HTML: nothing, nothing persisted.
    f.state->setFile(f.item("notes.md"));
    // Asks to persist on purpose: the refusal for a file that is not HTML has to stop the
    // notification as well as the change of mode.
    f.state->html().switchHTMLDisplayMode(HTMLDisplayMode::code, true);
    EXPECT_EQ(f.state->html().htmlDisplayMode(), HTMLDisplayMode::preview);
    EXPECT_EQ(posted, 0);

    // Nothing is stored yet, so the page opens in preview, and the call below asks for the mode
    // already shown.
    f.state->setFile(f.item("page.html"));
    // The mode already shown: nothing.
    f.state->html().switchHTMLDisplayMode(HTMLDisplayMode::preview, true);
    EXPECT_EQ(posted, 0);

    // To code in replace mode: the find mode stays; the phase goes idle.
    f.state->find().setFindMode(FindMode::replace);
    f.state->html().setHTMLPreviewPhase(HTMLPreviewPhase::loading());
    f.state->html().switchHTMLDisplayMode(HTMLDisplayMode::code, true);
    EXPECT_EQ(f.state->html().htmlDisplayMode(), HTMLDisplayMode::code);
    EXPECT_EQ(f.state->find().findMode(), FindMode::replace);
    EXPECT_TRUE(f.state->html().htmlPreviewPhase().isIdle());
    EXPECT_EQ(f.defaults.stringForKey(model::HTMLDisplayModeDefault::defaultsKey), "code");
    EXPECT_EQ(posted, 1);

    // To preview: a new token; replace falls back to find.
    const auto token = f.state->html().htmlPreviewReloadToken();
    f.state->html().switchHTMLDisplayMode(HTMLDisplayMode::preview, false);
    EXPECT_EQ(f.state->html().htmlDisplayMode(), HTMLDisplayMode::preview);
    EXPECT_NE(f.state->html().htmlPreviewReloadToken(), token);
    EXPECT_EQ(f.state->find().findMode(), FindMode::find);
    EXPECT_EQ(posted, 1) << "not persisted";

    // setHTMLDisplayMode with persist and the same mode still writes and posts.
    f.state->html().setHTMLDisplayMode(HTMLDisplayMode::preview, true);
    // switchHTMLDisplayMode does nothing when the mode is already shown, but setHTMLDisplayMode
    // does not look at that. The default can therefore move from "code" to "preview" although the
    // window was in preview all along.
    EXPECT_EQ(f.defaults.stringForKey(model::HTMLDisplayModeDefault::defaultsKey), "preview");
    EXPECT_EQ(posted, 2);
}

// --- Start-up seeding and the naming session ---

// Keys typed from an opening of the find bar on wait for its search field; a switch of row does
// not start another wait, and closing ends it.
TEST(WindowStateTest, OpeningTheFindBarMakesTheKeysTypedNextWaitForItsField) {
    WindowFixture f;
    auto& keys = f.state->find().findBarState()->searchFieldKeys();
    // The bar has not been opened yet, so keys are not held back for it.
    EXPECT_FALSE(keys.isExpecting());
    f.state->find().setFindMode(FindMode::find);
    EXPECT_TRUE(keys.isExpecting());
    // Ends the wait as the search field would on taking the keyboard. Going from find to replace
    // must then leave it ended, because the bar was already open.
    keys.release();
    f.state->find().setFindMode(FindMode::replace);
    EXPECT_FALSE(keys.isExpecting()) << "the field already has the keyboard";
    // Passing through hidden makes the next call an opening and not a switch of row, even though
    // it goes straight to replace.
    f.state->find().setFindMode(FindMode::hidden);
    f.state->find().setFindMode(FindMode::replace);
    EXPECT_TRUE(keys.isExpecting());
    // The wait is still on at this point, with no release in between, so it is the closing that
    // ends it.
    f.state->find().setFindMode(FindMode::hidden);
    EXPECT_FALSE(keys.isExpecting());
}

namespace {

// A page that records what each find query carries as the replacement.
class ReplacementRecordingPage : public editing::FindEditing {
public:
    // One entry for each query, in order. std::nullopt is a query that brought no replacement and
    // "" is one that brought an empty one; the difference between the two is what the test checks.
    std::vector<std::optional<std::string>> replacements;
    // This and the other overrides end at once with empty results, as only updateSearchQuery has
    // something to record.
    platform::Task<void> setSearchState(bool) override { co_return; }
    platform::Task<void> updateSearchQuery(std::string, bool, bool, bool, std::optional<std::string> replace,
                                           std::int64_t) override {
        replacements.push_back(std::move(replace));
        co_return;
    }
    platform::Task<void> findNext() override { co_return; }
    platform::Task<void> findPrevious() override { co_return; }
    platform::Task<void> replaceNext() override { co_return; }
    platform::Task<void> replaceAll() override { co_return; }
    platform::Task<void> focusEditor() override { co_return; }
    platform::Task<SelectionRange> getSelectionRange() override { co_return SelectionRange{}; }
    platform::Task<std::string> getEditorText() override { co_return std::string(); }
};

} // namespace

// The page keeps its last replacement when a query brings none: with the replace row shown an
// emptied field must still go along, or Replace All would put the old replacement back.
TEST(WindowStateTest, TheReplaceRowOfTheWindowsModeSendsAnEmptiedReplacement) {
    // The find state works by itself, so no window or fixture is needed.
    WindowFindState find;
    auto page = std::make_shared<ReplacementRecordingPage>();
    // Set before the test asks for the bar. That the emptied field is sent later shows that the
    // bar knows of the mode without being told separately.
    find.setFindMode(FindMode::replace);
    // A plain reference is enough: `find` keeps the bar it built and hands out the same one each
    // time.
    auto& bar = *find.findBarState();
    bar.bridgeProvider = [page] { return page; };
    bar.editSearchText("cat");
    bar.editReplaceText("dog");
    // Waits for the query with "dog" to be through before the field is emptied, so that the last
    // recorded entry belongs to the empty field.
    platform::runBlocking(bar.waitForPendingQuery());
    bar.editReplaceText("");
    platform::runBlocking(bar.waitForPendingQuery());
    ASSERT_FALSE(page->replacements.empty());
    EXPECT_EQ(page->replacements.back(), std::optional<std::string>(""));
    // Without the row an empty field sends no replacement.
    find.setFindMode(FindMode::find);
    // The query is asked for directly, since neither text has been edited. The replace field is
    // still empty; only the mode differs from the query before.
    bar.updateSearch();
    platform::runBlocking(bar.waitForPendingQuery());
    EXPECT_EQ(page->replacements.back(), std::nullopt);
}

TEST(WindowStateTest, SeedingGivesOnlyTheFirstFile) {
    WindowFixture f;
    // The `a/..` part falls out of the path, though no folder `a` exists. The file's id is the
    // absolute string of the shortened URL, so two spellings of one path give one identity.
    f.state->seedInitialFile(FileURL(f.root / "a/../notes.md"));
    ASSERT_TRUE(f.state->file());
    EXPECT_EQ(f.state->file()->url(), FileURL(f.root / "notes.md"));
    EXPECT_EQ(f.state->file()->id(), FileURL(f.root / "notes.md").absoluteString());
    EXPECT_FALSE(f.state->forceEditable());

    // For a window without a file, no URL means a new untitled file. Here it must not replace
    // notes.md.
    f.state->seedInitialFile(std::nullopt);
    EXPECT_EQ(f.state->file()->url(), FileURL(f.root / "notes.md")) << "a window with a file keeps it";

    // Needs a window of its own, because seeding has an effect only while there is no file.
    WindowFixture untitled;
    untitled.state->seedInitialFile(std::nullopt);
    ASSERT_TRUE(untitled.state->file());
    EXPECT_TRUE(untitled.state->file()->isUntitled());
    EXPECT_TRUE(untitled.state->forceEditable());
}

TEST(WindowStateTest, TheNamingSessionAndThePendingTitleEditEndIndependently) {
    WindowFixture f;
    const FileURL x(f.root / "x.md");
    const FileURL y(f.root / "y.md");

    // One call sets the session, makes the window editable and leaves a title edit pending. Both
    // URLs are held in shortened form: `sub/../x.md` is found again as x.md.
    f.state->naming().beginNewDocumentNamingSession(FileURL(f.root / "sub/../x.md"));
    EXPECT_TRUE(f.state->naming().isNewDocumentNamingSession(x));
    EXPECT_TRUE(f.state->forceEditable());
    EXPECT_EQ(f.state->naming().pendingTitleEditURL, x);

    // The open session is x's, the pending edit y's: ending x clears only the session.
    f.state->naming().pendingTitleEditURL = y;
    f.state->naming().endNewDocumentNamingSession(x);
    EXPECT_FALSE(f.state->naming().newDocumentNamingSessionURL());
    EXPECT_EQ(f.state->naming().pendingTitleEditURL, y);

    // And the reverse: ending y clears y's pending edit, not x's session.
    f.state->naming().setNewDocumentNamingSessionURL(x);
    f.state->naming().endNewDocumentNamingSession(y);
    EXPECT_EQ(f.state->naming().newDocumentNamingSessionURL(), x);
    EXPECT_FALSE(f.state->naming().pendingTitleEditURL);

    // The pending edit is consumed once.
    f.state->naming().pendingTitleEditURL = x;
    // Asking with y answers false and must leave the edit for x in place. The first ask with x
    // takes it, so the second gets false; a title edit can't be started twice from one request.
    EXPECT_FALSE(f.state->naming().consumePendingTitleEdit(y));
    EXPECT_TRUE(f.state->naming().consumePendingTitleEdit(x));
    EXPECT_FALSE(f.state->naming().consumePendingTitleEdit(x));
}

TEST(WindowStateTest, MovingAwayFromAURLEndsItsNamingSession) {
    WindowFixture f;
    const FileURL x(f.root / "x.md");
    f.state->naming().beginNewDocumentNamingSession(x);

    // The arguments are the old URL, then the new one. Arriving at x from no file is not a move
    // away from x, so the session that was just begun survives the window taking up its new file.
    f.state->naming().handleCurrentFileURLChange(std::nullopt, x);
    f.state->naming().handleCurrentFileURLChange(FileURL(f.root / "a/../x.md"), x);
    EXPECT_TRUE(f.state->naming().isNewDocumentNamingSession(x)) << "the same URL in two spellings is no move";

    // Leaving for no file ends the session and also drops the pending title edit, as both were for
    // x.
    f.state->naming().handleCurrentFileURLChange(x, std::nullopt);
    EXPECT_FALSE(f.state->naming().isNewDocumentNamingSession(x));
    EXPECT_FALSE(f.state->naming().pendingTitleEditURL);

    // Begun again because the session ended above. The next call shows that going to another URL
    // ends it just as going to none does.
    f.state->naming().beginNewDocumentNamingSession(x);
    f.state->naming().handleCurrentFileURLChange(x, FileURL(f.root / "renamed.md"));
    EXPECT_FALSE(f.state->naming().isNewDocumentNamingSession(x));
}

TEST(WindowStateTest, ThePendingAnchorIsTakenOnlyByItsFile) {
    WindowFixture f;
    f.state->pendingAnchor = WindowState::PendingAnchor{FileURL(f.root / "a.md"), "intro"};
    // A request for another file gets nothing and leaves the anchor stored; otherwise the next
    // check would find it gone. The match is on the shortened URL, so `x/../a.md` counts as a.md.
    EXPECT_FALSE(f.state->takePendingAnchor(FileURL(f.root / "b.md")));
    EXPECT_EQ(f.state->takePendingAnchor(FileURL(f.root / "x/../a.md")), "intro");
    EXPECT_FALSE(f.state->pendingAnchor);
}

// --- Derived queries ---

TEST(WindowStateTest, TheEditorRenderModeIsOnlyAnsweredForTheTextEditor) {
    // editorModeState holds a mode at all times, also with no file or an image.
    // currentEditorRenderMode is the one to ask when it matters whether the text editor is what
    // the window shows.
    WindowFixture f;
    EXPECT_FALSE(f.state->currentEditorRenderMode());
    f.state->setFile(f.item("main.py"));
    EXPECT_EQ(f.state->currentEditorRenderMode(), EditorRenderMode::code);
    f.state->setFile(f.item("photo.png"));
    EXPECT_FALSE(f.state->currentEditorRenderMode());
    f.state->setFile(f.item("page.html"));
    EXPECT_TRUE(f.state->html().isHTMLPreviewActive());
    EXPECT_FALSE(f.state->currentEditorRenderMode());
    // The file stays page.html. Only the display mode decides whether it is shown as a preview,
    // with no render mode, or as text in the code editor.
    f.state->html().switchHTMLDisplayMode(HTMLDisplayMode::code, false);
    EXPECT_FALSE(f.state->html().isHTMLPreviewActive());
    EXPECT_EQ(f.state->currentEditorRenderMode(), EditorRenderMode::code);
}

TEST(WindowStateTest, TheSidebarIsVisibleOnlyWhileTheSplitViewLivesWithItExpanded) {
    struct SplitView : WindowSplitView {
        bool collapsed = false;
        bool isSidebarCollapsed() const override { return collapsed; }
    };
    WindowFixture f;
    // No split view has been set yet, which counts as not visible.
    EXPECT_FALSE(f.state->sidebar().isSidebarVisible());
    auto split = std::make_shared<SplitView>();
    f.state->sidebar().splitViewController = split;
    EXPECT_TRUE(f.state->sidebar().isSidebarVisible());
    split->collapsed = true;
    EXPECT_FALSE(f.state->sidebar().isSidebarVisible());
    split.reset();
    EXPECT_FALSE(f.state->sidebar().isSidebarVisible());
}

TEST(WindowStateTest, TheWindowsHistorySkipsFilesThatAreGoneFromTheDisk) {
    WindowFixture f;
    auto a = f.tmp.write("a.md", "a");
    auto b = f.tmp.write("b.md", "b");
    auto& history = f.state->services().navigationHistory();
    history.recordVisit(FileURL(a));
    history.recordVisit(FileURL(b));
    // The history is now a, b with b current. Going back finds a, whose file no longer exists, so
    // the entry is dropped: there is nothing to go to and the entries go from 2 to 1.
    fs::remove(a);
    EXPECT_EQ(history.goBack(), std::nullopt);
    EXPECT_EQ(history.entries().size(), 1u);
}

TEST(WindowStateTest, ServicesAreBuiltOnFirstUseAndKept) {
    WindowFixture f;
    EXPECT_FALSE(f.state->sidebar().hasBuiltSidebarController());
    EXPECT_FALSE(f.state->find().hasBuiltFindBarState());
    // Calling navigationHistory() would build it, so the question goes to the private member
    // through the test access.
    EXPECT_FALSE(internals(f.state).hasBuiltNavigationHistory());
    // The address is compared further down: a second call must return the same object, or the
    // visits recorded so far would be lost.
    const auto* history = &f.state->services().navigationHistory();
    EXPECT_TRUE(internals(f.state).hasBuiltNavigationHistory());
    EXPECT_EQ(&f.state->services().navigationHistory(), history);
    // A history without visits has no current entry, which the index shows as -1.
    EXPECT_EQ(history->currentIndex(), -1);
    auto find = f.state->find().findBarState();
    EXPECT_EQ(f.state->find().findBarState(), find);
    auto sidebar = f.state->sidebar().sidebarController();
    EXPECT_EQ(f.state->sidebar().sidebarController(), sidebar);
    EXPECT_TRUE(sidebar->onFileSystemChange) << "the window follows the sidebar's file-system changes";
    EXPECT_FALSE(f.state->services().hasBuiltCurrentFileGitTracker());
    EXPECT_FALSE(f.state->services().hasGitStateForCurrentFile());
    // Asked again after the query above, because finding out whether there is git state must not
    // itself build the tracker.
    EXPECT_FALSE(f.state->services().hasBuiltCurrentFileGitTracker()) << "no file: the tracker is not needed";
}

TEST(WindowStateTest, TheDiffServiceSeesTheWindowThroughWeakClosures) {
    WindowFixture f;
    bool enabled = false;
    f.state->services().isGitDiffEnabledProvider = [&] { return enabled; };
    // Confirms that setting the provider has not built the service, so that its closures are made
    // by the call below.
    EXPECT_FALSE(internals(f.state).hasBuiltDiffService());
    auto& diff = f.state->services().diffService();
    EXPECT_EQ(&f.state->services().diffService(), &diff);
    (void)diff;
    // use_count counts strong owners, and the fixture's `state` is the one expected. A closure
    // holding the window strongly would make it 2, and the window would then own itself through
    // its service and never be freed.
    std::weak_ptr<WindowState> weak = f.state;
    EXPECT_EQ(weak.use_count(), 1) << "the service's closures do not keep the window alive";
}

TEST(WindowStateTest, GitStateIsOnlyTheCurrentFilesOwn) {
    (void)test::gittest::kIsolatedGitEnvironment;
    WindowFixture f;
    const fs::path repo = f.root / "repo";
    test::gittest::git(f.root, {"init", "-q", repo.string()});
    f.tmp.write("repo/a.md", "alpha\n");
    f.tmp.write("repo/b.md", "beta\n");
    // Both files are committed and a.md is changed afterwards, so uncommitted changes belong to
    // a.md alone and b.md has none.
    test::gittest::git(repo, {"add", "-A"});
    test::gittest::git(repo, {"commit", "-q", "-m", "first"});
    f.tmp.write("repo/a.md", "alpha changed\n");

    f.state->setFile(f.item("repo/a.md"));
    // Setting the file does not move the tracker. It follows only when the services are synced,
    // and the second half of the test depends on that gap.
    f.state->services().syncCurrentFileServices({});
    const auto tracker = f.state->services().currentFileGitTracker();
    // The git state arrives later on the main loop, so the loop runs until there is a state with a
    // revision of at least 1. Checking earlier would find nothing.
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto state = tracker->state();
        return state && state->revision() >= 1;
    }));
    EXPECT_TRUE(f.state->services().hasGitStateForCurrentFile());
    EXPECT_TRUE(f.state->services().currentFileHasUncommittedChanges());

    // Another file is shown; until the tracker follows, its state is the previous file's.
    f.state->setFile(f.item("repo/b.md"));
    // The tracker still holds the state of a.md, changes included. The services must compare it
    // with the file shown, or b.md would be reported as changed.
    ASSERT_TRUE(tracker->state());
    EXPECT_FALSE(f.state->services().hasGitStateForCurrentFile());
    EXPECT_FALSE(f.state->services().currentFileHasUncommittedChanges());

    f.state->setFile(FileItem::untitled());
    EXPECT_FALSE(f.state->services().hasGitStateForCurrentFile());
}

// --- Start-up and the document controller ---

// A window starts as its window controller starts it: the state takes its first file, then the
// document controller takes the window's document (adopted at its file, or attached untitled).
TEST(WindowStateTest, AnUntitledWindowStartsEditableWithItsDocument) {
    WindowFixture f;
    f.state->seedInitialFile(std::nullopt);
    ASSERT_TRUE(f.state->file());
    EXPECT_TRUE(f.state->file()->isUntitled());
    EXPECT_FALSE(f.state->file()->url());
    EXPECT_TRUE(f.state->forceEditable());
    // An untitled file has no URL to compare, so its id is what shows later that it is still the
    // same file.
    const std::string seededID = f.state->file()->id();

    // Built with the window's own document services, so the document uses the fixture's scripted
    // alerts and version history.
    auto document = documents::PenvarroDocument::create(f.state->context().documentControllerServices.document);
    f.state->documentController()->attachDocument(document);
    EXPECT_EQ(f.state->documentController()->currentDocument(), document);

    // A window that has its file keeps it.
    const FileURL other(f.tmp.write("other.md", "x"));
    // The URL names a file that exists, so the window keeps its untitled file because it already
    // has one and not for want of something to open.
    f.state->seedInitialFile(other);
    EXPECT_EQ(f.state->file()->id(), seededID);
    EXPECT_TRUE(f.state->file()->isUntitled());
}

TEST(WindowStateTest, AWindowStartsOnItsFileAndTheServicesFollowIt) {
    // Two ways to a first file, each in its own window: seeding only sets the file, while openFile
    // also gives the controller a document. Both must end with the same URL and without forced
    // editing.
    WindowFixture seeded;
    const FileURL seededURL(seeded.tmp.write("seeded.md", "x"));
    seeded.state->seedInitialFile(seededURL);
    EXPECT_EQ(seeded.state->file()->url(), seededURL);
    EXPECT_FALSE(seeded.state->forceEditable());

    // A window asked for a file opens it.
    WindowFixture f;
    const FileURL url(f.tmp.write("notes.md", "hello"));
    platform::runBlocking(f.state->documentController()->openFile(url));
    // Opening and reading the content are waited for separately; the checks below look at the
    // window once both are through.
    platform::runBlocking(f.state->documentController()->reading()->waitForContent());
    ASSERT_TRUE(f.state->documentController()->currentDocument());
    EXPECT_EQ(f.state->documentController()->currentDocument()->fileURL(), url);
    EXPECT_EQ(f.state->file()->url(), url);
    EXPECT_FALSE(f.state->forceEditable());

    // The window's content syncs the services with the file and the pins (the window content
    // view does it when the file changes).
    filetree::LocationStore::Options storeOptions;
    storeOptions.defaults = &f.defaults;
    // The store is here only to supply its pinned locations, so it needs no folder watching.
    storeOptions.watchFolders = false;
    auto store = filetree::LocationStore::create(storeOptions);
    f.state->services().syncCurrentFileServices(store->pinnedLocations());
    EXPECT_TRUE(f.state->services().hasBuiltCurrentFileGitTracker()) << "the services follow the file";
    EXPECT_EQ(f.state->services().currentFileGitTracker()->currentFileURL(), url);
}

TEST(WindowStateTest, WhetherTheWindowIsAnEmptyUntitledOne) {
    WindowFixture f;
    EXPECT_TRUE(f.state->isEmptyUntitled()) << "no file";
    f.state->setFile(FileItem::untitled());
    EXPECT_TRUE(f.state->isEmptyUntitled()) << "no document yet";
    platform::runBlocking(f.state->documentController()->createUntitledDocument());
    EXPECT_TRUE(f.state->file()->isUntitled());
    EXPECT_TRUE(f.state->isEmptyUntitled()) << "empty text";
    // An edit names its file by id, which for an untitled file is the only handle there is.
    f.state->documentController()->contentDidChange(f.state->file()->id(), "x");
    EXPECT_FALSE(f.state->isEmptyUntitled()) << "one character typed";

    // A fresh window, as the first one now holds typed text.
    WindowFixture g;
    g.tmp.write("empty.md", "");
    // No document is opened here. An untitled file without a document counts as empty, so it is
    // the URL that makes the answer false.
    g.state->setFile(g.item("empty.md"));
    EXPECT_FALSE(g.state->isEmptyUntitled()) << "a file with a URL, even an empty one";
}

TEST(WindowStateTest, LeavingCompare) {
    WindowFixture f;
    f.state->setFile(FileItem::untitled());
    f.state->compare().setCompareSessionKind(editor::CompareSessionKind::ready);
    ChangeCounter contexts([&] { (void)f.state->compare().compareContexts(); });
    f.state->compare().exitCompareForCurrentFile();
    EXPECT_FALSE(f.state->compare().compareSessionKind());
    EXPECT_EQ(contexts.count(), 0) << "an untitled file only leaves the session";

    const FileURL a(f.root / "a.md");
    const FileURL b(f.root / "b.md");
    f.state->setFile(f.item("a.md"));
    const editor::CompareContext bContext{b, "v", editor::DiffModeType::split, {}};
    f.state->compare().setCompareContexts({{b, bContext}});
    // Read after the write above, which is itself a change to the contexts; only what leaving
    // compare adds should be measured.
    const int before = contexts.count();
    f.state->compare().exitCompareForCurrentFile();
    EXPECT_EQ(contexts.count(), before + 1) << "told also without an entry for the file";
    // The one entry is b's. Leaving compare for a.md must not touch the entries of other files.
    EXPECT_EQ(f.state->compare().compareContexts().size(), 1u);

    // Now both files have an entry, and only the entry of the file shown, a.md, may go.
    f.state->compare().setCompareContexts(
        {{a, editor::CompareContext{a, "v", editor::DiffModeType::inline_, {}}}, {b, bContext}});
    f.state->compare().exitCompareForCurrentFile();
    EXPECT_FALSE(f.state->compare().compareContexts().contains(a));
    EXPECT_TRUE(f.state->compare().compareContexts().contains(b));
}

TEST(WindowStateTest, TheDocumentPortReloadsInPlace) {
    WindowFixture f;
    auto port = f.state->documentWindowPort();
    f.state->setFile(f.item("a.md"));
    ChangeCounter counter([&] { (void)f.state->file(); });
    // The port is stricter than the window state's own setFile, which stores a new token silently:
    // here the token alone is enough to notify. This is how a reload by the controller reaches the
    // observers of the file.
    port->setFile(f.state->file()->withNewReloadToken());
    EXPECT_EQ(counter.count(), 1) << "a reload asked by the controller is told";
    port->setFile(*f.state->file());
    EXPECT_EQ(counter.count(), 1) << "the very same item again is not";
    port->setFile(f.item("b.md"));
    EXPECT_EQ(counter.count(), 2);

    // The test's own hold on the port goes first, then the window state. If the weak pointer has
    // expired after that, nothing else was keeping the port alive.
    std::weak_ptr<documents::DocumentWindowPort> weak = port;
    port.reset();
    f.state.reset();
    EXPECT_TRUE(weak.expired()) << "the port lives exactly as long as the window state";
    // The fixture's destructor asks `state` what was built, so it must not be left null.
    f.state = WindowState::create();
}

// --- Deleting the window's file ---

namespace {

// A window with notes/a.md open and unsaved text in it: "on disk" in the file, "typed" in the
// document. A move to the Trash therefore has something to save first, and `closed` collects the
// URLs whose closing is signalled.
struct TrashFixture : WindowFixture {
    std::vector<FileURL> closed;
    FileURL folder;
    FileURL file;

    TrashFixture() {
        writeFiles();
        // Set before the file is opened, so that every close signal from then on is collected.
        state->documentController()->signalFileClosed = [this](const FileURL& url) { closed.push_back(url); };
        // EXPECT and not ASSERT, because a failed ASSERT returns from the function and does not
        // compile in a constructor.
        EXPECT_TRUE(platform::runBlocking(state->documentController()->openFile(file)));
        // The content from the disk has to be in before the edit below, so that the typed text
        // comes after it.
        platform::runBlocking(state->documentController()->reading()->waitForContent());
        state->documentController()->contentDidChange(state->file()->id(), "typed\n");
    }
    void writeFiles() {
        folder = FileURL(root / "notes");
        file = FileURL(tmp.write("notes/a.md", "on disk\n"));
    }
};

} // namespace

TEST(WindowStateTest, TrashingTheFolderAboveTheShownFileSavesAndClosesIt) {
    TrashFixture f;
    // Held by the test, because the window lets go of its document during the deletion and its
    // last state is checked afterwards.
    auto document = f.state->documentController()->currentDocument();
    // The folder is given, not the file. The window has to notice that the file it shows lies
    // beneath it and save and close that file before the folder goes.
    auto trashed = platform::runBlocking(f.state->services().fileOperationService()->moveItemsToTrash({f.folder}));
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_FALSE(fs::exists(f.folder.fsPath()));
    EXPECT_FALSE(f.state->file()) << "the window shows no file";
    EXPECT_FALSE(f.state->documentController()->currentDocument());
    EXPECT_TRUE(document->isClosed());
    EXPECT_EQ(f.closed, std::vector<FileURL>{f.file}) << "a waiting client hears once";
    EXPECT_EQ(document->savedContent(), "typed\n") << "saved before it went";
}

TEST(WindowStateTest, ARefusedSaveBeforeTrashingLeavesEverythingInPlace) {
    TrashFixture f;
    // Where no version can be kept the save asks first; the user cancels, each time.
    f.versions->answerAlways(documents::VersionStoragePolicy::manualSaveRequired(
        documents::SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume));
    // The first button plus 2 is the third one, which cancels here. Two answers are queued because
    // the save asks twice: for the window's own move to the Trash and for the folder's below.
    f.alerts->queueAnswer(documents::alertFirstButton + 2);
    f.alerts->queueAnswer(documents::alertFirstButton + 2);
    platform::LogCapture capture;
    EXPECT_FALSE(platform::runBlocking(f.state->documentController()->moveCurrentFileToTrash()));
    EXPECT_TRUE(fs::exists(f.file.fsPath()));
    EXPECT_EQ(f.state->file()->url(), f.file);
    EXPECT_TRUE(f.state->documentController()->currentDocument());
    EXPECT_TRUE(f.closed.empty());
    // A cancelled save is the user's choice and not a failed deletion, so nothing about the Trash
    // may be logged.
    EXPECT_FALSE(capture.contains("Trash")) << capture.lines().size();

    // Another window's deletion of the folder is refused the same way.
    auto trashed = platform::runBlocking(f.state->services().fileOperationService()->moveItemsToTrash({f.folder}));
    // The folder is left out of the result because the window refused; callers learn from the
    // returned list what was really moved.
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(fs::exists(f.file.fsPath()));
}

TEST(WindowStateTest, TheSaveBeforeTrashingIsAwaitedAndSurvivesTheWindowClosing) {
    TrashFixture f;
    // The service and the document are held here because the window state that handed them out is
    // reset while the deletion is still running.
    auto service = f.state->services().fileOperationService();
    auto document = f.state->documentController()->currentDocument();
    std::optional<std::vector<FileURL>> trashed;
    // Starts at once and returns at the first wait, which is the save. The checks that follow
    // therefore see the deletion half done: no result yet and the folder still in place.
    platform::detach(
        [&]() -> platform::Task<void> {
            auto work = service->moveItemsToTrash({f.folder});
            trashed = co_await std::move(work);
        },
        platform::StartMode::Immediately);
    // The save writes on a worker; meanwhile the caller is back in its own main loop, not in one
    // of the deletion's, and the window may go.
    ASSERT_FALSE(trashed);
    EXPECT_TRUE(fs::exists(f.folder.fsPath())) << "nothing goes to the Trash before the save has ended";
    f.state.reset();
    // The rest of the deletion needs the main loop, so the loop is run until the result is there.
    // It has to get that far although the window state is gone.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return trashed.has_value(); }));
    EXPECT_EQ(trashed->size(), 1u);
    EXPECT_FALSE(fs::exists(f.folder.fsPath()));
    EXPECT_EQ(document->savedContent(), "typed\n") << "saved before it went";
    // A new window state for the fixture's destructor, which does not expect a null one.
    f.state = WindowState::create();
}

TEST(WindowStateTest, AnAdoptedDocumentControllerIsTheWindowsOwn) {
    WindowFixture f;
    // Made from the window's own port and services, so that it acts on this window when it sets a
    // file.
    auto controller = documents::DocumentController::create(f.state->documentWindowPort(),
                                                            f.state->context().documentControllerServices);
    // Handed over before the test first asks for documentController(), which must then return this
    // one and not build another.
    f.state->adoptDocumentController(controller);
    EXPECT_EQ(f.state->documentController(), controller);
    EXPECT_TRUE(controller->moveFileToTrash) << "its Move to Trash goes through the window's file operations";
}

} // namespace windowStateTests
