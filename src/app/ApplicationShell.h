#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "app/AppAppearanceController.h"
#include "app/AppDelegate.h"
#include "app/PenvarroDocumentController.h"
#include "model/OpenRequest.h"
#include "platform/Async.h"

namespace penvarro::state {
class AppState;
class WindowRegistry;
} // namespace penvarro::state

namespace penvarro::windows {
class GtkRouterWindows;
class WindowRouter;
} // namespace penvarro::windows

namespace penvarro::app {

class MenuActionsGtk;

// The GTK side of the application's life: the two start-up stages, "open" and "activate",
// the first menu, the quit chain behind "app.quit" and the last window closing. Decisions are
// the AppDelegate's; this class forwards toolkit signals to it. Main thread.
class ApplicationShell {
public:
    explicit ApplicationShell(Glib::RefPtr<Gtk::Application> app);
    ~ApplicationShell();
    ApplicationShell(const ApplicationShell&) = delete;
    ApplicationShell& operator=(const ApplicationShell&) = delete;

    // Where open requests go (the window router).
    std::function<platform::Task<void>(model::OpenRequest)> openInRouter;

    // Runs the quit chain; the application quits only when every step agrees.
    void requestQuit();

    const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }
    state::AppState* appState() const { return appState_.get(); }
    // The window router (made at start-up).
    windows::WindowRouter* router() const { return router_.get(); }

private:
    void startup();
    void finishLaunching();
    void activate();
    void open(const Gio::Application::type_vec_files& files);
    void buildMainMenu();
    void windowRemoved();

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<state::AppState> appState_;
    std::unique_ptr<state::WindowRegistry> windowRegistry_;
    std::unique_ptr<windows::GtkRouterWindows> routerWindows_;
    std::unique_ptr<windows::WindowRouter> router_;
    std::shared_ptr<AppDelegate> delegate_;
    AppAppearanceController appearance_;
    std::unique_ptr<PenvarroDocumentController> documentController_;
    std::unique_ptr<MenuActionsGtk> menuActions_;
    bool launched_ = false;
    bool quitInProgress_ = false;
    bool held_ = false;
};

} // namespace penvarro::app
