#pragma once

#include <vector>

#include "platform/FileURL.h"
#include "windows/UndoStepVisibility.h"

namespace penvarro::windows {

class PenvarroWindowController;

// A document window's undo steps as the user sees them: Undo offers only a step that shows in
// the window (it acts on the window's file or on items its sidebar lists), and a tab whose file
// goes to the Trash from the tab itself closes with it, handing the step to the tab that takes
// its place, whose Undo brings the file back and opens it again (a window's only tab stays, and
// shows the file again itself). Part of a PenvarroWindowController; main thread.
class WindowUndoSteps {
public:
    explicit WindowUndoSteps(PenvarroWindowController& window) : window_(window) {}
    WindowUndoSteps(const WindowUndoSteps&) = delete;
    WindowUndoSteps& operator=(const WindowUndoSteps&) = delete;

    // Ties the window's undo manager and file operations to the window (once they exist).
    void install();
    // What the window shows of the files now.
    ShownFiles shownFiles() const;

private:
    // The window's own Trash move took its file: true when the tab closes with it.
    bool closeWithTrashedFiles(const std::vector<platform::FileURL>& urls);
    // An undo brought back a file this window showed when it went to the Trash.
    void reopen(const platform::FileURL& url);

    PenvarroWindowController& window_;
};

} // namespace penvarro::windows
