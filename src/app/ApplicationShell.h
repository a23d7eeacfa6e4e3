#pragma once

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppAppearanceController.h"
#include "app/AppDelegate.h"
#include "app/LaunchServices.h"
#include "app/DocumentOpener.h"
#include "app/SessionFile.h"
#include "app/SessionRestoration.h"
#include "app/WindowKeyMonitor.h"
#include "model/OpenRequest.h"
#include "model/UpdaterPresenter.h"
#include "platform/Async.h"

namespace penvarro::state {
class AppState;
class WindowRegistry;
class WindowStateOwner;
} // namespace penvarro::state

namespace penvarro::settings {
class TooltipPanel;
}

namespace penvarro::windows {
class GtkRouterWindows;
class PenvarroWindowController;
class WindowRouter;
} // namespace penvarro::windows

namespace penvarro::app {

class MenuActionsGtk;
class UpdaterCoordinator;

// The GTK side of the application's life: the two start-up stages, "open" and "activate",
// the first menu, the quit chain behind "app.quit" and the last window closing. Decisions are
// the AppDelegate's; this class forwards toolkit signals to it. Main thread.
class ApplicationShell {
public:
    explicit ApplicationShell(Glib::RefPtr<Gtk::Application> app);
    ~ApplicationShell();
    ApplicationShell(const ApplicationShell&) = delete;
    ApplicationShell& operator=(const ApplicationShell&) = delete;

    // Where open requests go; the window router when empty.
    std::function<platform::Task<void>(model::OpenRequest)> openInRouter;

    // Runs the quit chain; the application quits only when every step agrees.
    void requestQuit();

    const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }
    state::AppState* appState() const { return appState_.get(); }
    // The window router (made at start-up).
    windows::WindowRouter* router() const { return router_.get(); }

    // The tab groups as they stand, least recently active first.
    SessionFile captureSession() const;

private:
    void startup();
    void finishLaunching();
    void activate();
    void open(const Gio::Application::type_vec_files& files);
    void buildMainMenu();
    void windowAdded(Gtk::Window& window);
    void windowRemoved();
    platform::Task<void> routeOpen(model::OpenRequest request);
    void writeSession();
    // The launch's last steps (the preview's rule list, the command link, the default-app
    // repair and statuses), once the first window shows and the editor pool has settled.
    void runLaunchServices();
    // From the end of the restoration on, the session file follows every change of the
    // windows (checked each second, written off the main thread when it differs), so a start
    // after a crash finds the windows that were open.
    void followSession();
    bool writeChangedSession();
    // The quit's saves: every page's edits not yet reported reach their documents first.
    platform::Task<bool> saveDocumentsForQuit();
    void restoreSession();
    // Opens the documents whose unsaved text an earlier session kept and no window shows yet
    // (once per run; the entries are read and their files looked at on the background pool).
    // Ends when they are open.
    platform::Task<void> restoreUnsavedTexts();
    platform::Task<void> restoreEachUnsavedText();
    // Tells the user, once, that kept text that could not be read was set aside in `folder`.
    void tellOfKeptAsideText(const std::filesystem::path& folder);
    void restoreWindowViaFramework(std::string identifier, platform::DocumentRestorationState state,
                                   DocumentOpener::RestoreCompletion completion);
    void showRestoredGroup(RestoredGroup group);
    void addFileActions();
    std::shared_ptr<windows::PenvarroWindowController> frontDocumentWindow() const;
    // Whether the window in front edits its file as code (the soft-wrap key acts there).
    bool frontWindowShowsCode() const;
    // Why `key` typed into `window` waits for the page it goes to (an open runs, or the shown
    // text is on its way); null when it need not.
    std::optional<platform::KeyHold> keysWait(GtkWindow* window, GdkEvent* key) const;
    // Inside a router job: the window in front, else a new placeholder window.
    platform::Task<std::shared_ptr<state::WindowStateOwner>> frontOrPlaceholderWindow();
    platform::Task<bool> openFolder(platform::FileURL folder);
    platform::Task<void> reportOpenFailures(std::vector<OpenFailure> failures);
    void openDocumentPanel();
    void openRecentDocument(const platform::FileURL& url);

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<state::AppState> appState_;
    std::unique_ptr<state::WindowRegistry> windowRegistry_;
    std::unique_ptr<windows::GtkRouterWindows> routerWindows_;
    std::unique_ptr<windows::WindowRouter> router_;
    std::shared_ptr<AppDelegate> delegate_;
    AppAppearanceController appearance_;
    std::unique_ptr<DocumentOpener> documentOpener_;
    std::unique_ptr<MenuActionsGtk> menuActions_;
    // The update checks, only with a release feed; the presenter it publishes to is the
    // application state's (a handle that owns nothing).
    std::shared_ptr<model::UpdaterPresenter> updaterPresenter_;
    std::unique_ptr<UpdaterCoordinator> updater_;
    std::shared_ptr<settings::TooltipPanel> tooltipPanel_;
    std::vector<sigc::connection> connections_;
    std::filesystem::path sessionPath_;
    platform::NotificationObserver restorationObserver_;
    // Set once the unsaved texts of earlier sessions are open (made when that begins).
    std::optional<platform::AsyncEvent> unsavedTextsRestored_;
    // Where unreadable kept text was set aside while the restore ran (the user is told after).
    std::optional<std::filesystem::path> keptAsideFolder_;
    sigc::connection sessionTimer_;
    std::optional<SessionFile> writtenSession_;
    bool sessionWriteRunning_ = false;
    // Every top-level's keys ahead of the accelerators: quit, the saves, the soft-wrap key.
    WindowKeyMonitor keyMonitor_{{app_, [this] { return frontWindowShowsCode(); },
                                  [this](GtkWindow* window, GdkEvent* key) { return keysWait(window, key); }}};
    LaunchServicesGate launchServices_{[this] { runLaunchServices(); }};
    sigc::connection launchServicesWait_;
    bool launched_ = false;
    // The launch's second stage has begun (it runs once, from its idle turn or from the first open).
    bool finishingLaunch_ = false;
    bool firstWindowShown_ = false;
    bool quitInProgress_ = false;
    bool held_ = false;
};

} // namespace penvarro::app
