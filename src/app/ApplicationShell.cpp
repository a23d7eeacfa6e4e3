#include "app/ApplicationShell.h"
#include "windows/ShownPageKeys.h"

#include <tuple>

#include "app/CrashReporting.h"
#include "app/EditorSettling.h"
#include "app/MenuActionsGtk.h"
#include "app/SessionRestoration.h"
#include "app/UpdaterCoordinator.h"
#include "app/VersionRelocation.h"
#include "app/WindowImageInsertion.h"
#include "cli/CLISocketServer.h"
#include "documents/InterruptedWriteRecovery.h"
#include "editor/EditorInputRules.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "model/LaunchTracer.h"
#include "platform/HeapMemory.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/gtk/ApplicationActivation.h"
#include "platform/gtk/FileChooser.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "preview/StaticHTMLContentRuleList.h"
#include "settings/TooltipPanel.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "windows/GtkAlertPresenter.h"
#include "windows/GtkFolderPrompt.h"
#include "windows/GtkRouterWindows.h"
#include "windows/GtkSaveDialogPresenter.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "documents/DocumentController.h"
#include "documents/DocumentPrompts.h"
#include "documents/PenvarroDocument.h"
#include "documents/UnsavedTextJournal.h"
#include "windows/WindowRouter.h"

namespace penvarro::app {

namespace {

const platform::Logger& applicationShellLog() {
    static const platform::Logger log{"com.penvarro", "ApplicationShell"};
    return log;
}

// Runs `fn` inside the launch span `name`.
template <class F>
void span(const std::string& name, F&& fn) {
    model::LaunchTracer::shared().spanStart(name);
    fn();
    model::LaunchTracer::shared().spanEnd(name);
}

// Makes the display's drawing ready for windows, before the first one needs it: the first
// renderer made for a display loads what every later one shares (with GL, compiling its
// shaders), which otherwise happens while the first window is made visible. Does nothing once a
// window has been realized.
void prepareWindowRenderer() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    auto* display = gdk_display_get_default();
    if (!display) return;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        const bool realized = gtk_widget_get_realized(window);
        g_object_unref(window);
        if (realized) return;
    }
    model::LaunchTracer::shared().spanStart("prepareWindowRenderer");
    // A surface never shown, only for the renderer.
    GdkSurface* surface = gdk_surface_new_toplevel(display);
    if (GskRenderer* renderer = gsk_renderer_new_for_surface(surface)) {
        gsk_renderer_unrealize(renderer);
        g_object_unref(renderer);
    }
    gdk_surface_destroy(surface);
    g_object_unref(surface);
    model::LaunchTracer::shared().spanEnd("prepareWindowRenderer");
}

// The first window's first frame: said once, on the turn after it.
void noteFirstFrameDrawn(GdkFrameClock* clock, gpointer) {
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&noteFirstFrameDrawn), nullptr);
    platform::gtk::connectIdleOnce("ApplicationShell first frame",
                                   [] { applicationShellLog().notice("[Lifecycle] First window drawn"); });
}

bool isMinimized(Gtk::Window& window) {
    auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window.get_surface());
    return toplevel && (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED;
}

} // namespace

ApplicationShell::ApplicationShell(Glib::RefPtr<Gtk::Application> app) : app_(std::move(app)) {
    AppDelegate::Ports ports;
    ports.openInRouter = [this](model::OpenRequest request) { return routeOpen(std::move(request)); };
    ports.windowCount = [this] { return app_->get_windows().size(); };
    ports.activateApplication = [this] {
        auto windows = app_->get_windows();
        if (!windows.empty()) windows.front()->present();
    };
    ports.shutDownCommandLine = [this] {
        if (!appState_ || !appState_->cliSocketServer()) return;
        appState_->cliSocketServer()->signalShutdown();
        appState_->cliSocketServer()->stop();
    };
    ports.isShownInWindow = [this](const platform::FileURL& url) {
        // Files that are no text documents (images, PDF files) are shown by a window too.
        if (windowRegistry_ && windowRegistry_->controllerShowingURL(url)) return true;
        auto document = routerWindows_ ? routerWindows_->documentForURL(url) : nullptr;
        return document && !routerWindows_->windowControllers(*document).empty();
    };
    ports.openFolder = [this](platform::FileURL folder) { return openFolder(std::move(folder)); };
    ports.reportOpenFailures = [this](std::vector<OpenFailure> failures) {
        return reportOpenFailures(std::move(failures));
    };
    ports.signalFileClosed = [this](const platform::FileURL& url) {
        if (appState_ && appState_->cliSocketServer()) appState_->cliSocketServer()->signalFileClosed(url);
    };
    ports.writeSession = [this] { writeSession(); };
    ports.waitForUnsavedTextRestore = [this]() -> platform::Task<void> {
        if (!unsavedTextsRestored_) co_return;
        const platform::AsyncEvent restored = *unsavedTextsRestored_;
        co_await restored.wait();
    };
    ports.saveDocumentsForQuit = [this] { return saveDocumentsForQuit(); };
    delegate_ = AppDelegate::create(std::move(ports));

    connections_.push_back(app_->signal_startup().connect([this] { startup(); }));
    connections_.push_back(app_->signal_activate().connect([this] { activate(); }));
    connections_.push_back(app_->signal_open().connect(
        [this](const Gio::Application::type_vec_files& files, const Glib::ustring&) { open(files); }));
    connections_.push_back(app_->signal_window_added().connect([this](Gtk::Window* window) {
        if (window) windowAdded(*window);
    }));
    connections_.push_back(app_->signal_window_removed().connect([this](Gtk::Window*) { windowRemoved(); }));
}

ApplicationShell::~ApplicationShell() {
    // The application outlives the shell and lets its windows go after it.
    for (auto& connection : connections_) connection.disconnect();
    platform::gtk::TabGroupManager::shared().setApplication(nullptr);
    launchServicesWait_.disconnect();
    editor::EditorPool::shared().onSettled = [] { platform::releaseFreedHeapMemory(); };
    updater_.reset();
    if (routerWindows_) routerWindows_->setViewCommands({});
    menuActions_.reset();
    router_.reset();
    routerWindows_.reset();
    if (tooltipPanel_ && &detail::TooltipPanelPort::shared() == tooltipPanel_.get())
        detail::TooltipPanelPort::setShared(nullptr);
    tooltipPanel_.reset();
}

void ApplicationShell::startup() {
    // Quit works from the first window on, before the menus exist; its key comes through every
    // top-level's key monitor, after the keys typed before it.
    app_->add_action("quit", [this] { requestQuit(); });
    auto& tracer = model::LaunchTracer::shared();
    // Files an earlier run was rewriting in place when it ended get their text back.
    // The windows that show them later say so.
    documents::noteFilesRestoredAfterInterruptedWrites(documents::recoverInterruptedWrites().restoredPaths);
    // Renames and moves made in the sidebar take the files' stored versions with them.
    carryVersionsOnRelocation(git::StoredVersionHistoryService::shared());
    tracer.mark("applicationWillFinishLaunching ENTER");
    tracer.spanStart("applicationWillFinishLaunching (total)");
    appearance_.start();
    // The first editor's page takes longest of all to become usable (its web process starts,
    // then the page loads): it starts before everything else, which is set up meanwhile.
    // Once the pool is full and its pages have loaded, what start-up (or a window) allocated and
    // freed goes back to the system.
    // The pool settling (every page loaded) also lets the launch's last steps run.
    editor::EditorPool::shared().onSettled = [this] {
        platform::releaseFreedHeapMemory();
        launchServices_.editorsSettled();
    };
    editor::EditorPool::shared().warmUp();
    span("DocumentOpener.init", [this] {
        DocumentOpener::Ports ports;
        ports.opensDocumentsInNewWindow = [this] { return delegate_->opensDocumentsInNewWindow(); };
        // Displayed opens (Open Recent) go to the router, queued behind every earlier open.
        ports.routerOpenReturningDocument =
            [this](model::OpenRequest request) -> platform::Task<std::optional<DocumentOpener::OpenResult>> {
            auto* router = router_.get();
            if (!router) co_return std::nullopt;
            auto job = [router, request = std::move(request)]() {
                return router->performOpenReturningDocument(request);
            };
            auto work = router->enqueueReturningDocument(job);
            auto [document, alreadyOpen] = co_await std::move(work);
            if (!document) co_return std::nullopt;
            co_return DocumentOpener::OpenResult{std::move(document), alreadyOpen};
        };
        // The document list's own open, for what the router did not show: the document as the
        // router's window port makes it (none for a file that cannot be read), with its window.
        ports.makeDocument = [this](const platform::FileURL& url) -> std::shared_ptr<platform::Document> {
            if (!routerWindows_) return nullptr;
            try {
                return routerWindows_->openDocument(url);
            } catch (const std::exception& error) {
                applicationShellLog().error("[Lifecycle] Could not open {}: {}",
                                            platform::priv(url.lastPathComponent()),
                                            platform::pub(std::string(error.what())));
                return nullptr;
            }
        };
        ports.showDocument = [this](const std::shared_ptr<platform::Document>& document) {
            if (!routerWindows_ || !document) return;
            if (routerWindows_->windowControllers(*document).empty()) routerWindows_->makeWindowControllers(document);
            routerWindows_->showWindows(document);
        };
        ports.restoreWindowViaFramework = [this](std::string identifier, platform::DocumentRestorationState state,
                                                 DocumentOpener::RestoreCompletion completion) {
            restoreWindowViaFramework(std::move(identifier), std::move(state), std::move(completion));
        };
        documentOpener_ = std::make_unique<DocumentOpener>(std::move(ports));
    });
    sessionPath_ = SessionFile::defaultPath();
    platform::gtk::trackWindowActivity(*app_);
    // Document windows belong to the application: its accelerators (Ctrl+Q) work in them, and
    // closing the last one is noticed.
    platform::gtk::TabGroupManager::shared().setApplication(app_.get());
    state::AppState::Options options;
    // A first run starts with one pinned folder.
    options.createDefaultLocation = true;
    filetree::LocationStore::Options locations;
    // File ▸ Pin to Sidebar… asks with the desktop's folder chooser.
    locations.folderPrompt = std::make_shared<windows::GtkFolderPrompt>();
    options.locationStore = filetree::LocationStore::create(std::move(locations));
    appState_ = std::make_unique<state::AppState>(std::move(options));
    windowRegistry_ = std::make_unique<state::WindowRegistry>();
    // Toolbar buttons, sidebar rows and links show the one tooltip panel from the first window on.
    tooltipPanel_ = settings::installApplicationTooltipPanel();
    windows::DocumentWindowContext context;
    context.appState = appState_.get();
    context.registry = windowRegistry_.get();
    context.documentServices.document.alerts = std::make_shared<windows::GtkAlertPresenter>();
    context.documentServices.document.versionHistory = appState_->versionHistoryService();
    context.documentServices.document.journal = documents::UnsavedTextJournal::shared();
    context.documentServices.saveDialog = std::make_shared<windows::GtkSaveDialogPresenter>();
    // Images dropped on a window or chosen with Insert Image go into its document.
    context.imageDropHandler = &insertWindowImageDrop;
    routerWindows_ = std::make_unique<windows::GtkRouterWindows>(context);
    router_ = std::make_unique<windows::WindowRouter>(*windowRegistry_, *routerWindows_);
    // What a window opens itself (a sidebar click, a drop, a link) goes to the router, before any window is made.
    routerWindows_->routeWindowOpens(*router_);
    startCrashReportUpload();
    // The quit chain decides when the application ends, also after the last window closed.
    app_->hold();
    held_ = true;
    tracer.spanEnd("applicationWillFinishLaunching (total)");
    // The second stage on a later turn, so files given on the command line arrive first.
    platform::gtk::connectIdleOnce("ApplicationShell finish launching", [this] { finishLaunching(); });
}

void ApplicationShell::finishLaunching() {
    if (finishingLaunch_) return;
    finishingLaunch_ = true;
    auto& tracer = model::LaunchTracer::shared();
    tracer.mark("applicationDidFinishLaunching ENTER");
    tracer.spanStart("applicationDidFinishLaunching (total)");
    span("buildMainMenu", [this] { buildMainMenu(); });
    span("EditorPool.warmUp", [] { editor::EditorPool::shared().warmUp(); });
    if (const auto& server = appState_->cliSocketServer()) {
        std::weak_ptr<AppDelegate> weak = delegate_;
        server->fileOpenHandler = [weak](const std::vector<platform::FileURL>& urls, bool wait) {
            if (auto delegate = weak.lock()) delegate->routeCLIFiles(urls, wait);
        };
        server->activationHandler = [weak] {
            if (auto delegate = weak.lock()) delegate->handleCLIActivation();
        };
        span("CLISocketServer.start", [&] { server->start(); });
    }
    launched_ = true;
    delegate_->decideStartup();
    restorationObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        AppDelegate::restorationFinishedNotification, [this](const platform::Notification&) {
            restorationObserver_ = {};
            platform::detach(restoreUnsavedTexts(), platform::StartMode::Immediately);
            followSession();
        });
    span("restoreWindows", [this] { restoreSession(); });
    tracer.spanEnd("applicationDidFinishLaunching (total)");
    requestLaunchProfilerStop("application_did_finish_launching");
    // While the files given on the command line wait for their batch, the renderer the first
    // window needs gets ready.
    platform::gtk::connectIdleOnce("ApplicationShell prepare window renderer", [] { prepareWindowRenderer(); });
    platform::detach([]() -> platform::Task<void> {
        try {
            co_await platform::sleepFor(std::chrono::seconds(2));
        } catch (const platform::CancelledError&) {}
        model::LaunchTracer::shared().mark("post-launch settle (+2000ms)");
        model::LaunchTracer::shared().emitSummary();
    });
}

void ApplicationShell::runLaunchServices() {
    launchServicesWait_.disconnect();
    if (!appState_) return;
    applicationShellLog().notice("[Lifecycle] Launch services starting");
    LaunchServiceSteps steps;
    steps.prewarmPreviewRuleList = [] { preview::StaticHTMLContentRuleList::prewarm(); };
    steps.commandLink = appState_->cliInstallService();
    steps.defaultEditor = appState_->defaultEditorService();
    runLaunchServiceSteps(steps);
}

void ApplicationShell::activate() {
    // Before the second stage the start-up decision alone decides what opens.
    if (!launched_) return;
    auto windows = app_->get_windows();
    for (auto* window : windows) {
        if (window->get_visible() && !isMinimized(*window)) {
            window->present();
            return;
        }
    }
    for (auto* window : windows) {
        if (isMinimized(*window)) {
            window->present();
            return;
        }
    }
    delegate_->reopenWithoutWindows();
}

void ApplicationShell::open(const Gio::Application::type_vec_files& files) {
    std::vector<std::string> arguments;
    for (const auto& file : files) {
        const std::string path = file->get_path();
        arguments.push_back(path.empty() ? std::string(file->get_uri()) : path);
    }
    delegate_->handleOpenDocuments(arguments);
}

void ApplicationShell::buildMainMenu() {
    // Every command of the menus is an action of the one table.
    MenuActionsGtk::Context context;
    context.application = app_;
    context.appState = appState_.get();
    context.registry = windowRegistry_.get();
    context.router = router_.get();
    context.windows = routerWindows_.get();
    context.openRecentDocument = [this](const platform::FileURL& url) { openRecentDocument(url); };
    // Update checks only with a release feed (a build option, or the environment): without
    // one no request is ever made and no menu item offers a check.
    const auto feed = UpdaterCoordinator::feedAddress(buildDiagnosticsSettings(), processEnvironment());
    if (!feed.empty()) {
        updaterPresenter_ = std::shared_ptr<model::UpdaterPresenter>(&appState_->updaterPresenter(),
                                                                     [](model::UpdaterPresenter*) {});
        UpdaterCoordinator::Options options;
        options.feedURL = feed;
        options.currentVersion = buildDiagnosticsSettings().version;
        auto alerts = std::make_shared<AlertUpdatePresenter>(std::make_shared<windows::GtkAlertPresenter>());
        updater_ = std::make_unique<UpdaterCoordinator>(
            updaterPresenter_, std::move(options), std::move(alerts), [](const std::string& url) {
                editor::EditorInputRules::openLinkExternally(url, editor::LinkOpenDisposition::current);
            });
        auto* updater = updater_.get();
        context.checkForUpdates = [updater] { platform::detach(updater->checkForUpdates()); };
    }
    menuActions_ = std::make_unique<MenuActionsGtk>(std::move(context));
    // The editor's view keys reach the same commands as the menu, in the windows made from now on.
    routerWindows_->setViewCommands(menuActions_->viewCommands());
    // The menu bar, its keys and its validation. The commands whose rows wait for the typed keys
    // (quit, the saves) are no accelerators: every top-level's key monitor runs their keys.
    menuActions_->installMainMenu(updater_ != nullptr);
    if (updater_) updater_->start();
    addFileActions();
}

void ApplicationShell::windowRemoved() {
    if (!launched_ || quitInProgress_ || !app_->get_windows().empty()) return;
    if (!appState_ || !appState_->quitAfterLastWindowClosed()) {
        applicationShellLog().info("[Lifecycle] Last window closed; the program keeps running");
        return;
    }
    requestQuit();
}

void ApplicationShell::requestQuit() {
    if (quitInProgress_) return;
    quitInProgress_ = true;
    platform::detach([this]() -> platform::Task<void> {
        bool quit = false;
        try {
            auto chain = delegate_->applicationShouldTerminate();
            quit = co_await std::move(chain);
        } catch (const std::exception& error) {
            applicationShellLog().error("[Lifecycle] Quit stopped: {}", platform::pub(std::string(error.what())));
        }
        if (!quit) {
            quitInProgress_ = false;
            co_return;
        }
        // Stays set: windows going away while the application ends must not start another quit.
        if (held_) {
            held_ = false;
            app_->release();
        }
        app_->quit();
    });
}

platform::Task<void> ApplicationShell::routeOpen(model::OpenRequest request) {
    // The files given at launch wait a moment for the rest of their batch, and on a busy main loop
    // the launch's second stage, on an idle turn, can come later still: the windows they open take
    // the main menu's view commands (the editor's view keys, drops), so that stage runs first.
    if (!finishingLaunch_) finishLaunching();
    if (openInRouter) {
        auto work = openInRouter(std::move(request));
        co_await std::move(work);
        co_return;
    }
    if (!router_) co_return;
    auto work = router_->open(std::move(request));
    co_await std::move(work);
}

// --- Folders and failures of external opens ---

platform::Task<std::shared_ptr<state::WindowStateOwner>> ApplicationShell::frontOrPlaceholderWindow() {
    if (auto window = router_->anchorWindowController()) co_return window;
    auto open = router_->openPlaceholderWindow(model::OpenRequest::Preference::window, nullptr);
    co_await std::move(open);
    co_return router_->anchorWindowController();
}

platform::Task<bool> ApplicationShell::openFolder(platform::FileURL folder) {
    if (!router_ || !appState_) co_return false;
    auto shown = std::make_shared<bool>(false);
    // A job of the router's: the window it picks or makes is the one earlier opens left in front.
    auto job = [this, folder, shown]() -> platform::Task<void> {
        auto& store = *appState_->locationStore();
        store.addPinnedLocations(store.makePinnedLocations({folder}));
        auto pick = frontOrPlaceholderWindow();
        auto window = co_await std::move(pick);
        if (!window) co_return;
        window->windowState()->sidebar().sidebarController()->showFolder(folder, store.pinnedLocations());
        // The folder asked for shows at once: its tree in an open sidebar.
        if (auto controller = std::dynamic_pointer_cast<windows::PenvarroWindowController>(window);
            controller && controller->hasContentViewController())
            controller->contentViewController().showSidebar();
        routerWindows_->present(window);
        *shown = true;
    };
    auto work = router_->enqueue(job);
    co_await std::move(work);
    co_return *shown;
}

platform::Task<void> ApplicationShell::reportOpenFailures(std::vector<OpenFailure> failures) {
    if (!router_ || failures.empty()) co_return;
    std::vector<documents::DocumentPrompts::OpenFailureText> texts;
    for (const auto& failure : failures) texts.push_back({failure.url.lastPathComponent(), failure.reason});
    auto alert = documents::DocumentPrompts::openFailuresNotice(texts);
    auto job = [this, alert = std::move(alert)]() mutable -> platform::Task<void> {
        auto pick = frontOrPlaceholderWindow();
        auto window = co_await std::move(pick);
        alert.window = std::dynamic_pointer_cast<platform::DocumentWindowController>(window);
        // Not awaited: the queue goes on while the alert waits for its answer.
        platform::detach([alert = std::move(alert)]() -> platform::Task<void> {
            windows::GtkAlertPresenter presenter;
            auto shown = presenter.present(alert);
            co_await std::move(shown);
        });
    };
    auto work = router_->enqueue(job);
    co_await std::move(work);
}

std::shared_ptr<windows::PenvarroWindowController> ApplicationShell::frontDocumentWindow() const {
    if (!routerWindows_) return nullptr;
    auto window = routerWindows_->mainWindow();
    return window ? std::dynamic_pointer_cast<windows::PenvarroWindowController>(window->documentController) : nullptr;
}

bool ApplicationShell::frontWindowShowsCode() const {
    auto controller = frontDocumentWindow();
    return controller && controller->currentEditorRenderMode() == editor::EditorRenderMode::code;
}

std::optional<platform::KeyHold> ApplicationShell::keysWait(GtkWindow* window, GdkEvent* key) const {
    return windows::shownPageMakesKeysWait(window, key, router_ && !router_->isIdle());
}

// --- File actions the first menu and the placeholder use ---

void ApplicationShell::addFileActions() {
    // The placeholder's two offers. The full menu table may bring its own forms of these
    // commands; where it does, the placeholder runs those.
    if (!app_->lookup_action("placeholder-new-document")) {
        app_->add_action("placeholder-new-document", [this] {
            if (app_->lookup_action("placeholderNewDocument")) {
                app_->activate_action("placeholderNewDocument");
                return;
            }
            model::OpenRequest request;
            request.source = model::OpenRequest::Source::newDocument;
            request.preference = model::OpenRequest::Preference::replaceCurrent;
            if (auto front = frontDocumentWindow()) request.anchorWindow = front;
            platform::detach(routeOpen(std::move(request)));
        });
    }
    if (!app_->lookup_action("open-document")) {
        app_->add_action("open-document", [this] {
            if (app_->lookup_action("openDocument")) {
                app_->activate_action("openDocument");
                return;
            }
            openDocumentPanel();
        });
    }
}

void ApplicationShell::openRecentDocument(const platform::FileURL& url) {
    if (!documentOpener_) return;
    documentOpener_->openDocument(url, true,
                                  [](std::shared_ptr<platform::Document>, bool, std::optional<std::string> error) {
                                      if (!error) return;
                                      // The file is gone or cannot be read: say so instead of doing nothing.
                                      auto alert = documents::DocumentPrompts::openRecentFailedNotice(*error);
                                      auto show = [alert = std::move(alert)]() -> platform::Task<void> {
                                          windows::GtkAlertPresenter presenter;
                                          auto shown = presenter.present(alert);
                                          co_await std::move(shown);
                                      };
                                      platform::detach(show);
                                  });
}

void ApplicationShell::openDocumentPanel() {
    auto front = frontDocumentWindow();
    Gtk::Window* parent = nullptr;
    if (front && front->group()) parent = &front->group()->window();
    std::weak_ptr<windows::PenvarroWindowController> anchor = front;
    const auto preference = delegate_->externalOpenPreference();
    platform::detach([this, parent, anchor, preference]() -> platform::Task<void> {
        auto chooser = platform::gtk::runOpenChooser(parent, platform::gtk::OpenChooserRequest{});
        auto paths = co_await std::move(chooser);
        if (paths.empty()) co_return;
        model::OpenRequest request;
        for (const auto& path : paths) request.urls.emplace_back(path);
        request.source = model::OpenRequest::Source::openPanel;
        request.preference = preference;
        if (auto window = anchor.lock()) request.anchorWindow = window;
        auto work = routeOpen(std::move(request));
        co_await std::move(work);
    });
}

// --- Windows ---

void ApplicationShell::windowAdded(Gtk::Window& window) {
    if (!firstWindowShown_) {
        // The launch's first visible window (the launch benchmark reads this line).
        window.signal_map().connect([this, &window] {
            if (firstWindowShown_) return;
            firstWindowShown_ = true;
            applicationShellLog().notice("[Lifecycle] First window shown");
            launchServices_.firstWindowShown();
            // Pages that never settle must not keep the launch's last steps from running.
            launchServicesWait_ = platform::gtk::connectTimeout(
                "ApplicationShell launch services wait",
                [this] {
                    launchServices_.settleWaitElapsed();
                    return false;
                },
                static_cast<unsigned>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(LaunchServicesGate::settleWait).count()));
            // Once its first frame is drawn the launch is over (the end-to-end tests read this
            // line: the main-loop stalls of the launch come before it). Said on a later turn, so
            // that the frame's own turn is told first.
            auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
            if (!clock) return;
            g_signal_connect(clock, "after-paint", G_CALLBACK(noteFirstFrameDrawn), nullptr);
        });
    }
    keyMonitor_.attach(window);
}

// --- Window restoration ---

SessionFile ApplicationShell::captureSession() const {
    SessionFile session;
    auto& groups = routerWindows_ ? routerWindows_->groups() : platform::gtk::TabGroupManager::shared();
    auto ordered = groups.orderedGroups();
    // Least recently active first: restored in this order, the last active group ends in front.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        auto* group = *it;
        SessionFile::Group saved;
        const auto selected = group->selectedPage();
        for (const auto& page : group->pages()) {
            if (page == selected) saved.selectedPage = saved.pages.size();
            std::optional<platform::FileURL> url;
            auto controller = windows::PenvarroWindowController::ofPage(*page);
            auto documents = controller ? controller->documentController() : nullptr;
            auto document = documents ? documents->currentDocument() : nullptr;
            if (document && document->hasFileURL()) {
                url = document->fileURL();
            } else if (documents && documents->reading()->isReadingContent()) {
                // A file still being read has no current document yet; its window shows it.
                if (auto file = controller->windowState()->file()) url = file->url();
            }
            saved.pages.push_back(std::move(url));
        }
        // The size the window is given back on restoring (its allocation would lose the
        // decorations at every launch).
        std::tie(saved.width, saved.height) = group->contentSize();
        session.groups.push_back(std::move(saved));
    }
    return session;
}

void ApplicationShell::writeSession() {
    // The quit's own write is the last: the windows closing after it must not replace it.
    sessionTimer_.disconnect();
    if (sessionPath_.empty()) return;
    captureSession().write(sessionPath_);
}

void ApplicationShell::followSession() {
    if (sessionPath_.empty() || quitInProgress_ || sessionTimer_.connected()) return;
    writtenSession_ = SessionFile::read(sessionPath_);
    sessionTimer_ = platform::gtk::connectTimeout(
        "ApplicationShell session writer", [this] { return writeChangedSession(); }, 1000);
}

bool ApplicationShell::writeChangedSession() {
    // While a quit runs the windows are the quit's business; it writes the session itself.
    if (quitInProgress_ || sessionWriteRunning_) return true;
    auto session = captureSession();
    if (writtenSession_ == session) return true;
    sessionWriteRunning_ = true;
    platform::detach([this, session = std::move(session), path = sessionPath_]() -> platform::Task<void> {
        auto job = [session, path] { return session.write(path); };
        const bool written = co_await platform::runInBackgroundToEnd(std::move(job));
        sessionWriteRunning_ = false;
        // Not written: tried again at the next check.
        if (written) writtenSession_ = session;
    });
    return true;
}

platform::Task<void> ApplicationShell::restoreUnsavedTexts() {
    if (!unsavedTextsRestored_) {
        unsavedTextsRestored_.emplace();
        const platform::AsyncEvent restored = *unsavedTextsRestored_;
        platform::detach(
            [this, restored]() -> platform::Task<void> {
                try {
                    auto each = restoreEachUnsavedText();
                    co_await std::move(each);
                } catch (const platform::CancelledError&) {
                } catch (const std::exception& error) {
                    applicationShellLog().error("[Lifecycle] Could not reopen unsaved text: {}",
                                                platform::pub(std::string(error.what())));
                }
                restored.set();
            },
            platform::StartMode::Immediately);
    }
    const platform::AsyncEvent restored = *unsavedTextsRestored_;
    co_await restored.wait();
}

platform::Task<void> ApplicationShell::restoreEachUnsavedText() {
    const auto journal = documents::UnsavedTextJournal::shared();
    // Told once the windows are there (an alert needs one to belong to), or at once later on.
    journal->setKeptAsideHandler([this](const std::filesystem::path& folder) {
        if (unsavedTextsRestored_ && unsavedTextsRestored_->isSet()) {
            tellOfKeptAsideText(folder);
        } else {
            keptAsideFolder_ = folder;
        }
    });
    struct Kept {
        documents::UnsavedTextEntry entry;
        documents::UnsavedTextReturn way;
    };
    // Entries and their files are read on the pool: an entry or a file that does not answer
    // (a pipe in its place, a slow disk) never holds up the windows.
    auto reading = platform::runInBackground([journal] {
        std::vector<Kept> kept;
        for (auto& entry : journal->readAll()) {
            auto way = documents::howUnsavedTextReturns(entry);
            kept.push_back(Kept{std::move(entry), std::move(way)});
        }
        return kept;
    });
    auto kept = co_await std::move(reading);
    for (auto& [entry, way] : kept) {
        if (journal->isClaimed(entry.key())) continue;
        switch (way.way) {
        case documents::UnsavedTextReturn::Way::notOffered:
            applicationShellLog().error(
                "[Lifecycle] Unsaved text kept for {} is not offered: the file is not the user's",
                platform::priv(entry.displayName));
            continue;
        case documents::UnsavedTextReturn::Way::intoFile: {
            // Its window puts the text back when it has read the file (one that shows it
            // already does so itself).
            applicationShellLog().notice("[Lifecycle] Reopening {} for its unsaved text",
                                         platform::priv(entry.displayName));
            model::OpenRequest request;
            request.urls = {*entry.file};
            request.source = model::OpenRequest::Source::openRecent;
            request.preference = model::OpenRequest::Preference::window;
            auto open = routeOpen(std::move(request));
            co_await std::move(open);
            continue;
        }
        case documents::UnsavedTextReturn::Way::asUntitled: break;
        }
        if (!routerWindows_) continue;
        if (entry.file && !way.whyNotInFile.empty()) {
            applicationShellLog().notice("[Lifecycle] {} cannot take its unsaved text back: {}",
                                         platform::priv(entry.displayName), platform::pub(way.whyNotInFile));
        }
        try {
            auto document = routerWindows_->makeUntitledDocument();
            routerWindows_->makeWindowControllers(document);
            for (const auto& window : routerWindows_->windowControllers(*document)) {
                auto controller = std::dynamic_pointer_cast<windows::PenvarroWindowController>(window);
                if (controller && controller->documentController()) {
                    controller->documentController()->reading()->restoreUntitledText(entry, way.whyNotInFile);
                }
            }
            routerWindows_->showWindows(document);
        } catch (const std::exception& error) {
            applicationShellLog().error("[Lifecycle] Could not reopen unsaved text: {}",
                                        platform::pub(std::string(error.what())));
        }
    }
    if (keptAsideFolder_) tellOfKeptAsideText(*std::exchange(keptAsideFolder_, std::nullopt));
}

void ApplicationShell::tellOfKeptAsideText(const std::filesystem::path& folder) {
    auto alert = documents::DocumentPrompts::keptAsideTextNotice(folder.string(), frontDocumentWindow());
    auto alerts = std::make_shared<windows::GtkAlertPresenter>();
    applicationShellLog().notice("[Lifecycle] Told that unreadable unsaved text was kept aside");
    platform::detach([alerts, alert]() -> platform::Task<void> {
        auto shown = alerts->present(alert);
        (void)co_await std::move(shown);
    });
}

void ApplicationShell::restoreSession() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::optional<SessionFile> session;
    if (!sessionPath_.empty()) session = SessionFile::read(sessionPath_);
    if (!session || !documentOpener_) {
        center.post(AppDelegate::restorationFinishedNotification);
        return;
    }
    app::restoreSession(
        *session, *documentOpener_, [this](RestoredGroup group) { showRestoredGroup(std::move(group)); },
        [] { platform::NotificationCenter::defaultCenter().post(AppDelegate::restorationFinishedNotification); });
}

void ApplicationShell::restoreWindowViaFramework(std::string, platform::DocumentRestorationState state,
                                                 DocumentOpener::RestoreCompletion completion) {
    if (!routerWindows_) {
        completion(nullptr, std::string("No windows can be made yet."));
        return;
    }
    std::shared_ptr<windows::PenvarroWindowController> window;
    try {
        auto document = routerWindows_->openDocument(state.fileURL);
        // A file opened again meanwhile keeps the window it has.
        if (!routerWindows_->windowControllers(*document).empty()) {
            completion(nullptr, std::nullopt);
            return;
        }
        routerWindows_->makeWindowControllers(document);
        auto controllers = routerWindows_->windowControllers(*document);
        if (!controllers.empty())
            window = std::dynamic_pointer_cast<windows::PenvarroWindowController>(controllers.front());
    } catch (const std::exception& error) {
        completion(nullptr, std::string(error.what()));
        return;
    }
    completion(window, std::nullopt);
}

void ApplicationShell::showRestoredGroup(RestoredGroup group) {
    std::vector<std::shared_ptr<windows::PenvarroWindowController>> pages;
    for (const auto& window : group.windows) {
        if (auto controller = std::dynamic_pointer_cast<windows::PenvarroWindowController>(window)) {
            pages.push_back(std::move(controller));
        }
    }
    if (pages.empty()) return;
    auto& tabGroup = pages.front()->showInNewGroup();
    tabGroup.setContentSize(group.width, group.height);
    for (std::size_t i = 1; i < pages.size(); ++i) pages[i]->joinAsTab(*pages[i - 1]);
    pages[std::min(group.selectedIndex, pages.size() - 1)]->present();
}

// --- Quit ---

platform::Task<bool> ApplicationShell::saveDocumentsForQuit() {
    // Typing reaches a document as change reports the page sends on its own; a quit that comes
    // right after the last key must not save the text from before it.
    std::vector<std::shared_ptr<editor::WebModuleBridge>> bridges;
    if (routerWindows_) {
        for (auto* group : routerWindows_->groups().orderedGroups()) {
            for (const auto& page : group->pages()) {
                auto controller = windows::PenvarroWindowController::ofPage(*page);
                auto documents = controller ? controller->documentController() : nullptr;
                auto editor = documents ? controller->windowState()->editorWebView().lock() : nullptr;
                if (editor && editor->bridge()) bridges.push_back(editor->bridge());
            }
        }
    }
    auto settle = settleEditorPages(std::move(bridges));
    co_await std::move(settle);
    if (!appState_) co_return true;
    auto saves = appState_->saveDocumentsForQuit();
    co_return co_await std::move(saves);
}

} // namespace penvarro::app
