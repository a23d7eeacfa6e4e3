#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/PinnedLocation.h"
#include "platform/FileURL.h"
#include "sidebar/SidebarMenuPayload.h"

namespace penvarro::sidebar {

// One entry of a sidebar row's context menu, as data: the view turns entries into a menu
// model with actions, the tag row into the colour buttons.
struct SidebarMenuEntry {
    enum class Type { item, separator, tagRow, batchTrash };

    Type type = Type::item;
    std::string title;
    // A symbolic icon of the theme; empty for separators and the tag row.
    std::string iconName;
    // Items only.
    std::optional<SidebarMenuPayload> payload;
    // What the tag row colours and the batch Trash item moves.
    std::vector<platform::FileURL> urls;

    bool operator==(const SidebarMenuEntry&) const = default;
};

// The context menus of sidebar rows: a file, a folder, a pinned location and several rows.
// Built anew for every request; nothing is cached.
struct SidebarMenuTable {
    using Entries = std::vector<SidebarMenuEntry>;

    // The menu of a file or folder row. `isDirectory` is true for folders (packages get the
    // file menu); a row showing a chain of folders has no "Rename"; "Pin to Sidebar" only when
    // `canPin`; a file that is the window's `currentFile` is not offered in a new tab or window.
    static Entries nodeMenu(const platform::FileURL& url, bool isDirectory, bool isCompactChain, bool canPin,
                            const std::optional<platform::FileURL>& currentFile);
    // The menu of a pinned location's row.
    static Entries pinMenu(const model::PinnedLocation& pin);
    // The menu of several selected rows: the tag row for all of them and
    // "Move to Trash (N items)".
    static Entries multiSelectionMenu(const std::vector<platform::FileURL>& urls);
    // "Rename" (when asked), "Copy", "Copy Path", "Move to Trash", the tag row, "Show in File
    // Manager", with separators.
    static void appendCommonItems(Entries& menu, const platform::FileURL& url, bool isDirectory, bool includeRename);
};

} // namespace penvarro::sidebar
