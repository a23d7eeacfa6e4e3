#pragma once

#include <optional>

namespace penvarro::windows {

// How a new document window is placed with respect to existing tab groups.
enum class TabbingPreference {
    manual, // a new window stands alone
    always, // a new window joins the frontmost group
    inFullScreen,
};

// The document window of one page. Headless: the page's GTK widgets and its undo manager
// live in the window controller.
class PenvarroWindow {
public:
    // Process-wide override of the user's tabbing preference: the router sets it to manual
    // around the creation of a window that must stand alone, and clears it right after.
    static std::optional<TabbingPreference> userTabbingPreferenceOverride;
};

} // namespace penvarro::windows
