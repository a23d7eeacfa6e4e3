#pragma once

#include <optional>
#include <string>

namespace penvarro::platform {
class UndoManager;
}

namespace penvarro::windows {

// How a new document window is placed with respect to existing tab groups.
enum class TabbingPreference {
    manual, // a new window stands alone
    always, // a new window joins the frontmost group
    inFullScreen,
};

// The document window of one page: its Undo and Redo act on the page's undo manager, and menu
// validation titles them after the pending action. Headless: the page's GTK widgets live in
// the window controller.
class PenvarroWindow {
public:
    enum class UndoDirection { undo, redo };

    // A menu item as validation sees it: the action it sends and the title it shows.
    struct MenuItem {
        std::string action; // "undo", "redo" or anything else
        std::string title;
    };

    explicit PenvarroWindow(platform::UndoManager* undoManager = nullptr) : undoManager_(undoManager) {}

    platform::UndoManager* undoManager() const { return undoManager_; }
    void setUndoManager(platform::UndoManager* undoManager) { undoManager_ = undoManager; }

    // Undo / Redo on the window's undo manager; nothing without one.
    void undo();
    void redo();

    // Sets the item's title for undo and redo and answers whether it is enabled; every other
    // item is enabled.
    bool validateMenuItem(MenuItem& item) const;
    // "Undo" / "Redo", followed by a space and the pending action's name when it has one.
    std::string undoRedoMenuTitle(UndoDirection direction) const;

    // Process-wide override of the user's tabbing preference: the router sets it to manual
    // around the creation of a window that must stand alone, and clears it right after.
    static std::optional<TabbingPreference> userTabbingPreferenceOverride;
    // The override when set, else `systemPreference`.
    static TabbingPreference userTabbingPreference(TabbingPreference systemPreference = TabbingPreference::always);

private:
    platform::UndoManager* undoManager_;
};

} // namespace penvarro::windows
