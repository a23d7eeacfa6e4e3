#pragma once

#include <functional>
#include <set>
#include <vector>

#include "sidebar/SidebarContextMenu.h"
#include "sidebar/SidebarMenuTable.h"

namespace penvarro::sidebar {

// Turns a row's menu, as data, into the menu model and actions the outline shows: separators
// start new sections, every item names its own action, and choosing an item hands its entry
// to `perform`. The tag row becomes the menu's `tagRow`, preselected with the colours all its
// files carry (read now), its picks handed to `pickTagColor`; without one it is left out.
using SidebarTagColorPick = std::function<void(int labelNumber, const std::set<int>& selected,
                                               const std::vector<platform::FileURL>& urls)>;
SidebarContextMenu makeSidebarContextMenu(const SidebarMenuTable::Entries& entries,
                                          std::function<void(const SidebarMenuEntry&)> perform,
                                          SidebarTagColorPick pickTagColor = {});

} // namespace penvarro::sidebar
