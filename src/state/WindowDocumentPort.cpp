#include "state/WindowDocumentPort.h"

#include "editing/FindBarState.h"
#include "editor/EditorWebView.h"
#include "filetree/FileOperationService.h"
#include "state/WindowFindState.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"

namespace penvarro::state {

std::optional<model::FileItem> WindowDocumentPort::file() const {
    return state_.file();
}

void WindowDocumentPort::setFile(std::optional<model::FileItem> item) {
    const auto& current = state_.file_.peek();
    if (item && current && *item == *current && item->reloadToken() != current->reloadToken()) {
        // Only the token is new: a reload of the same file, told to observers.
        state_.modifyFile([&](std::optional<model::FileItem>& shown) { shown = std::move(item); });
        return;
    }
    state_.setFile(std::move(item));
}

void WindowDocumentPort::setForceEditable(bool value) {
    state_.setForceEditable(value);
}

void WindowDocumentPort::holdEditorEdits() {
    if (auto editor = state_.editorWebView_.lock()) editor->setReadOnly(true);
}

void WindowDocumentPort::forgetEditor() {
    state_.setEditorWebView({});
}

void WindowDocumentPort::hideFindBar() {
    state_.find().setFindMode(editing::FindMode::hidden);
}

void WindowDocumentPort::resetFindBar() {
    // A find bar never built has nothing to forget.
    if (state_.find().hasBuiltFindBarState()) state_.find().findBarState()->reset();
}

model::NavigationHistory& WindowDocumentPort::navigationHistory() {
    return state_.services().navigationHistory();
}

bool WindowDocumentPort::removeNewFileUndoToken(const platform::FileURL& url) {
    // Tokens are made by the file operations: without them there is none.
    if (!state_.services().hasBuiltFileOperationService()) return false;
    return state_.services().fileOperationService()->removeNewFileUndoToken(url) != nullptr;
}

platform::UndoManager* WindowDocumentPort::undoManager() {
    if (!state_.services().hasBuiltFileOperationService()) return nullptr;
    return state_.services().fileOperationService()->undoManager().get();
}

void WindowDocumentPort::setDocumentEdited(bool edited) {
    if (auto chrome = state_.chrome.lock()) chrome->setDocumentEdited(edited);
}

void WindowDocumentPort::setSubtitle(const std::string& subtitle) {
    if (auto chrome = state_.chrome.lock()) chrome->setSubtitle(subtitle);
}

std::shared_ptr<platform::DocumentWindowController> WindowDocumentPort::windowController() const {
    return state_.windowController.lock();
}

} // namespace penvarro::state
