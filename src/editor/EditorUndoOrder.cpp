/*
 * Chooses whether the page's or the window's history takes the next Undo or Redo: first by which
 * of them can, then by the later time.
 */
#include "editor/EditorUndoOrder.h"

#include "platform/UndoManager.h"

namespace penvarro::editor {

EditorUndoOrder::Taker EditorUndoOrder::taker(const EditorUndoState* page, const platform::UndoManager* window,
                                              bool redo) {
    const bool pageCan = page && (redo ? page->canRedo : page->canUndo);
    const bool windowCan = window && (redo ? window->canRedo() : window->canUndo());
    if (!pageCan) return windowCan ? Taker::window : Taker::none;
    if (!windowCan) return Taker::page;
    const std::int64_t pageTime = redo ? page->redoTime : page->undoTime;
    const auto placed = redo ? window->redoStepTime() : window->undoStepTime();
    // Both can act here, but without two known times there is nothing to compare.
    if (pageTime == 0 || !placed) return Taker::page;
    // Strictly later wins: against a page step at 4000, a window step at 4001 is taken, while one
    // at 4000 leaves it to the page.
    return millisecondsOf(*placed) > pageTime ? Taker::window : Taker::page;
}

std::string EditorUndoOrder::pageStepName(EditorEditKind kind) {
    switch (kind) {
    case EditorEditKind::replace: return "Replace";
    case EditorEditKind::replaceAll: return "Replace All";
    case EditorEditKind::typing: break;
    }
    return "Typing";
}

std::int64_t EditorUndoOrder::millisecondsOf(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

} // namespace penvarro::editor
