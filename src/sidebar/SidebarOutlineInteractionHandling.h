#pragma once

#include <optional>

#include "sidebar/SidebarContextMenu.h"

namespace penvarro::sidebar {

class SidebarOutlineItem;
class SidebarOutlineView;

// What a sidebar outline forwards to its owner: the outline decides which input is a command,
// the owner what the command does. Owners are held weakly. Main thread only.
class SidebarOutlineInteractionHandling {
public:
    virtual ~SidebarOutlineInteractionHandling() = default;

    // Return or keypad Enter in the outline.
    virtual void handleReturnKey(SidebarOutlineView& outline) = 0;
    // Delete in the outline (Move to Trash in file lists).
    virtual void handleDeleteKey(SidebarOutlineView& outline) = 0;
    // The menu for a right click, the Menu key or Shift+F10 on `row`; none shows no menu.
    virtual std::optional<SidebarContextMenu> contextMenu(SidebarOutlineView& outline, unsigned row) = 0;
    // A click on a section header outside its buttons: expand it if collapsed, else collapse.
    virtual void toggleExpansion(SidebarOutlineItem& item) = 0;
    // The header's "+" button: pin a folder.
    virtual void requestAddPin() = 0;
};

} // namespace penvarro::sidebar
