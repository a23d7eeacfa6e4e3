#pragma once

#include <functional>

#include "sidebar/SidebarContextMenu.h"
#include "sidebar/SidebarMenuTable.h"

namespace penvarro::sidebar {

// Turns a row's menu, as data, into the menu model and actions the outline shows: separators
// start new sections, every item names its own action, and choosing an item hands its entry
// to `perform`. The tag row is left out until the colour buttons exist.
SidebarContextMenu makeSidebarContextMenu(const SidebarMenuTable::Entries& entries,
                                          std::function<void(const SidebarMenuEntry&)> perform);

} // namespace penvarro::sidebar
