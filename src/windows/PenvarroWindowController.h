#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "detail/EditorHostPorts.h"
#include "documents/DocumentController.h"
#include "model/OpenRequest.h"
#include "model/SidebarSnapshot.h"
#include "model/SidebarStateSnapshot.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/Log.h"
#include "platform/gtk/TabPage.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"
#include "platform/NotificationCenter.h"
#include "windows/AlertAnchor.h"
#include "windows/MoreMenuModel.h"
#include "windows/ChromeAutoHide.h"
#include "windows/PenvarroWindow.h"
#include "windows/ToolbarModel.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowFileOperations.h"
#include "windows/WindowHistoryNavigation.h"
#include "windows/WindowMoreMenu.h"
#include "windows/WindowPageDelegate.h"
#include "windows/WindowSizeKeeper.h"
#include "windows/WindowToolbar.h"
#include "windows/WindowUndoSteps.h"

namespace Gtk {
class Box;
class Button;
class Widget;
} // namespace Gtk

namespace penvarro::platform {
class Defaults;
class ObservationLoop;
class UndoManager;
} // namespace penvarro::platform

namespace penvarro::platform::gtk {
class TabGroup;
class TabGroupManager;
} // namespace penvarro::platform::gtk

namespace penvarro::documents {
class PenvarroDocument;
}

namespace penvarro::state {
class AppState;
class WindowRegistry;
} // namespace penvarro::state

namespace penvarro::windows {

class MoreMenuView;
class ToolbarView;
class ChromeAutoHideView;
class WindowContentViewController;

// What every document window is made with: the application's state and registry instead of
// a global lookup, and the stores and delays tests replace.
struct DocumentWindowContext {
    state::AppState* appState = nullptr;              // required
    state::WindowRegistry* registry = nullptr;        // windows register here when set
    platform::gtk::TabGroupManager* groups = nullptr; // the shared manager when null
    platform::Defaults* defaults = nullptr;           // the standard store when null
    state::WindowStateContext windowStateContext;
    // What each window's document controller is made with (alerts, save panel, versions).
    documents::DocumentControllerServices documentServices;
    std::chrono::milliseconds idleAutosaveDelay = documents::DocumentSavePolicy::defaultIdleAutosaveDelay;
    // The rest after the last size change before the size is saved.
    std::chrono::milliseconds sizeSaveDelay{300};
    std::function<bool()> systemAppearanceIsDark;
    // Starts a user-initiated update check (the update indicator's click); when unset the
    // click activates the application's "checkForUpdates" action, as the menu item does.
    std::function<void()> checkForUpdates;
    // The window router's open (files dropped on a window go there); drops open nothing without it.
    std::function<platform::Task<void>(model::OpenRequest)> openRequest;
    // Makes a window's detail pane (a managed widget) in place of the program's (benchmarks).
    std::function<Gtk::Widget*(const std::shared_ptr<state::WindowState>&, state::AppState&)> makeDetailPane;
    // Inserts images dropped on a window into its document; without it they are logged and left out.
    std::function<platform::Task<void>(WindowImageDrop)> imageDropHandler;
    // The View menu's commands, which the editor's view keys reach (none before the menus exist).
    std::weak_ptr<detail::ViewCommands> viewCommands;
};

// The controller of one document window (one tab): its state, its content split, its page in
// a tab group, title and undo manager, and the parts that own the rest: the toolbar, the More
// menu, the history navigation, the page's key and close handling and the window size. Made on
// the main thread with initForDocument or initPlaceholder; registered at once; shown by its
// creator.
class PenvarroWindowController : public platform::DocumentWindowController,
                                 public state::WindowStateOwner,
                                 public state::WindowChrome,
                                 public detail::EditorHostWindow,
                                 public AlertAnchor,
                                 public WindowSizeSite,
                                 public WindowHistorySite,
                                 public WindowToolbarSite,
                                 public WindowMoreMenuSite,
                                 public WindowPageSite,
                                 public WindowUndoSite,
                                 public std::enable_shared_from_this<PenvarroWindowController> {
public:
    // A window for `document` (its file, or untitled without one).
    static std::shared_ptr<PenvarroWindowController> initForDocument(
        const std::shared_ptr<documents::PenvarroDocument>& document, DocumentWindowContext context);
    // An empty "New Tab" window whose sidebar restores `snapshot`.
    static std::shared_ptr<PenvarroWindowController> initPlaceholder(const model::SidebarSnapshot& snapshot,
                                                                     DocumentWindowContext context);
    ~PenvarroWindowController() override;

    // The documents layer cannot make windows: one controller for `document`, added to it.
    static std::shared_ptr<PenvarroWindowController> makeWindowControllers(
        const std::shared_ptr<documents::PenvarroDocument>& document, DocumentWindowContext context);
    // Shows the document's first window: in a new top-level when it has none, then selects its
    // page and presents its top-level.
    static void showWindows(documents::PenvarroDocument& document);

    // The controller of the document window showing `widget`, or null.
    static std::shared_ptr<PenvarroWindowController> ofPage(const platform::gtk::TabPage& page);

    // --- Parts ---
    const std::shared_ptr<state::WindowState>& windowState() const override { return windowState_; }
    const std::shared_ptr<platform::gtk::TabPage>& page() const override { return page_; }
    WindowContentViewController& contentViewController() const { return *contentViewController_; }
    // Whether the window's content (sidebar and document pane) is built yet.
    bool hasContentViewController() const { return contentViewController_ != nullptr; }
    PenvarroWindow& window() { return window_; }
    const std::shared_ptr<platform::UndoManager>& undoManager() const override { return undoManager_; }
    // The window's document controller.
    const std::shared_ptr<documents::DocumentController>& documentController() const override {
        return documentController_;
    }
    platform::gtk::TabGroup* group() const override;
    bool didFinishSetup() const override { return didFinishSetup_; }
    WindowToolbar& toolbar() { return toolbar_; }
    WindowMoreMenu& moreMenu() { return moreMenu_; }
    WindowHistoryNavigation& navigation() override { return navigation_; }
    // What the page hears from its tab group (key, close, resize).
    WindowPageDelegate& pageDelegate() { return pageDelegate_; }

    // --- Placement ---
    // Puts the page into a new top-level of its own, sized from the saved size.
    platform::gtk::TabGroup& showInNewGroup();
    // Adds the page to `anchor`'s group right after it.
    void joinAsTab(const PenvarroWindowController& anchor);
    // Selects the page and presents its top-level.
    void present();

    // --- Operations ---
    // Re-derives the toolbar, the More menu and the reading chrome from the current state; only
    // the selected tab of a group does anything.
    void refreshToolbar() override;
    void focusSidebar() override;
    bool closeFindBar() override;
    // The page was selected (by a key, the mouse or a menu): unless something in it has the
    // keyboard already, the shown document's text takes it (the sidebar when no text shows),
    // so that the keys typed next reach the document.
    void focusShownContent() override;
    void updateTitle();
    model::SidebarSnapshot captureSidebarSnapshot() const;
    void applySidebarStateSnapshot(const model::SidebarStateSnapshot& snapshot);

    // --- Reading chrome (a lone window hides its toolbar items and title while scrolled) ---
    NativeChromeAutoHide& nativeChrome() { return *nativeChrome_; }
    // (Before the set-up has made it, these do nothing: the pane reports offsets while it is built.)
    bool isNativeChromeAutoHideEligible() const { return nativeChrome_ && nativeChrome_->isEligible(); }
    void setNativeChromeHidden(bool hidden, bool disarm, bool refresh) {
        if (nativeChrome_) nativeChrome_->setHidden(hidden, disarm, refresh);
    }
    // The content's vertical offset (the editor, PDF and HTML views report it).
    void handleEditorScrollTop(double scrollTop) {
        if (nativeChrome_) nativeChrome_->handleEditorScrollTop(scrollTop);
    }

    // --- WindowChrome (what the document controller marks through the window state) ---
    // The edited mark of the page.
    void setDocumentEdited(bool edited) override;
    // The header bar shows "Edited" beneath the title from the edited mark itself.
    void setSubtitle(const std::string&) override {}

    // --- EditorHostWindow ---
    void setEditorModeState(editor::EditorModeState state) override;
    std::optional<editor::EditorRenderMode> currentEditorRenderMode() const override;
    std::optional<model::FileItem> currentFile() const override;

    // --- AlertAnchor ---
    Gtk::Window* prepareForAlert() override;

private:
    friend struct PenvarroWindowControllerTestAccess;

    explicit PenvarroWindowController(DocumentWindowContext context);
    void createWindow();
    void configureWindow();
    void installContentViewController();
    void completeSetup();
    void installNativeChrome();
    void startObservation();

    // --- The parts' sites (the parts reach the window only through them) ---
    std::weak_ptr<const void> lifetime() const override { return weak_from_this(); }
    platform::Defaults& defaults() const override;
    model::NavigationHistory& navigationHistory() const override;
    const void* navigationPage() const override { return page_.get(); }
    std::shared_ptr<documents::DocumentController> navigationDocuments() const override { return documentController_; }
    state::AppState& appState() const override { return *context_.appState; }
    WindowContentViewController* content() const override { return contentViewController_.get(); }
    NativeChromeAutoHide* readingChrome() const override { return nativeChrome_.get(); }
    model::UpdaterPresenter& updaterPresenter() const override;
    platform::NotificationCenter& notificationCenter() const override;
    const std::function<void()>& checkForUpdates() const override { return context_.checkForUpdates; }
    void activateApplicationAction(const std::string& name) override;
    WindowSizeKeeper& sizes() override { return sizes_; }
    state::WindowRegistry* registry() const override { return context_.registry; }
    const model::WindowControllerHandle& registeredWindow() const override { return *this; }
    void stopObserving() override;
    std::shared_ptr<model::WindowControllerHandle> openAnchor() override { return shared_from_this(); }
    const std::function<platform::Task<void>(model::OpenRequest)>& openRequest() const override {
        return context_.openRequest;
    }
    std::shared_ptr<WindowUndoSite> windowOnPage(const platform::gtk::TabPage& page) const override;
    std::shared_ptr<WindowUndoSite> windowShowing(const platform::FileURL& url) const override;

    platform::gtk::TabGroupManager& groups() const;

    DocumentWindowContext context_;
    std::shared_ptr<state::WindowState> windowState_;
    std::shared_ptr<WindowContentViewController> contentViewController_;
    std::shared_ptr<documents::DocumentController> documentController_;
    std::shared_ptr<platform::gtk::TabPage> page_;
    std::shared_ptr<platform::UndoManager> undoManager_;
    PenvarroWindow window_;
    bool didFinishSetup_ = false;
    std::shared_ptr<platform::ObservationLoop> fileChangeLoop_;
    std::shared_ptr<platform::ObservationLoop> appearanceModeLoop_;

    WindowPageDelegate pageDelegate_{*this};
    WindowSizeKeeper sizes_{*this, context_.sizeSaveDelay};
    WindowHistoryNavigation navigation_{*this};
    WindowToolbar toolbar_{*this};
    WindowUndoSteps undoSteps_{*this};
    // What the window's file operations act for (they hold it weakly); after the undo steps it
    // calls, so it goes first.
    std::shared_ptr<WindowFileOperations> fileOperations_;
    WindowMoreMenu moreMenu_{*this};                     // after the toolbar whose button it uses
    std::unique_ptr<ChromeAutoHideView> chromeView_;     // after the toolbar view it uses
    std::unique_ptr<NativeChromeAutoHide> nativeChrome_; // after the view it uses
};

} // namespace penvarro::windows
