#pragma once

#include <optional>
#include <string>

#include "git/GitFileStatusRules.h"
#include "model/FileOpenability.h"
#include "model/FileTagSet.h"
#include "model/SidebarOutlineItemID.h"
#include "platform/FileURL.h"

namespace penvarro::sidebar {

// What an item row of a sidebar outline shows, as the outline's owners build it: the cell
// draws exactly this.
struct SidebarItemCellConfiguration {
    // The file-system icon to show: the icon of `path`, tinted like a folder when asked.
    struct Icon {
        std::string path;
        bool tinted = false;
        bool operator==(const Icon&) const = default;
    };

    model::SidebarOutlineItemID id = model::SidebarOutlineItemID::browseSection();
    std::string title;
    std::optional<Icon> icon;
    // Carried for the owners; the cell does not use it.
    std::optional<platform::FileURL> url;
    std::optional<std::string> tooltipText;
    std::optional<git::GitFileStatus> gitStatus;
    model::FileTagSet fileTags;
    model::FileOpenability openability = model::FileOpenability::textEditor;

    // Files the program cannot open are dimmed: 0.4 for `external`, else 1.
    double contentAlpha() const;
    // The style class that colours the title by its Git status ("git-modified", …); none
    // leaves the theme's text colour.
    std::optional<std::string> titleColorClass() const;
};

// The style sheet that gives every Git status class its colour in `appearance`.
std::string sidebarGitStatusStyleSheet(git::GitColorAppearance appearance);

} // namespace penvarro::sidebar
