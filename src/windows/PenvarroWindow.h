#pragma once

#include <optional>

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

// The document window of one page and its page's undo manager. Headless: the page's GTK widgets
// live in the window controller.
class PenvarroWindow {
public:
    explicit PenvarroWindow(platform::UndoManager* undoManager = nullptr) : undoManager_(undoManager) {}

    platform::UndoManager* undoManager() const { return undoManager_; }
    void setUndoManager(platform::UndoManager* undoManager) { undoManager_ = undoManager; }

    // Process-wide override of the user's tabbing preference: the router sets it to manual
    // around the creation of a window that must stand alone, and clears it right after.
    static std::optional<TabbingPreference> userTabbingPreferenceOverride;

private:
    platform::UndoManager* undoManager_;
};

} // namespace penvarro::windows
