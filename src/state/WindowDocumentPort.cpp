#include "state/WindowDocumentPort.h"

#include "editing/FindBarState.h"
#include "editor/EditorWebView.h"
#include "filetree/FileOperationService.h"
#include "state/WindowFindState.h"
#include "state/WindowServices.h"

namespace penvarro::state {

std::optional<model::FileItem> WindowDocumentPort::file() const {
    return window_.shown.file();
}

void WindowDocumentPort::setFile(std::optional<model::FileItem> item) {
    const auto& current = window_.shown.peekFile();
    if (item && current && *item == *current && item->reloadToken() != current->reloadToken()) {
        // Only the token is new: a reload of the same file, told to observers.
        window_.shown.modifyFile([&](std::optional<model::FileItem>& shown) { shown = std::move(item); });
        return;
    }
    window_.shown.setFile(std::move(item));
}

void WindowDocumentPort::setForceEditable(bool value) {
    window_.shown.setForceEditable(value);
}

void WindowDocumentPort::holdEditorEdits() {
    if (auto editor = window_.shown.peekEditorWebView().lock()) editor->setReadOnly(true);
}

void WindowDocumentPort::forgetEditor() {
    window_.shown.setEditorWebView({});
}

void WindowDocumentPort::hideFindBar() {
    window_.find.setFindMode(editing::FindMode::hidden);
}

void WindowDocumentPort::resetFindBar() {
    // A find bar never built has nothing to forget.
    if (window_.find.hasBuiltFindBarState()) window_.find.findBarState()->reset();
}

model::NavigationHistory& WindowDocumentPort::navigationHistory() {
    return window_.services.navigationHistory();
}

bool WindowDocumentPort::removeNewFileUndoToken(const platform::FileURL& url) {
    // Tokens are made by the file operations of this window, or of the window whose New
    // Document opened the file here: there only the creation's own step goes.
    if (window_.services.hasBuiltFileOperationService() &&
        window_.services.fileOperationService()->removeNewFileUndoToken(url))
        return true;
    (void)filetree::FileOperationService::withdrawNewDocumentUndoAnywhere(url);
    return false;
}

platform::UndoManager* WindowDocumentPort::undoManager() {
    if (!window_.services.hasBuiltFileOperationService()) return nullptr;
    return window_.services.fileOperationService()->undoManager().get();
}

void WindowDocumentPort::setDocumentEdited(bool edited) {
    if (auto chrome = window_.chrome.lock()) chrome->setDocumentEdited(edited);
}

void WindowDocumentPort::setSubtitle(const std::string& subtitle) {
    if (auto chrome = window_.chrome.lock()) chrome->setSubtitle(subtitle);
}

std::shared_ptr<platform::DocumentWindowController> WindowDocumentPort::windowController() const {
    return window_.windowController.lock();
}

} // namespace penvarro::state
