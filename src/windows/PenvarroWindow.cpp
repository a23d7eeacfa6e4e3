#include "windows/PenvarroWindow.h"

#include "platform/UndoManager.h"

namespace penvarro::windows {

std::optional<TabbingPreference> PenvarroWindow::userTabbingPreferenceOverride;

TabbingPreference PenvarroWindow::userTabbingPreference(TabbingPreference systemPreference) {
    return userTabbingPreferenceOverride.value_or(systemPreference);
}

void PenvarroWindow::undo() {
    if (undoManager_) undoManager_->undo();
}

void PenvarroWindow::redo() {
    if (undoManager_) undoManager_->redo();
}

std::string PenvarroWindow::undoRedoMenuTitle(UndoDirection direction) const {
    std::string title = direction == UndoDirection::undo ? "Undo" : "Redo";
    if (undoManager_) {
        std::string name = direction == UndoDirection::undo ? undoManager_->undoActionName()
                                                            : undoManager_->redoActionName();
        if (!name.empty()) title += " " + name;
    }
    return title;
}

bool PenvarroWindow::validateMenuItem(MenuItem& item) const {
    if (item.action == "undo") {
        item.title = undoRedoMenuTitle(UndoDirection::undo);
        return undoManager_ && undoManager_->canUndo();
    }
    if (item.action == "redo") {
        item.title = undoRedoMenuTitle(UndoDirection::redo);
        return undoManager_ && undoManager_->canRedo();
    }
    return true;
}

} // namespace penvarro::windows
