#pragma once

#include <memory>
#include <vector>

#include "filetree/FileOperationService.h"

namespace penvarro::state {
class WindowRegistry;
}

namespace penvarro::windows {

class WindowUndoSteps;

// A document window's side of its file operations: their undo steps go to the window's undo
// manager, their alerts attach to the window, a rename or move reaches every window through the
// registry, and the window's undo steps decide what a Trash move of its file does to the tab.
// Part of a PenvarroWindowController, which owns it and gives it to its file operations; main
// thread.
class WindowFileOperations final : public filetree::FileOperationDelegate {
public:
    struct Parts {
        std::shared_ptr<platform::UndoManager> undoManager;
        std::shared_ptr<documents::AlertPresenter> alertPresenter;
        // Held weakly: the window owns this.
        std::weak_ptr<platform::DocumentWindowController> window;
        // Every window follows a rename or move through it; without it only this one does.
        state::WindowRegistry* registry = nullptr;
    };

    // `undoSteps` outlives this.
    WindowFileOperations(Parts parts, WindowUndoSteps& undoSteps) : parts_(std::move(parts)), undoSteps_(undoSteps) {}

    std::shared_ptr<platform::UndoManager> undoManager() const override { return parts_.undoManager; }
    std::shared_ptr<documents::AlertPresenter> alertPresenter() const override { return parts_.alertPresenter; }
    std::shared_ptr<platform::DocumentWindowController> alertWindow() const override { return parts_.window.lock(); }
    bool itemRelocated(const platform::FileURL& from, const platform::FileURL& to) override;
    bool closeWithTrashedFiles(const std::vector<platform::FileURL>& urls) override;
    void reopenFile(const platform::FileURL& url) override;

private:
    Parts parts_;
    WindowUndoSteps& undoSteps_;
};

} // namespace penvarro::windows
