#pragma once

#include <giomm/menumodel.h>
#include <giomm/simpleactiongroup.h>
#include <glibmm/refptr.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/FileURL.h"

namespace penvarro::sidebar {

// A row's context menu as an owner answers it: the menu and the actions its items name, with
// no widget, so that owners stay free of the toolkit. Items name their actions
// "sidebar-row.<action>"; the outline inserts `actions` under that prefix and shows the menu.
struct SidebarContextMenu {
    static constexpr const char* actionPrefix = "sidebar-row";

    SidebarContextMenu(Glib::RefPtr<Gio::MenuModel> model = {}, Glib::RefPtr<Gio::SimpleActionGroup> actions = {})
        : model(std::move(model)), actions(std::move(actions)) {}

    Glib::RefPtr<Gio::MenuModel> model;
    Glib::RefPtr<Gio::SimpleActionGroup> actions;

    // The row of colour dots of a menu that has one: the item whose "custom" attribute is
    // `tagRowID` marks its place, and the outline puts the dots there. `pick` writes a colour.
    struct TagRow {
        std::vector<platform::FileURL> urls;
        // The colours every one of `urls` carried when the menu was built.
        std::set<int> selectedLabelNumbers;
        std::function<void(int labelNumber)> pick;
    };
    static constexpr const char* tagRowID = "file-tags";
    std::optional<TagRow> tagRow;
};

} // namespace penvarro::sidebar
