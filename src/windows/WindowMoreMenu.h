#pragma once

#include <memory>
#include <string>

#include "windows/MoreMenuModel.h"

namespace Gtk {
class MenuButton;
class Widget;
} // namespace Gtk

namespace penvarro::documents {
class DocumentController;
}

namespace penvarro::platform::gtk {
class TabPage;
}

namespace penvarro::state {
class AppState;
class WindowState;
} // namespace penvarro::state

namespace penvarro::windows {

class MoreMenuView;

// What the More menu needs of its window.
class WindowMoreMenuSite {
public:
    virtual ~WindowMoreMenuSite() = default;
    // The window's life: a callback that comes later holds it weakly and keeps the window for the call.
    virtual std::weak_ptr<const void> lifetime() const = 0;
    // The page whose clipboard the copy commands use.
    virtual const std::shared_ptr<platform::gtk::TabPage>& page() const = 0;
    virtual const std::shared_ptr<state::WindowState>& windowState() const = 0;
    // The application's settings, pins and switches the menu shows.
    virtual state::AppState& appState() const = 0;
    // The window's document controller (null while it has none).
    virtual const std::shared_ptr<documents::DocumentController>& documentController() const = 0;
    virtual void activateApplicationAction(const std::string& name) = 0;
    // Re-derives the toolbar and its menus from the window's state.
    virtual void refreshToolbar() = 0;
};

// The toolbar's More menu of one document window: brought up to date before it opens and on
// every toolbar refresh, its tag colour row, and its five file commands (the view switches are
// the application's actions). Part of a PenvarroWindowController; main thread.
class WindowMoreMenu {
public:
    // `site` outlives the menu.
    explicit WindowMoreMenu(WindowMoreMenuSite& site);
    ~WindowMoreMenu();
    WindowMoreMenu(const WindowMoreMenu&) = delete;
    WindowMoreMenu& operator=(const WindowMoreMenu&) = delete;

    // Shows the menu from the toolbar's More button.
    void attach(Gtk::MenuButton& button);

    MoreMenuModel& model() { return model_; }
    // The menu's view; null while the toolbar has no More button.
    MoreMenuView* view() const { return view_.get(); }

    // Brings the menu up to date (a forced tag row is rebuilt even for the same file).
    void updateMoreMenu(bool forceFileTagRow);
    // What the menu shows, read from the window and the application.
    MoreMenuInputs moreMenuInputs() const;
    // An item was chosen: a file command here, any other action the application's.
    void performMoreMenuAction(const std::string& action);

    // Names the file commands as window actions on `page` ("win.copy-path", "win.move-to-trash",
    // "win.show-in-file-manager", "win.reveal-in-sidebar"), so that the editor's own context
    // menu can offer them.
    void installFileActions(Gtk::Widget& page);

    // --- The file commands (each does nothing without a saved file) ---
    void moreMenuCopyPath();
    void moreMenuCopyFile();
    void moreMenuMoveToTrash();
    void moreMenuShowInFileManager();
    void moreMenuRevealInSidebar();

private:
    WindowMoreMenuSite& site_;
    MoreMenuModel model_;
    std::unique_ptr<MoreMenuView> view_;
};

} // namespace penvarro::windows
