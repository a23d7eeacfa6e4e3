#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "editor/EditorValueTypes.h"

namespace penvarro::platform {
class UndoManager;
}

namespace penvarro::editor {

// A window has two histories: the text's own (the editor page's, typing and replacements) and
// the window's steps (what the user did to files: rename, move, Move to Trash, ...). Undo takes
// the user's last action, whichever history holds it, and Redo the action last undone; the Edit
// menu names that same step. Headless; main thread.
class EditorUndoOrder {
public:
    enum class Taker { none, page, window };

    // Which history takes Undo (`redo` false) or Redo. `page` is the page's last reported state,
    // or null when the text does not take undo now (it does not have the keyboard); `window` is
    // the window's steps, or null. A page step of no known time goes first, as it always did.
    static Taker taker(const EditorUndoState* page, const platform::UndoManager* window, bool redo);

    // What the Edit menu calls a step of the page: "Typing", "Replace" or "Replace All".
    static std::string pageStepName(EditorEditKind kind);

    // A time as the page writes it: milliseconds since the epoch.
    static std::int64_t millisecondsOf(std::chrono::system_clock::time_point time);
};

} // namespace penvarro::editor
