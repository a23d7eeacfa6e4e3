#pragma once

#include <gtkmm.h>

#include <memory>

#include "app/MenuActions.h"
#include "platform/NotificationCenter.h"

namespace penvarro::state {
class AppState;
class WindowRegistry;
} // namespace penvarro::state

namespace penvarro::windows {
class RouterWindowEnvironment;
class WindowRouter;
} // namespace penvarro::windows

namespace penvarro::editor {
class EditorWebView;
}

namespace penvarro::platform::gtk {
class TabGroupManager;
class TabPage;
} // namespace penvarro::platform::gtk

namespace penvarro::settings {
class FeedbackWindowController;
class OpenSourceLicensesWindowController;
class SettingsWindowController;
} // namespace penvarro::settings

namespace penvarro::app {

class AppearanceModeWindowBinding;
class MenuValidator;

// The editor view a window shows now, when its document controller has one.
std::shared_ptr<editor::EditorWebView> liveEditorView(state::WindowStateOwner& owner);

// The menu commands in the running program: every row of MenuActions::table() becomes the
// application action "app.<name>", the ports reach the GTK window layer, and the settings,
// licences and feedback windows are made on first use and kept. Main thread.
class MenuActionsGtk {
public:
    struct Context {
        Glib::RefPtr<Gtk::Application> application;
        state::AppState* appState = nullptr;
        state::WindowRegistry* registry = nullptr;
        windows::WindowRouter* router = nullptr;
        // Where the current document window is found (the router's window port).
        const windows::RouterWindowEnvironment* windows = nullptr;
        // Opens an Open Recent entry (the application's DocumentOpener); when empty the
        // entry goes to the router itself.
        std::function<void(const platform::FileURL&)> openRecentDocument;
        // The tab groups the Window menu lists and acts on (the shared manager when null).
        platform::gtk::TabGroupManager* groups = nullptr;
        // A user-initiated update check; empty without a release feed.
        std::function<void()> checkForUpdates;
    };

    explicit MenuActionsGtk(Context context);
    ~MenuActionsGtk();
    MenuActionsGtk(const MenuActionsGtk&) = delete;
    MenuActionsGtk& operator=(const MenuActionsGtk&) = delete;

    // Builds the menu bar from its table, sets the accelerators (none for the keys that wait for
    // the typed keys, which the menus show all the same) and starts the pushed validation;
    // "Check for Updates…" only with a release feed.
    void installMainMenu(bool hasReleaseFeed);
    // The View menu's commands: the editor's view keys reach them as the menu does.
    std::shared_ptr<detail::ViewCommands> viewCommands() const { return actions_->viewCommands(); }

private:
    friend struct MenuActionsTestAccess;

    // The Window menu's list: one entry per open page (groups in the order they were made,
    // pages in tab order), titled as its tab; the key page carries the radio mark. Rebuilt on a
    // later main-loop turn after the pages, their titles or the key page change; choosing an
    // entry selects its page and presents its window.
    struct WindowListEntry {
        std::weak_ptr<platform::gtk::TabPage> page;
        std::string title;
    };

    std::shared_ptr<MenuActions> makeActions();
    // Each menu's ports, reaching the GTK window layer.
    ApplicationMenuActions::Ports applicationMenuPorts();
    FileMenuActions::Ports fileMenuPorts();
    EditMenuActions::Ports editMenuPorts();
    ViewMenuActions::Ports viewMenuPorts();
    NavigateMenuActions::Ports navigateMenuPorts();
    HelpMenuActions::Ports helpMenuPorts();
    void registerActions();
    // The application action of a row ("newDocument" → the action named so), or null.
    Glib::RefPtr<Gio::SimpleAction> simpleAction(std::string_view name) const;
    // The Open Recent submenu lists the recent files again.
    void rebuildOpenRecent();
    void rebuildWindowList();
    // Undo / Redo as validation shows them: the title and whether the command can act.
    std::pair<std::string, bool> undoRedoState(bool isRedo) const;
    bool editorOwnsUndo(editor::EditorWebView& view, state::WindowStateOwner& window) const;
    void performUndo(bool isRedo);
    // The document window Undo and Redo act in: the selected tab of the window with the
    // keyboard `key` (none for another kind of window).
    std::shared_ptr<state::WindowStateOwner> undoWindow(Gtk::Window& key) const;
    void runToolkitCommand(std::string_view command);
    void showAbout();
    platform::gtk::TabGroupManager& groups() const;
    void pagesChanged();
    void followFocus(Gtk::Window& window);
    // The lazily made auxiliary windows.
    settings::SettingsWindowController& settingsWindowController();
    settings::OpenSourceLicensesWindowController& openSourceLicensesWindowController();
    settings::FeedbackWindowController& feedbackWindowController();
    Gtk::Window* activeWindow() const;
    // The window the commands act from: the one focused last that is still on screen (a
    // closed or hidden window never is, though the toolkit keeps naming it as active while no
    // window manager moves the focus on). The choosers run after this object may be gone: they
    // reach the application, not it.
    static Gtk::Window* activeWindowOf(const Glib::RefPtr<Gtk::Application>& application);

    Context context_;
    // Whether the menu offers the update check; the settings window follows it.
    bool hasReleaseFeed_ = false;
    std::shared_ptr<MenuActions> actions_;
    std::vector<Glib::RefPtr<Gio::SimpleAction>> simpleActions_;
    std::unique_ptr<settings::SettingsWindowController> settings_;
    std::unique_ptr<settings::OpenSourceLicensesWindowController> licenses_;
    std::unique_ptr<settings::FeedbackWindowController> feedback_;
    std::vector<std::unique_ptr<AppearanceModeWindowBinding>> appearanceBindings_;
    Glib::RefPtr<Gio::Menu> menubar_;
    std::shared_ptr<MenuValidator> validator_;
    Glib::RefPtr<Gio::FileMonitor> recentMonitor_;
    std::vector<platform::FileURL> recentURLs_;
    std::shared_ptr<void> pagesToken_;
    std::vector<WindowListEntry> windowList_;
    int windowListMarked_ = -1;
    bool windowListRequested_ = false;
    Glib::RefPtr<Gio::SimpleAction> windowListAction_;
    std::vector<sigc::connection> connections_;
    // A window's undo steps changing (a file operation, its undo or redo) brings a pass.
    platform::NotificationObserver undoChanges_;
    // Work queued for a later main-loop turn holds this weakly.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace penvarro::app
