/*
 * Lets menu commands run against real application and window state while everything they would
 * show or open is recorded. `SetUp` builds the application state and then the commands from
 * `ports()`, whose callbacks append to the fixture's lists or answer from its optional fields. A
 * test adds windows, sets `current` or `editor` where the command needs them, runs the command,
 * calls `settle` if it started tasks, and reads the records. The callbacks hold a pointer to the
 * fixture, so neither the commands nor their tasks may outlive it.
 */
#pragma once

#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MenuActionsTestAccess.h"
#include "TestSupport.h"
#include "app/MenuActions.h"
#include "cli/CLISocketServer.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "git/CurrentFileGitTracker.h"
#include "git/DiffEditing.h"
#include "git/GitServiceRegistry.h"
#include "model/AppearanceSettings.h"
#include "model/HTMLDisplayMode.h"
#include "platform/Defaults.h"
#include "platform/DocumentFramework.h"
#include "platform/NotificationCenter.h"
#include "platform/TelemetryCapture.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"

namespace penvarro::app::testing {

namespace fs = std::filesystem;

// A document window as the commands see it: its state and nothing else.
struct TestWindow final : state::WindowStateOwner {
    std::shared_ptr<state::WindowState> state;
    explicit TestWindow(std::shared_ptr<state::WindowState> s) : state(std::move(s)) {}
    const std::shared_ptr<state::WindowState>& windowState() const override { return state; }
};

// The diff side of an editor page: the layout it shows, and the diffs entered.
struct TestDiffEditing final : git::DiffEditing {
    // Empty means no diff is shown. Both ways of entering set it and `exitDiffMode` clears it; the
    // texts passed in are dropped, so a test can check the layout but not the content.
    std::optional<editor::DiffModeType> mode;
    std::optional<editor::DiffModeType> diffModeType() const override { return mode; }
    bool hasBridge() const override { return true; }
    void enterDiffMode(const std::string&, const std::string&, editor::DiffModeType m) override { mode = m; }
    void exitDiffMode() override { mode.reset(); }
    platform::Task<void> bridgeEnterDiffMode(std::string, std::string, editor::DiffModeType m) override {
        mode = m;
        co_return;
    }
    platform::Task<void> updateOriginalText(std::string) override { co_return; }
    platform::Task<void> setBaseline(std::string) override { co_return; }
};

// An editor page that records what the commands tell it.
struct TestEditor final : MenuEditorTarget {
    std::vector<bool> softWraps;
    // One object for the editor's whole life, so a test can preset its mode and later read what a
    // command did to it.
    std::shared_ptr<TestDiffEditing> diff = std::make_shared<TestDiffEditing>();
    // The PDF the export renders, or the failure it reports.
    std::string pdf = "%PDF-1.4 new";
    // When set, it wins over `pdf` and `leftOut`, and its text is the message of the exception
    // thrown.
    std::optional<std::string> exportFailure;

    void setSoftWrap(bool enabled) override { softWraps.push_back(enabled); }
    std::shared_ptr<git::DiffEditing> diffEditing() override { return diff; }
    // The pictures the export says it left out.
    std::vector<preview::PDFExportLeftOutPicture> leftOut;
    platform::Task<preview::ExportedPDF> exportPDF() override {
        // The `co_return` below makes this function a coroutine, so the exception is raised in its
        // body and goes through the task, as a failure in an asynchronous export would.
        if (exportFailure) throw std::runtime_error(*exportFailure);
        co_return preview::ExportedPDF{pdf, leftOut};
    }
};

// One telemetry event as it was captured.
struct CapturedEvent {
    std::string name;
    platform::TelemetryProperties properties;
};

// The commands over a private defaults file, a real application state, window states and a
// registry; the router, toolbars and menus are recorded.
struct MenuActionsFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the folder and the defaults declared up here
    // outlast the application state, windows and commands that use them. Keep new members below
    // whatever they point to.
    test::TempDir tmp;
    // Symbolic links in the temporary path are resolved once here, so paths built from `root` can
    // equal paths that the code has made canonical.
    fs::path root = fs::weakly_canonical(tmp.path());
    platform::Defaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry gitRegistry;
    platform::DocumentRegistry documents{platform::RecentDocuments(root / "recent.xbel")};
    model::AppearanceSettings appearance{[](const model::FilePreviewAppearance&) {}, defaults};
    std::unique_ptr<state::AppState> appState;
    state::WindowRegistry registry;
    std::vector<std::shared_ptr<TestWindow>> windows;
    // Stays null until a test assigns it; `addWindow` does not. Commands then see no active
    // document window.
    std::shared_ptr<TestWindow> current;
    // Handed out for whichever window is asked about, and null by default, which means no live
    // editor.
    std::shared_ptr<TestEditor> editor;
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts = std::make_shared<documents::ScriptedAlertPresenter>();

    std::vector<model::OpenRequest> requests;
    std::vector<std::pair<model::OpenRequest::Preference, std::shared_ptr<state::WindowStateOwner>>> placeholders;
    std::vector<std::string> order; // opens and placeholders in the order the router got them
    int toolbarRefreshes = 0;
    int menuValidations = 0;
    std::vector<std::string> navigations;
    std::optional<platform::FileURL> sidebarCreates; // what the sidebar's New Document makes
    std::optional<platform::FileURL> panelChoice;    // what the open panel answers
    std::vector<std::pair<platform::FileURL, editor::DiffModeType>> reapplied;
    std::vector<std::string> shown;
    std::vector<CapturedEvent> events;

    std::shared_ptr<MenuActions> actions;

    void SetUp() override {
        // The sink is shared by the whole process and is set before the application state is
        // built, so events sent during that construction are captured too.
        platform::setTelemetrySink([this](const std::string& event, const platform::TelemetryProperties& properties) {
            events.push_back({event, properties});
        });
        filetree::LocationStore::Options storeOptions;
        storeOptions.defaults = &defaults;
        storeOptions.watchFolders = false;
        // Answers for each pin without looking it up, so a refresh leaves every pin undetermined.
        storeOptions.bookmarkRefreshResolver = [](const std::vector<model::PinnedLocation>& pins) {
            std::vector<filetree::LocationStore::BookmarkRefreshOutcome> outcomes;
            for (const auto& pin : pins)
                outcomes.push_back(filetree::LocationStore::BookmarkRefreshOutcome::undetermined(pin.id));
            return outcomes;
        };
        state::AppState::Options options;
        options.locationStore = filetree::LocationStore::create(storeOptions);
        options.defaults = &defaults;
        // Keeps the socket and token inside the test's own folder, apart from those of a running
        // application or another test.
        options.makeCLISocketServer = [this] {
            cli::CLISocketServer::Options server;
            server.socketPath = root / "s.sock";
            server.tokenFilePath = root / "token";
            return std::make_shared<cli::CLISocketServer>(server);
        };
        // Has to come before `ports()`, which copies the raw pointer out of `appState`; the other
        // way round the commands would hold null.
        appState = std::make_unique<state::AppState>(std::move(options));
        actions = MenuActions::create(ports());
    }

    void TearDown() override {
        // The sink captures this fixture, so it has to go before the fixture does, or a later
        // event would write into a destroyed list.
        platform::setTelemetrySink({});
        for (const auto& window : windows) {
            auto& s = *window->state;
            // Each part is asked for only if the test caused it to be built, so tearing down does
            // not create a controller or tracker just to stop it.
            if (s.hasBuiltDocumentController()) s.documentController()->stopObservingDocument();
            if (s.services().hasBuiltCurrentFileGitTracker()) s.services().currentFileGitTracker()->teardown();
            if (s.sidebar().hasBuiltSidebarController()) s.sidebar().sidebarController()->tearDown();
        }
    }

    // The callbacks read the fixture's fields when they are called, not here, so a test may change
    // `current`, `editor`, `panelChoice` or `sidebarCreates` after `SetUp` and the next command
    // sees it.
    MenuActions::Ports ports() {
        MenuActions::Ports p;
        p.appState = appState.get();
        p.appearance = &appearance;
        p.registry = &registry;
        p.activeDocumentWindow = [this]() -> MenuActions::Window { return current; };
        // The request is taken by value because a coroutine keeps its own copy of such parameters;
        // a reference could dangle if the caller's object ended first.
        p.file.open = [this](model::OpenRequest request) -> platform::Task<void> {
            requests.push_back(std::move(request));
            // Written next to `requests` because that list and `placeholders` are separate and
            // cannot show which call came first.
            order.push_back("open");
            co_return;
        };
        p.file.openPlaceholder = [this](model::OpenRequest::Preference preference,
                                        MenuActions::Window anchor) -> platform::Task<void> {
            placeholders.emplace_back(preference, anchor);
            order.push_back(std::string("placeholder ") + std::string(model::caseName(preference)));
            co_return;
        };
        // Counts calls without noting the window, so one refresh of two windows adds 2.
        p.view.refreshToolbar = [this](state::WindowStateOwner&) { ++toolbarRefreshes; };
        p.view.validateMenus = [this] { ++menuValidations; };
        p.navigate.goBack = [this](state::WindowStateOwner&) { navigations.push_back("back"); };
        p.navigate.goForward = [this](state::WindowStateOwner&) { navigations.push_back("forward"); };
        p.file.createNewDocumentInSidebar = [this](state::WindowStateOwner&) { return sidebarCreates; };
        p.liveEditor = [this](state::WindowStateOwner&) -> std::shared_ptr<MenuEditorTarget> { return editor; };
        p.view.reapplyDiffStyle = [this](state::WindowState&, std::shared_ptr<git::DiffEditing>, platform::FileURL url,
                                         editor::DiffModeType mode) -> platform::Task<void> {
            reapplied.emplace_back(url, mode);
            co_return;
        };
        p.file.chooseFileToOpen = [this]() -> platform::Task<std::optional<platform::FileURL>> {
            co_return panelChoice;
        };
        p.file.alerts = alerts;
        p.application.showSettingsWindow = [this] { shown.push_back("settings"); };
        p.help.showOpenSourceLicensesWindow = [this] { shown.push_back("licenses"); };
        p.help.showFeedbackWindow = [this] { shown.push_back("feedback"); };
        return p;
    }

    // A registered window showing `file` (none: an empty window).
    std::shared_ptr<TestWindow> addWindow(std::optional<model::FileItem> file) {
        state::WindowStateContext context;
        context.documentControllerServices.document
            .versionHistory = std::make_shared<documents::ScriptedVersionHistoryService>();
        context.documentControllerServices.document.alerts = alerts;
        context.documentControllerServices.saveDialog = std::make_shared<documents::ScriptedSaveDialogPresenter>();
        context.documentControllerServices.documentRegistry = &documents;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &gitRegistry;
        // The same record the commands change through `ports()`, so windows and commands work on
        // one font size and one set of appearance values.
        context.appearance = &appearance;
        context.temporaryDirectories = std::vector<fs::path>{root / "scratch-tmp"};
        auto window = std::make_shared<TestWindow>(state::WindowState::create(std::move(context)));
        // Done before registering, so the registry receives a window that already has its file.
        if (file) window->state->setFile(*file);
        registry.registerController(window);
        // Keeps the window alive for the test and lets `TearDown` reach it; a window created some
        // other way would not be torn down.
        windows.push_back(window);
        return window;
    }

    model::FileItem item(const std::string& name) const {
        // Only joins the name to `root` and writes nothing, so a test that needs the file on disk
        // has to create it.
        return state::fileItemForURL(platform::FileURL(root / name));
    }

    // The events named `name`.
    std::vector<CapturedEvent> eventsNamed(const std::string& name) const {
        std::vector<CapturedEvent> found;
        for (const auto& event : events) {
            if (event.name == name) found.push_back(event);
        }
        return found;
    }

    // Dispatches everything the main loop has pending, a few rounds deep: the tasks the
    // commands started (and the tasks those started) have then run.
    static void settle() {
        for (int round = 0; round < 8; ++round) {
            // FALSE means never wait: the inner loop ends once nothing is ready. Timers not yet
            // due and work still running on other threads are therefore not covered, and a source
            // that is always ready would keep this loop from ending.
            while (g_main_context_iteration(nullptr, FALSE)) {}
        }
    }
};

} // namespace penvarro::app::testing
