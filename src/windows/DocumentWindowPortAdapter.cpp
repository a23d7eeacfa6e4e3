/*
 * Passes a document controller's requests on to one window. File, history and find bar requests go
 * to the window state, which is shared and so stays usable after the window has gone. Undo and
 * edited-mark requests lock the weak window controller for each call, and come to null or nothing
 * once it has gone.
 */
#include "windows/DocumentWindowPortAdapter.h"

#include "editing/FindBarState.h"
#include "platform/UndoManager.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"

namespace penvarro::windows {

DocumentWindowPortAdapter::DocumentWindowPortAdapter(std::shared_ptr<state::WindowState> windowState,
                                                     std::weak_ptr<PenvarroWindowController> controller)
    : windowState_(std::move(windowState)), controller_(std::move(controller)) {}

std::optional<model::FileItem> DocumentWindowPortAdapter::file() const { return windowState_->file(); }

void DocumentWindowPortAdapter::setFile(std::optional<model::FileItem> item) {
    // A new reload token must reach the pane even when the item is the same file.
    const auto& current = windowState_->file();
    // Equality leaves the reload token out: the same item with token 2 in place of 1 still
    // compares equal, so the token is checked separately and the item stored through modifyFile.
    if (item && current && *item == *current && item->reloadToken() != current->reloadToken()) {
        windowState_->modifyFile([&](std::optional<model::FileItem>& stored) { stored = item; });
        return;
    }
    windowState_->setFile(std::move(item));
}

void DocumentWindowPortAdapter::setForceEditable(bool value) { windowState_->setForceEditable(value); }

void DocumentWindowPortAdapter::hideFindBar() {
    if (windowState_->findMode() != editing::FindMode::hidden) windowState_->setFindMode(editing::FindMode::hidden);
}

void DocumentWindowPortAdapter::resetFindBar() {
    // Asking first keeps a reset from building find bar state that was never used.
    if (windowState_->hasBuiltFindBarState()) windowState_->findBarState()->reset();
}

model::NavigationHistory& DocumentWindowPortAdapter::navigationHistory() { return windowState_->navigationHistory(); }

bool DocumentWindowPortAdapter::removeNewFileUndoToken(const platform::FileURL&) {
    // The window's file operations keep no new-document tokens yet.
    return false;
}

// The result is a bare pointer that keeps nothing alive, so callers should fetch it anew and not
// store it.
platform::UndoManager* DocumentWindowPortAdapter::undoManager() {
    auto controller = controller_.lock();
    return controller ? controller->undoManager().get() : nullptr;
}

void DocumentWindowPortAdapter::setDocumentEdited(bool edited) {
    if (auto controller = controller_.lock()) controller->setDocumentEdited(edited);
}

void DocumentWindowPortAdapter::setSubtitle(const std::string&) {
    // The header bar shows "Edited" beneath the title from the edited mark itself.
}

std::shared_ptr<platform::DocumentWindowController> DocumentWindowPortAdapter::windowController() const {
    return controller_.lock();
}

} // namespace penvarro::windows
