/*
 * Fills a window's More menu from the current window and application state and carries out the
 * chosen actions. attach connects a button to a view; when the menu is about to open, fresh inputs
 * go into the model, which the view then renders. Chosen actions run a file command here or go on
 * to the application. installFileActions offers four of the same commands to a page as actions.
 * The commands look up the window's file when they run, so they follow a change of document.
 */
#include "windows/WindowMoreMenu.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"

#include <gtkmm.h>

#include "documents/DocumentController.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "model/AppearanceSettings.h"
#include "platform/Async.h"
#include "editing/FileTagPick.h"
#include "platform/DesktopLauncher.h"
#include "platform/Log.h"
#include "platform/gtk/FileClipboard.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "state/WindowState.h"
#include "windows/MoreMenuView.h"

namespace penvarro::windows {

namespace {

// Built on first use, so it does not depend on the initialization order of other source files.
const platform::Logger& windowMoreMenuLog() {
    static const platform::Logger log{"com.penvarro.app", "WindowController"};
    return log;
}

// Empty both when the window has no file and when its file has no URL yet. The file commands below
// use this as their guard and then do nothing.
std::optional<platform::FileURL> fileURLOf(const state::WindowState& state) {
    const auto& file = state.file();
    if (!file || !file->url()) return std::nullopt;
    return *file->url();
}

} // namespace

WindowMoreMenu::WindowMoreMenu(WindowMoreMenuSite& site) : site_(site) {}

// Defaulted here, where MoreMenuView is a complete type, as deleting the view requires.
WindowMoreMenu::~WindowMoreMenu() = default;

void WindowMoreMenu::attach(Gtk::MenuButton& button) {
    // The menu's callbacks keep the window for the call: an action may close it.
    std::weak_ptr<const void> alive = site_.lifetime();
    MoreMenuView::Callbacks menu;
    menu.willOpen = [alive, this] {
        if (auto keep = alive.lock()) updateMoreMenu(true);
    };
    menu.perform = [alive, this](const std::string& action) {
        if (auto keep = alive.lock()) performMoreMenuAction(action);
    };
    // The tag callback captures the site and not `this`, since its completion can run long after
    // the menu was used. The pointer is followed only once `alive` has been locked.
    auto* site = &site_;
    menu.pickTagColor = [alive, site](int label, const FileTagRow& row) {
        // Written on a worker; the tags change even when the window has gone, only the refresh
        // needs it.
        editing::pickFileTagColorInBackground(label, row.selectedLabelNumbers, {row.url},
                                              [alive, site](const std::vector<platform::FileURL>& urls) {
                                                  auto keep = alive.lock();
                                                  if (!keep) return;
                                                  const auto& state = site->windowState();
                                                  // Only a sidebar that has already been built is
                                                  // refreshed. The pinned locations are refreshed
                                                  // separately, whether or not there is a sidebar
                                                  // controller.
                                                  if (state->sidebar().hasBuiltSidebarController())
                                                      state->sidebar().sidebarController()->refreshFileTags(urls);
                                                  if (const auto& store = site->appState().locationStore())
                                                      store->refreshPinnedLocationFileTags(urls, true);
                                              });
    };
    view_ = std::make_unique<MoreMenuView>(button, std::move(menu));
}

// Takes a snapshot of everything the model depends on. The window state is dereferenced unchecked,
// so it must exist whenever the menu is updated.
MoreMenuInputs WindowMoreMenu::moreMenuInputs() const {
    MoreMenuInputs in;
    auto& state = *site_.windowState();
    auto& app = site_.appState();
    const auto& file = state.file();
    if (file && file->url()) in.fileURL = *file->url();
    auto& appearance = app.appearance();
    in.readingMode = appearance.readingMode();
    in.forceEditable = state.forceEditable();
    in.renderMode = state.currentEditorRenderMode();
    const auto& documents = site_.documentController();
    // The web view is held weakly by the state, so an expired one counts as none, and a window
    // without a document controller reports none either.
    in.hasEditorWebView = documents && !state.editorWebView().expired();
    in.fullWidth = appearance.fullWidth();
    in.softWrap = state.editorModeState().softWrap;
    in.sourceModeEnabled = app.isSourceModeEnabled();
    in.showsMarkdownDocument = state.showsMarkdownDocument();
    in.hasGitState = state.services().hasGitStateForCurrentFile();
    // The services are asked about changes only when there is Git state for the file; otherwise
    // this is false.
    in.hasUncommittedChanges = in.hasGitState && state.services().currentFileHasUncommittedChanges();
    in.gitDiffEnabled = app.isGitDiffEnabled();
    in.diffViewStyle = appearance.diffViewStyle();
    return in;
}

// The model is updated even before attach has made a view; only the rendering is skipped then.
// Reading the tags is passed in as a function, which leaves the call to the model.
void WindowMoreMenu::updateMoreMenu(bool forceFileTagRow) {
    model_.update(moreMenuInputs(), forceFileTagRow,
                  [](const platform::FileURL& url) { return commonFileTagLabelNumbers({url}); });
    if (view_) view_->render(model_);
}

void WindowMoreMenu::performMoreMenuAction(const std::string& action) {
    if (action == MoreMenuModel::copyPathAction) {
        moreMenuCopyPath();
    } else if (action == MoreMenuModel::copyFileAction) {
        moreMenuCopyFile();
    } else if (action == MoreMenuModel::moveToTrashAction) {
        moreMenuMoveToTrash();
    } else if (action == MoreMenuModel::showInFileManagerAction) {
        moreMenuShowInFileManager();
    } else if (action == MoreMenuModel::revealInSidebarAction) {
        moreMenuRevealInSidebar();
    } else {
        // Any action name not matched above is taken as an application action and passed on
        // unchanged.
        site_.activateApplicationAction(action);
    }
    // Runs after every action, including one that closed the window, which is why the menu
    // callback holds the locked lifetime until this returns.
    site_.refreshToolbar();
}

// Makes the commands reachable from `page` and the widgets inside it under names such as
// "win.copy-path". Copying the file itself is offered only through performMoreMenuAction.
void WindowMoreMenu::installFileActions(Gtk::Widget& page) {
    auto group = Gio::SimpleActionGroup::create();
    std::weak_ptr<const void> alive = site_.lifetime();
    auto add = [&](const char* name, void (WindowMoreMenu::*command)()) {
        group->add_action(name, [alive, this, command] {
            auto keep = alive.lock();
            // The page's action group can outlive this object, so `this` is used only after the
            // lock succeeds. Holding `keep` to the end also covers the toolbar refresh.
            if (!keep) return;
            (this->*command)();
            site_.refreshToolbar();
        });
    };
    add("copy-path", &WindowMoreMenu::moreMenuCopyPath);
    add("move-to-trash", &WindowMoreMenu::moreMenuMoveToTrash);
    add("show-in-file-manager", &WindowMoreMenu::moreMenuShowInFileManager);
    add("reveal-in-sidebar", &WindowMoreMenu::moreMenuRevealInSidebar);
    page.insert_action_group("win", group);
}

void WindowMoreMenu::moreMenuCopyPath() {
    auto url = fileURLOf(*site_.windowState());
    if (!url) return;
    site_.page()->widget().get_clipboard()->set_text(url->path());
}

void WindowMoreMenu::moreMenuCopyFile() {
    auto url = fileURLOf(*site_.windowState());
    if (!url) return;
    // A failed copy is only logged; the caller gets no result.
    if (!platform::gtk::copyFilesToClipboard(site_.page()->widget().get_clipboard()->gobj(), {*url}))
        windowMoreMenuLog().error("Could not put the file on the clipboard");
}

void WindowMoreMenu::moreMenuMoveToTrash() {
    auto documents = site_.documentController();
    if (!fileURLOf(*site_.windowState()) || !documents) return;
    // The move runs detached, so the command does not wait for it to end. The task holds its own
    // copy of the controller pointer and uses nothing of this menu, which may be gone by then.
    platform::detach([documents]() -> platform::Task<void> {
        auto trash = documents->moveCurrentFileToTrash();
        co_await std::move(trash);
    });
}

void WindowMoreMenu::moreMenuShowInFileManager() {
    auto url = fileURLOf(*site_.windowState());
    if (!url) return;
    // The file manager selects the file; without one on the bus, the folder opens.
    platform::DesktopLauncher::showItemsInFileManager({*url});
}

void WindowMoreMenu::moreMenuRevealInSidebar() {
    const auto& state = site_.windowState();
    auto url = fileURLOf(*state);
    if (!url) return;
    std::vector<model::PinnedLocation> pins;
    // Without a location store the list stays empty and the file is still revealed.
    if (const auto& store = site_.appState().locationStore()) pins = store->pinnedLocations();
    state->sidebar().sidebarController()->revealInSidebar(*url, pins);
}

} // namespace penvarro::windows
