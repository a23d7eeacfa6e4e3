#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/MenuCommandContext.h"
#include "editing/FindMode.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::app {

// The commands of the Edit menu: Undo and Redo, the clipboard, Insert Image and the Find
// submenu. Each acts on the current document window (Undo and the clipboard on the key window's
// focus first) and does nothing when what it needs is missing. Main thread only.
class EditMenuActions {
public:
    struct Ports {
        // Undo (false) or Redo (true) from the key window: a focused text field, the editor
        // page, then the window's undo manager.
        std::function<void(bool isRedo)> performUndo = [](bool) {};
        // The image chooser (several images; empty when cancelled) and where the chosen images go.
        std::function<platform::Task<std::vector<platform::FileURL>>()> chooseImages;
        std::function<void(state::WindowStateOwner&, const std::vector<platform::FileURL>&)> insertImages;
    };

    EditMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports);

    void undo() { ports_.performUndo(false); }
    void redo() { ports_.performUndo(true); }
    // The toolkit's clipboard commands, by name.
    void cut() { context_->toolkitCommand("cut"); }
    void copy() { context_->toolkitCommand("copy"); }
    void paste() { context_->toolkitCommand("paste"); }
    void selectAll() { context_->toolkitCommand("selectAll"); }
    void insertImage();
    void showFind();
    void showFindReplace();
    void findNext() { performFindNavigation(true); }
    void findPrevious() { performFindNavigation(false); }
    void useSelectionForFind();

private:
    friend struct MenuActionsTestAccess;

    // Shows, switches or (asked again) hides the current window's find bar.
    void toggleFindMode(editing::FindMode requested);
    void performFindNavigation(bool forward);

    std::shared_ptr<const MenuCommandContext> context_;
    Ports ports_;
};

} // namespace penvarro::app
