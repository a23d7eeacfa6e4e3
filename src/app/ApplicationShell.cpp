#include "app/ApplicationShell.h"

#include "app/CrashReporting.h"
#include "app/MenuActionsGtk.h"
#include "cli/CLISocketServer.h"
#include "documents/InterruptedWriteRecovery.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewPreferences.h"
#include "model/LaunchTracer.h"
#include "platform/Log.h"
#include "platform/gtk/ApplicationActivation.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/GtkAlertPresenter.h"
#include "windows/GtkRouterWindows.h"
#include "windows/GtkSavePanelPresenter.h"
#include "windows/PenvarroWindowController.h"
#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "windows/WindowRouter.h"

namespace penvarro::app {

namespace {

const platform::Logger& lifecycleLog() {
    static const platform::Logger log{"com.penvarro", "AppDelegate"};
    return log;
}

// Runs `fn` inside the launch span `name`.
template <class F>
void span(const std::string& name, F&& fn) {
    model::LaunchTracer::shared().spanStart(name);
    fn();
    model::LaunchTracer::shared().spanEnd(name);
}

bool isMinimized(Gtk::Window& window) {
    auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(window.get_surface());
    return toplevel && (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED;
}

} // namespace

ApplicationShell::ApplicationShell(Glib::RefPtr<Gtk::Application> app) : app_(std::move(app)) {
    AppDelegate::Ports ports;
    ports.openInRouter = [this](model::OpenRequest request) -> platform::Task<void> {
        if (!openInRouter) co_return;
        auto work = openInRouter(std::move(request));
        co_await std::move(work);
    };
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
    delegate_ = AppDelegate::create(std::move(ports));

    app_->signal_startup().connect([this] { startup(); });
    app_->signal_activate().connect([this] { activate(); });
    app_->signal_open().connect(
        [this](const Gio::Application::type_vec_files& files, const Glib::ustring&) { open(files); });
    app_->signal_window_removed().connect([this](Gtk::Window*) { windowRemoved(); });
}

ApplicationShell::~ApplicationShell() {
    menuActions_.reset();
    router_.reset();
    routerWindows_.reset();
}

void ApplicationShell::startup() {
    auto& tracer = model::LaunchTracer::shared();
    // Files an earlier run was rewriting in place when it ended get their text back.
    documents::recoverInterruptedWrites();
    // Before the first editor is made.
    editor::EditorWebView::preferencesConfigurator = editor::EditorWebViewPreferences::disableNear60FPSRenderingCap;
    tracer.mark("applicationWillFinishLaunching ENTER");
    tracer.spanStart("applicationWillFinishLaunching (total)");
    appearance_.start();
    span("PenvarroDocumentController.init", [this] {
        documentController_ = std::make_unique<PenvarroDocumentController>(PenvarroDocumentController::Ports{});
    });
    platform::gtk::trackWindowActivity(*app_);
    state::AppState::Options options;
    // A first run starts with one pinned folder.
    options.createDefaultLocation = true;
    appState_ = std::make_unique<state::AppState>(std::move(options));
    windowRegistry_ = std::make_unique<state::WindowRegistry>();
    windows::DocumentWindowContext context;
    context.appState = appState_.get();
    context.registry = windowRegistry_.get();
    context.documentServices.document.alerts = std::make_shared<windows::GtkAlertPresenter>();
    context.documentServices.document.versionHistory = appState_->versionHistoryService();
    context.documentServices.savePanel = std::make_shared<windows::GtkSavePanelPresenter>();
    routerWindows_ = std::make_unique<windows::GtkRouterWindows>(context);
    router_ = std::make_unique<windows::WindowRouter>(*windowRegistry_, *routerWindows_);
    editor::EditorPool::shared().warmUp();
    startCrashReportUpload();
    // The quit chain decides when the application ends, also after the last window closed.
    app_->hold();
    held_ = true;
    tracer.spanEnd("applicationWillFinishLaunching (total)");
    // The second stage on a later turn, so files given on the command line arrive first.
    Glib::signal_idle().connect_once([this] { finishLaunching(); });
}

void ApplicationShell::finishLaunching() {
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
    tracer.spanEnd("applicationDidFinishLaunching (total)");
    requestLaunchProfilerStop("application_did_finish_launching");
    platform::detach([]() -> platform::Task<void> {
        try {
            co_await platform::sleepFor(std::chrono::seconds(2));
        } catch (const platform::CancelledError&) {
        }
        model::LaunchTracer::shared().mark("post-launch settle (+2000ms)");
        model::LaunchTracer::shared().emitSummary();
    });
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
    app_->add_action("quit", [this] { requestQuit(); });
    app_->set_accel_for_action("app.quit", "<Control>q");
    // Every command of the menus is an action of the one table.
    MenuActionsGtk::Context context;
    context.application = app_;
    context.appState = appState_.get();
    context.registry = windowRegistry_.get();
    context.router = router_.get();
    context.windows = routerWindows_.get();
    menuActions_ = std::make_unique<MenuActionsGtk>(std::move(context));
    // The menu bar, its keys and its validation.
    menuActions_->installMainMenu(false);
}

void ApplicationShell::windowRemoved() {
    if (!launched_ || quitInProgress_ || !app_->get_windows().empty()) return;
    if (!appState_ || !appState_->quitAfterLastWindowClosed()) return;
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
            lifecycleLog().error("[Lifecycle] Quit stopped: {}", platform::pub(std::string(error.what())));
        }
        quitInProgress_ = false;
        if (!quit) co_return;
        if (held_) {
            held_ = false;
            app_->release();
        }
        app_->quit();
    });
}

} // namespace penvarro::app
