/*
 * Builds an AppState on settings, sockets and stores kept in a temporary directory, then checks
 * its services at start, closed tabs, settings, the questions asked at quit, and where pins are
 * stored. Most tests take their state from AppFixture. The two quit tests assemble their own,
 * because the documents and the state must share one registry and the alerts must be answered from
 * a script. The state keeps a pointer to the test's settings, so a test can write a key and see
 * the answer change on the next call.
 */
#include "state/AppState.h"

#include "documents/DocumentController.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"
#include "git/StoredVersionHistoryService.h"

#include "cli/CLIInstallService.h"
#include "cli/CLISocketServer.h"
#include "filetree/LocationStore.h"
#include "model/RawValueEnum.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace appStateTests {

using namespace penvarro;
using namespace penvarro::state;
using platform::FileURL;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

// Members are destroyed in reverse order: the state goes first, then the settings it points to,
// then the directory. Keep app last and tmp first.
struct AppFixture {
    TempDir tmp;
    // Resolves links in the path of the temporary directory, so that paths compared as text agree
    // even where that directory is reached through a link.
    fs::path root = fs::weakly_canonical(tmp.path());
    platform::Defaults defaults{root / "defaults.json"};
    std::unique_ptr<AppState> app;

    explicit AppFixture(bool createDefaultLocation = false) {
        filetree::LocationStore::Options storeOptions;
        storeOptions.defaults = &defaults;
        storeOptions.watchFolders = false;
        // Answers "undetermined" once for each pin, in the order of the pins, without looking at
        // the disk.
        storeOptions.bookmarkRefreshResolver = [](const std::vector<model::PinnedLocation>& pins) {
            std::vector<filetree::LocationStore::BookmarkRefreshOutcome> outcomes;
            for (const auto& pin : pins)
                outcomes.push_back(filetree::LocationStore::BookmarkRefreshOutcome::undetermined(pin.id));
            return outcomes;
        };
        AppState::Options options;
        options.locationStore = filetree::LocationStore::create(storeOptions);
        options.defaults = &defaults;
        options.createDefaultLocation = createDefaultLocation;
        options.defaultLocationFolder = FileURL(root / "Pinned");
        // The lambda reads root through this, so the fixture must outlive its use. The socket and
        // the token file both lie in the test's directory, apart from those of a running program.
        options.makeCLISocketServer = [this] {
            cli::CLISocketServer::Options server;
            server.socketPath = root / "s.sock";
            server.tokenFilePath = root / "token";
            return std::make_shared<cli::CLISocketServer>(server);
        };
        app = std::make_unique<AppState>(std::move(options));
    }
};

} // namespace

// Building the state creates its services without setting them to work, and the optional features
// begin switched off.
TEST(AppStateTest, StartsWithItsServicesAndSwitchesOff) {
    AppFixture f;
    EXPECT_TRUE(f.app->locationStore());
    EXPECT_TRUE(f.app->cliSocketServer());
    // No listening descriptor yet: the server object exists, but its socket has not been opened.
    EXPECT_EQ(f.app->cliSocketServer()->listenerFD(), -1);
    EXPECT_TRUE(f.app->defaultEditorService());
    ASSERT_TRUE(f.app->cliInstallService());
    EXPECT_EQ(f.app->cliInstallService()->symlinkPath(), cli::CLIInstallService::defaultSymlinkPath());
    // The install state stays unknown after construction, so building the state does not settle
    // whether the link is there.
    EXPECT_EQ(f.app->cliInstallService()->state(), cli::CLIInstallService::InstallState::unknown);
    EXPECT_FALSE(f.app->updaterPresenter().availableVersion());
    EXPECT_FALSE(f.app->isGitDiffEnabled());
    EXPECT_FALSE(f.app->isSourceModeEnabled());
    EXPECT_TRUE(f.app->closedTabURLs().empty());
    EXPECT_TRUE(f.app->locationStore()->pinnedLocations().empty()) << "no default pin unless asked";

    int notified = 0;
    // One tracking covers both calls below. Storing false over false must neither notify nor use
    // it up; the change to true then brings the count to 1.
    platform::withObservationTracking([&] { (void)f.app->isGitDiffEnabled(); }, [&] { ++notified; });
    f.app->setGitDiffEnabled(false);
    EXPECT_EQ(notified, 0);
    f.app->setGitDiffEnabled(true);
    EXPECT_EQ(notified, 1);
}

// The test does not create the "Pinned" folder itself; it only checks that exactly one pin points
// to that path under root.
TEST(AppStateTest, CreatesTheDefaultLocationWhenAsked) {
    AppFixture f(true);
    ASSERT_EQ(f.app->locationStore()->pinnedLocations().size(), 1u);
    EXPECT_EQ(f.app->locationStore()->pinnedLocations()[0].lastKnownPath, (f.root / "Pinned").string());
}

TEST(AppStateTest, KeepsTheLastTwentyClosedTabs) {
    AppFixture f;
    std::vector<FileURL> urls;
    // The files are really written, because popping passes over files that do not exist.
    for (int i = 0; i < 25; ++i) urls.push_back(FileURL(f.tmp.write("f" + std::to_string(i) + ".md", "x")));
    for (const auto& url : urls) f.app->recordClosedTab(url);
    ASSERT_EQ(f.app->closedTabURLs().size(), 20u);
    // Of 25 recorded tabs the five oldest, urls[0] to urls[4], have dropped off the front, so the
    // list runs from urls[5] to urls[24].
    EXPECT_EQ(f.app->closedTabURLs().front(), urls[5]);
    EXPECT_EQ(f.app->closedTabURLs().back(), urls[24]);

    // Newest first.
    EXPECT_EQ(f.app->popReopenableClosedTab(), urls[24]);
    EXPECT_EQ(f.app->popReopenableClosedTab(), urls[23]);
    // Popping removes the entry as well as returning it: 20 less two leaves 18.
    EXPECT_EQ(f.app->closedTabURLs().size(), 18u);

    // Equal URLs are not merged.
    f.app->recordClosedTab(urls[0]);
    f.app->recordClosedTab(urls[0]);
    // 18 entries and two equal ones make 20. Merging the two would give 19.
    EXPECT_EQ(f.app->closedTabURLs().size(), 20u);
}

// Whether a file exists is checked when a tab is popped, not when it is recorded.
TEST(AppStateTest, ReopeningSkipsFilesThatAreGone) {
    AppFixture f;
    const FileURL kept(f.tmp.write("kept.md", "x"));
    const FileURL deleted(f.tmp.write("deleted.md", "x"));
    const FileURL danglingLink(f.root / "link.md");
    // The target is never created, so a check that follows links would call this file missing and
    // skip it.
    fs::create_symlink(f.root / "nowhere.md", danglingLink.fsPath());
    const FileURL alsoDeleted(f.tmp.write("also.md", "x"));
    f.app->recordClosedTab(kept);
    f.app->recordClosedTab(danglingLink);
    f.app->recordClosedTab(deleted);
    f.app->recordClosedTab(alsoDeleted);
    // Removed only after recording, so both entries are in the list when the pop comes to them.
    fs::remove(deleted.fsPath());
    fs::remove(alsoDeleted.fsPath());

    // The link itself exists (lstat), although what it points at does not.
    EXPECT_EQ(f.app->popReopenableClosedTab(), danglingLink);
    // The search ran from the newest entry back: also.md and deleted.md were gone and were dropped
    // on the way, link.md was returned, and only kept.md is left.
    EXPECT_EQ(f.app->closedTabURLs(), std::vector<FileURL>{kept});
    EXPECT_EQ(f.app->popReopenableClosedTab(), kept);

    // With nothing but a missing file in the list, the pop returns no URL and still empties the
    // list.
    f.app->recordClosedTab(deleted);
    EXPECT_FALSE(f.app->popReopenableClosedTab());
    EXPECT_TRUE(f.app->closedTabURLs().empty());
}

// Only a stored JSON false turns the setting off. The number 0 and the text "false" are not
// booleans, so they count as absent and give true.
TEST(AppStateTest, QuitAfterLastWindowClosedIsTrueUnlessABooleanSaysOtherwise) {
    AppFixture f;
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, true},           {"text", nlohmann::json("false"), true},
        {"zero", nlohmann::json(0), true},        {"one", nlohmann::json(1), true},
        {"array", nlohmann::json::array(), true}, {"false", nlohmann::json(false), false},
        {"true", nlohmann::json(true), true},
    };
    // The state was built before the loop, so each answer has to come from a fresh read of the
    // settings. One key is reused, and each case replaces what the case before it left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            f.defaults.set(AppState::quitAfterLastWindowClosedKey, *c.stored);
        } else {
            // An absent value means no key at all, which is different from storing a JSON null.
            f.defaults.remove(AppState::quitAfterLastWindowClosedKey);
        }
        EXPECT_EQ(f.app->quitAfterLastWindowClosed(), c.expected);
    }
}

TEST(AppStateTest, BehaviourSettingsReadTheirDocumentedDefaults) {
    AppFixture f;
    EXPECT_EQ(f.app->documentOpenBehavior(), DocumentOpenBehavior::newTab);
    f.defaults.set(AppState::documentOpenBehaviorKey, std::string("newWindow"));
    EXPECT_TRUE(f.app->opensDocumentsInNewWindow());
    // "window" names no known behaviour, so the answer falls back to the default, a new tab, and
    // does not stay at the "newWindow" read before.
    f.defaults.set(AppState::documentOpenBehaviorKey, std::string("window"));
    EXPECT_FALSE(f.app->opensDocumentsInNewWindow());

    // Fixes the text form of the enumerators. Stored settings are matched against such text, as
    // with "newWindow" above, so renaming one would make values already stored unreadable.
    EXPECT_EQ(model::rawValue(LaunchBehavior::restoreWindows), "restoreWindows");
    EXPECT_EQ(model::rawValue(DocumentOpenBehavior::newTab), "newTab");
}

namespace {

// A document window: owns its state and is the controller its document lists.
struct TerminationWindow final : WindowStateOwner, platform::DocumentWindowController {
    // Filled in after construction: the state is handed a shared pointer to its window, so the
    // window has to exist first.
    std::shared_ptr<WindowState> state;
    const std::shared_ptr<WindowState>& windowState() const override { return state; }
};

} // namespace

// Three windows each hold an unsaved draft. The first answer discards and lets the quit go on, the
// second cancels and ends it, so the third draft raises no alert.
TEST(AppStateTest, TheQuitStopsAtTheFirstFailingWindow) {
    TempDir tmp;
    const fs::path root = fs::weakly_canonical(tmp.path());
    platform::DocumentRegistry documents{platform::RecentDocuments(root / "recent.xbel")};
    auto alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    // All three windows are created from this one context, so their documents land in the same
    // registry and their alerts take answers from the same queue.
    WindowStateContext context;
    context.documentControllerServices.document
        .versionHistory = std::make_shared<documents::ScriptedVersionHistoryService>();
    context.documentControllerServices.document.alerts = alerts;
    context.documentControllerServices.saveDialog = std::make_shared<documents::ScriptedSaveDialogPresenter>();
    context.documentControllerServices.documentRegistry = &documents;

    std::vector<std::shared_ptr<TerminationWindow>> windows;
    for (int i = 0; i < 3; ++i) {
        auto window = std::make_shared<TerminationWindow>();
        window->state = WindowState::create(context);
        // Set before the document is made. At quit, a document without a document window is passed
        // over, as the next test shows, and then no question would be asked.
        window->state->windowController = std::static_pointer_cast<platform::DocumentWindowController>(window);
        platform::runBlocking(window->state->documentController()->createUntitledDocument());
        // The edit leaves the untitled document with unsaved content, which is what makes the quit
        // ask about it.
        window->state->documentController()->contentDidChange(window->state->file()->id(),
                                                              "draft " + std::to_string(i));
        windows.push_back(window);
    }
    ASSERT_EQ(documents.documents().size(), 3u);

    AppState::Options options;
    filetree::LocationStore::Options storeOptions;
    platform::Defaults defaults(root / "d.json");
    storeOptions.defaults = &defaults;
    storeOptions.watchFolders = false;
    options.locationStore = filetree::LocationStore::create(storeOptions);
    // The same registry the windows use: the state finds the documents to ask about through it.
    options.documentRegistry = &documents;
    options.makeCLISocketServer = [&] {
        cli::CLISocketServer::Options server;
        server.socketPath = root / "s.sock";
        server.tokenFilePath = root / "token";
        return std::make_shared<cli::CLISocketServer>(server);
    };
    AppState app(std::move(options));

    // Answers are used up in the order they are queued, one for each alert.
    alerts->queueAnswer(documents::alertFirstButton + 1); // Discard
    alerts->queueAnswer(documents::alertFirstButton + 2); // Cancel
    // False means that the quit must not go ahead.
    EXPECT_FALSE(platform::runBlocking(app.saveDocumentsForQuit()));
    EXPECT_EQ(alerts->alerts().size(), 2u) << "the third window is not asked";
    // The controllers stop observing while the registry and the alert presenter they were given
    // are still in scope.
    for (const auto& window : windows) window->state->documentController()->stopObservingDocument();
}

// One document has unsaved text but no window controller at all; the other has a controller that
// owns no window state. Neither may hold up the quit.
TEST(AppStateTest, TheQuitSkipsDocumentsWithoutADocumentWindow) {
    TempDir tmp;
    const fs::path root = fs::weakly_canonical(tmp.path());
    platform::DocumentRegistry documents{platform::RecentDocuments(root / "recent.xbel")};
    auto alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    documents::PenvarroDocumentServices services;
    services.versionHistory = std::make_shared<documents::ScriptedVersionHistoryService>();
    services.alerts = alerts;
    auto loose = documents::PenvarroDocument::create(services);
    // Makes the document unsaved, so the missing alert below is due to the missing window and not
    // to a lack of changes.
    loose->contentBuffer().setContent("unsaved text");
    documents.addDocument(loose);
    // A window controller that is not a document window.
    struct OtherWindow final : platform::DocumentWindowController {};
    auto other = std::make_shared<OtherWindow>();
    auto second = documents::PenvarroDocument::create(services);
    second->addWindowController(other);
    documents.addDocument(second);

    AppState::Options options;
    platform::Defaults defaults(root / "d.json");
    filetree::LocationStore::Options storeOptions;
    storeOptions.defaults = &defaults;
    storeOptions.watchFolders = false;
    options.locationStore = filetree::LocationStore::create(storeOptions);
    options.documentRegistry = &documents;
    options.makeCLISocketServer = [&] {
        cli::CLISocketServer::Options server;
        server.socketPath = root / "s.sock";
        server.tokenFilePath = root / "token";
        return std::make_shared<cli::CLISocketServer>(server);
    };
    AppState app(std::move(options));
    // The quit may go ahead, and the unsaved text led to no question.
    EXPECT_TRUE(platform::runBlocking(app.saveDocumentsForQuit()));
    EXPECT_TRUE(alerts->alerts().empty());
    loose->close();
    second->close();
}

TEST(AppStateTest, WindowsKeepTheirVersionsInTheProgramsStore) {
    // The fixture sets no version history in the options, so this checks what the state falls back
    // to: the very same shared object, not an equal one.
    AppFixture f;
    // The windows are given this one.
    EXPECT_EQ(f.app->versionHistoryService(),
              std::static_pointer_cast<documents::VersionHistoryService>(git::StoredVersionHistoryService::shared()));
}

// A state given its own settings keeps its pins there, so two states never share pins through the
// process-wide settings.
TEST(AppStateTest, PinsAreKeptInTheSettingsTheStateWasGiven) {
    TempDir tmp;
    const fs::path root = fs::weakly_canonical(tmp.path());
    fs::create_directories(root / "notes");
    platform::Defaults first{root / "first.json"};
    platform::Defaults second{root / "second.json"};
    // Taken before anything is pinned. The process-wide settings may already hold pins on the
    // machine running the test, so they are compared with this copy and not expected to be empty.
    const auto standardPins = platform::Defaults::standard().dataForKey(filetree::LocationStore::defaultsKey);
    {
        // No location store is passed in, so the state has to make its own from the settings given
        // here. The block ends the state's life before the stored data is examined.
        AppState::Options options;
        options.defaults = &first;
        AppState app(std::move(options));
        const auto& store = app.locationStore();
        store->addPinnedLocations(store->makePinnedLocations({FileURL(root / "notes", true)}));
        ASSERT_EQ(store->pinnedLocations().size(), 1u);
    }
    EXPECT_TRUE(first.dataForKey(filetree::LocationStore::defaultsKey).has_value());
    EXPECT_EQ(platform::Defaults::standard().dataForKey(filetree::LocationStore::defaultsKey), standardPins);

    AppState::Options options;
    options.defaults = &second;
    AppState other(std::move(options));
    // The pin written to first.json does not show up in a state that reads second.json.
    EXPECT_TRUE(other.locationStore()->pinnedLocations().empty());
}

} // namespace appStateTests
