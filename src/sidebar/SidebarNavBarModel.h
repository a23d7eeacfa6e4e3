#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/SortPreference.h"

namespace penvarro::sidebar {

// What the bar above a pinned folder's tree decides, without widgets: where a click goes, the
// sort menu's items and what choosing one of them makes of the sort order. Main thread only.
class SidebarNavBarModel {
public:
    // A point of the bar and the two buttons' rectangles, in the bar's coordinates.
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
        bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    };
    enum class ClickTarget { back, sortButton, newFolderButton };
    // A click on either button is that button's; anywhere else on the bar (the chevron, "Back",
    // the empty middle) goes back to the root list.
    static ClickTarget clickTarget(double x, double y, const Rect& sortButton, const Rect& newFolderButton);

    // One item of the sort menu; a separator has an empty title.
    struct MenuItem {
        enum class Kind { criterion, direction, pinFoldersToTop, separator };
        Kind kind = Kind::separator;
        std::string title;
        model::SortCriterion criterion = model::SortCriterion::name;
        model::SortDirection direction = model::SortDirection::ascending;
        bool checked = false;
        bool operator==(const MenuItem&) const = default;
    };

    // The shown tree's order (the view controller keeps it current).
    model::SortPreference currentSortPreference;

    // "Name", "Date Modified", "Date Created", "Extension"; the two directions in the words of
    // the criterion; "Pin Folders to Top". The current choices are checked.
    std::vector<MenuItem> sortMenu() const;
    // ("Oldest on Top", "Newest on Top") for dates, ("A to Z", "Z to A") otherwise.
    static std::pair<std::string, std::string> directionTitles(model::SortCriterion criterion);
    static std::string criterionTitle(model::SortCriterion criterion);

    // The order after choosing an item: a new criterion takes its own default direction, the
    // current one again keeps the direction. The model keeps the result.
    model::SortPreference choose(const MenuItem& item);
};

} // namespace penvarro::sidebar
