#include "windows/WindowPageDelegate.h"
#include "state/WindowNamingSession.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"

#include <gtkmm.h>

#include "cli/CLISocketServer.h"
#include "detail/LinkTooltip.h"
#include "documents/DocumentController.h"
#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "git/CurrentFileGitTracker.h"
#include "platform/ObservationLoop.h"
#include "platform/UndoManager.h"
#include "platform/gtk/TabGroup.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/ChromeAutoHide.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowSizeKeeper.h"

namespace penvarro::windows {

void WindowPageDelegate::tabPageDidBecomeKey() {
    if (!site_.didFinishSetup()) return;
    if (auto* chrome = site_.readingChrome()) chrome->revealIfIneligible();
    site_.refreshToolbar();
    site_.focusShownContent();
}

void WindowPageDelegate::tabPageDidResignKey() {
    if (autosaveOnFocusLost_) {
        autosaveOnFocusLost_();
    } else if (auto documents = site_.documentController()) {
        platform::detach([documents]() -> platform::Task<void> {
            auto save = documents->savePolicy()->autosaveOnFocusLost();
            co_await std::move(save);
        });
    }
}

platform::Task<bool> WindowPageDelegate::tabPageShouldClose() {
    if (saveOnWindowClose_) {
        auto save = saveOnWindowClose_();
        bool mayClose = co_await std::move(save);
        co_return mayClose;
    }
    auto documents = site_.documentController(); // kept alive while the answer is awaited
    if (!documents) co_return true;
    auto save = documents->savePolicy()->saveOnWindowClose();
    bool mayClose = co_await std::move(save);
    co_return mayClose;
}

void WindowPageDelegate::tabPageWillClose() {
    if (closed_) return;
    closed_ = true;
    // A tooltip over the closing window would be left pointing at nothing.
    if (auto& tooltips = detail::TooltipPanelPort::shared(); tooltips.isVisible()) tooltips.hide();
    auto& w = site_;
    if (w.didFinishSetup()) w.sizes().saveWindowSize();
    w.sizes().cancelPendingSave();
    const auto& state = w.windowState();
    auto file = state->file();
    std::optional<platform::FileURL> url = file ? file->url() : std::nullopt;
    if (url) {
        w.appState().recordClosedTab(*url);
        state->naming().endNewDocumentNamingSession(*url);
    }
    auto* registry = w.registry();
    if (registry) registry->unregisterController(w.registeredWindow());
    w.stopObserving();
    if (url) {
        const auto& server = w.appState().cliSocketServer();
        if (server && server->isWaitingFor(*url)) server->signalFileClosed(*url);
    }
    // The window's document goes with it: closed, it no longer watches its file for changes
    // and leaves the list of open documents.
    if (detachDocument_) {
        detachDocument_();
    } else if (const auto& documents = w.documentController()) {
        documents->detachDocument();
    }
    // A new document the user never touched leaves nothing behind once its window closes (the
    // window whose New Document made it: this one, or another tab), unless another window shows it.
    if (url && !(registry && registry->controllerShowingURL(*url))) {
        const bool removed = state->services().hasBuiltFileOperationService() &&
                             state->services().fileOperationService()->removeUntouchedNewDocument(*url);
        if (!removed && registry) registry->removeUntouchedNewDocument(*url);
    }
    if (state->sidebar().hasBuiltSidebarController()) state->sidebar().sidebarController()->tearDown();
    if (state->services().hasBuiltCurrentFileGitTracker()) state->services().currentFileGitTracker()->teardown();
    if (auto* content = w.content()) content->viewDidDisappear();
}

void WindowPageDelegate::tabPageTopLevelDidResize(int, int) {
    if (!site_.didFinishSetup() || closed_) return;
    site_.sizes().scheduleSizeSave();
}

platform::UndoManager* WindowPageDelegate::tabPageUndoManager() {
    return site_.undoManager().get();
}

} // namespace penvarro::windows
