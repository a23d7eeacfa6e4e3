#pragma once

#include <giomm/menumodel.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/refptr.h>

namespace penvarro::sidebar {

// A row's context menu as an owner answers it: the menu and the actions its items name, with
// no widget, so that owners stay free of the toolkit. Items name their actions
// "sidebar-row.<action>"; the outline inserts `actions` under that prefix and shows the menu.
struct SidebarContextMenu {
    static constexpr const char* actionPrefix = "sidebar-row";

    Glib::RefPtr<Gio::MenuModel> model;
    Glib::RefPtr<Gio::SimpleActionGroup> actions;
};

} // namespace penvarro::sidebar
