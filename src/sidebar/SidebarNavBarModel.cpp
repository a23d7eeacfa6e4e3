/*
 * Decides what a press on the bar hits, lists the sort menu from the current order, and applies a
 * chosen item to that order. The menu is a plain snapshot: after a choice changes the order,
 * sortMenu must be called again to get matching check marks and direction titles.
 */
#include "sidebar/SidebarNavBarModel.h"

namespace penvarro::sidebar {

using model::SortCriterion;
using model::SortDirection;

// Right and bottom edges are outside a rectangle: a button at x 200 with width 20 takes 200 but
// not 220. If the rectangles overlapped, the sort button would win.
SidebarNavBarModel::ClickTarget SidebarNavBarModel::clickTarget(double x, double y, const Rect& sortButton,
                                                                const Rect& newFolderButton) {
    if (sortButton.contains(x, y)) return ClickTarget::sortButton;
    if (newFolderButton.contains(x, y)) return ClickTarget::newFolderButton;
    return ClickTarget::back;
}

// The first title stands for ascending and the second for descending; sortMenu unpacks them in
// that order.
std::pair<std::string, std::string> SidebarNavBarModel::directionTitles(SortCriterion criterion) {
    switch (criterion) {
    case SortCriterion::dateModified:
    case SortCriterion::dateCreated: return {"Oldest on Top", "Newest on Top"};
    case SortCriterion::name:
    case SortCriterion::extension: break;
    }
    return {"A to Z", "Z to A"};
}

std::string SidebarNavBarModel::criterionTitle(SortCriterion criterion) {
    switch (criterion) {
    case SortCriterion::name: return "Name";
    case SortCriterion::dateModified: return "Date Modified";
    case SortCriterion::dateCreated: return "Date Created";
    case SortCriterion::extension: return "Extension";
    }
    return "Name";
}

std::vector<SidebarNavBarModel::MenuItem> SidebarNavBarModel::sortMenu() const {
    std::vector<MenuItem> items;
    const auto& current = currentSortPreference;
    for (auto criterion :
         {SortCriterion::name, SortCriterion::dateModified, SortCriterion::dateCreated, SortCriterion::extension})
        items.push_back({MenuItem::Kind::criterion, criterionTitle(criterion), criterion, current.direction,
                         criterion == current.criterion});
    // A default-constructed item is a separator.
    items.push_back({});
    // The titles follow the current criterion, so switching from name to a date changes them in
    // the next menu.
    const auto [ascending, descending] = directionTitles(current.criterion);
    items.push_back({MenuItem::Kind::direction, ascending, current.criterion, SortDirection::ascending,
                     current.direction == SortDirection::ascending});
    items.push_back({MenuItem::Kind::direction, descending, current.criterion, SortDirection::descending,
                     current.direction == SortDirection::descending});
    items.push_back({});
    items.push_back({MenuItem::Kind::pinFoldersToTop, "Pin Folders to Top", current.criterion, current.direction,
                     current.pinFoldersToTop});
    return items;
}

model::SortPreference SidebarNavBarModel::choose(const MenuItem& item) {
    auto& preference = currentSortPreference;
    switch (item.kind) {
    case MenuItem::Kind::criterion:
        // The comparison must come before the assignment below, which would make the two equal.
        // With name descending, choosing name again stays descending, while choosing extension
        // takes that criterion's default direction.
        if (item.criterion != preference.criterion) preference.direction = model::defaultDirection(item.criterion);
        preference.criterion = item.criterion;
        break;
    case MenuItem::Kind::direction: preference.direction = item.direction; break;
    // Toggles the stored flag rather than reading the item's check mark, so a menu built earlier
    // still flips the present value.
    case MenuItem::Kind::pinFoldersToTop: preference.pinFoldersToTop = !preference.pinFoldersToTop; break;
    case MenuItem::Kind::separator: break;
    }
    // Returns a copy; a separator leaves the order as it was.
    return preference;
}

} // namespace penvarro::sidebar
