#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/AppShortcut.h"

namespace penvarro::windows {

// How an item is shown.
enum class ToolbarItemKind {
    sidebarToggle,     // toggles the sidebar of the window's split
    trackingSeparator, // follows the sidebar's width
    space,
    flexibleSpace,
    group,         // a one-segment group: a toggle button
    historyButton, // Back and Forward: click, or hold for the history
    button,        // a plain button
    updateButton,  // the update indicator
    moreMenu,      // drops down the More menu
    none,          // built by nobody (left out on this desktop)
};

// What the toolbar shows for one identifier.
struct ToolbarItemSpec {
    ToolbarItemKind kind = ToolbarItemKind::none;
    std::string_view symbol;  // the symbol name the item is drawn with ("" for none)
    std::string_view label;   // label and palette label
    std::string_view tooltip; // the tooltip panel's label ("": no tooltip)
    std::string_view action;  // the application action it activates ("" for the window's own)
    // The shortcuts the tooltip shows as key caps (the first as caps, a second as text).
    std::vector<model::AppShortcut> shortcuts;
};

// The item of `identifier`; kind none (and no tooltip) for identifiers nobody builds.
ToolbarItemSpec toolbarItemSpec(std::string_view identifier);

// Symbol names → themed symbolic icon names: the one table every toolbar and More menu image
// comes from.
const std::vector<std::pair<std::string_view, std::string_view>>& toolbarSymbolIcons();
// The themed icon name for `symbol`; none when the table lacks it.
std::optional<std::string_view> themedIconName(std::string_view symbol);

} // namespace penvarro::windows
