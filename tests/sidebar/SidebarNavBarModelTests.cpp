/*
 * Pins down the navigation bar's rules with plain coordinates and values. A click is resolved from
 * a point and the two button rectangles alone, with no bar object. The sort menu follows
 * `currentSortPreference`, and `choose` both returns the new preference and stores it. The choices
 * in the last test therefore build on one another and must stay in order.
 */
#include "sidebar/SidebarNavBarModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sidebarNavBarModelTests {

using namespace penvarro;
using model::SortCriterion;
using model::SortDirection;
using model::SortPreference;
using sidebar::SidebarNavBarModel;
using Target = SidebarNavBarModel::ClickTarget;
using Kind = SidebarNavBarModel::MenuItem::Kind;

TEST(SidebarNavBarModelTest, ClicksOutsideTheTwoButtonsGoBack) {
    // A 260 × 28 bar: chevron at 14, "Back" after it, the buttons at the right end.
    const SidebarNavBarModel::Rect sort{196, 4, 20, 20};
    // The buttons span x 196 to 216 and 220 to 240, both y 4 to 24. The point (205, 26) is within
    // the sort button's width but below it, so it goes back.
    const SidebarNavBarModel::Rect newFolder{220, 4, 20, 20};
    struct Case {
        const char* what;
        double x, y;
        Target target;
    };
    const std::vector<Case> cases = {
        {"the chevron", 19, 14, Target::back},
        {"the title", 40, 14, Target::back},
        {"the empty middle", 120, 14, Target::back},
        {"right of the buttons", 250, 14, Target::back},
        {"the sort button", 205, 10, Target::sortButton},
        {"the new-folder button", 229, 20, Target::newFolderButton},
        {"just under the buttons", 205, 26, Target::back},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SidebarNavBarModel::clickTarget(c.x, c.y, sort, newFolder), c.target);
    }
}

TEST(SidebarNavBarModelTest, TheSortMenuNamesDirectionsInTheWordsOfTheCriterion) {
    SidebarNavBarModel bar;
    bar.currentSortPreference = SortPreference{SortCriterion::dateModified, SortDirection::descending, false};
    std::vector<std::string> titles;
    std::vector<std::string> checked;
    for (const auto& item : bar.sortMenu()) {
        titles.push_back(item.kind == Kind::separator ? "-" : item.title);
        // Criterion and direction are checked independently, so two items carry a mark. The pin
        // item has none because the preference's third field is false.
        if (item.checked) checked.push_back(item.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Date Modified", "Date Created", "Extension", "-",
                                                "Oldest on Top", "Newest on Top", "-", "Pin Folders to Top"}));
    EXPECT_EQ(checked, (std::vector<std::string>{"Date Modified", "Newest on Top"}));
    for (auto criterion : {SortCriterion::name, SortCriterion::extension})
        EXPECT_EQ(SidebarNavBarModel::directionTitles(criterion),
                  std::make_pair(std::string("A to Z"), std::string("Z to A")));
    EXPECT_EQ(SidebarNavBarModel::directionTitles(SortCriterion::dateCreated),
              std::make_pair(std::string("Oldest on Top"), std::string("Newest on Top")));
}

TEST(SidebarNavBarModelTest, ANewCriterionTakesItsOwnDirectionTheSameOneKeepsIt) {
    SidebarNavBarModel bar;
    // Looks in a newly requested menu each time, because the titles change with the stored
    // preference: "Oldest on Top" is there only while a date is the criterion. The kind is
    // compared as well as the title.
    auto itemFor = [&](Kind kind, const std::string& title) {
        for (const auto& item : bar.sortMenu())
            if (item.kind == kind && item.title == title) return item;
        ADD_FAILURE() << title;
        return SidebarNavBarModel::MenuItem{};
    };
    // A date newly chosen starts descending, newest on top. The true at the end is the model's
    // default for pinned folders, which no step has touched yet.
    EXPECT_EQ(bar.choose(itemFor(Kind::criterion, "Date Created")),
              (SortPreference{SortCriterion::dateCreated, SortDirection::descending, true}));
    EXPECT_EQ(bar.choose(itemFor(Kind::direction, "Oldest on Top")),
              (SortPreference{SortCriterion::dateCreated, SortDirection::ascending, true}));
    // The current criterion again keeps the chosen direction.
    EXPECT_EQ(bar.choose(itemFor(Kind::criterion, "Date Created")),
              (SortPreference{SortCriterion::dateCreated, SortDirection::ascending, true}));
    EXPECT_EQ(bar.choose(itemFor(Kind::criterion, "Extension")),
              (SortPreference{SortCriterion::extension, SortDirection::ascending, true}));
    // This item is a switch: it turns true into false and leaves criterion and direction alone.
    EXPECT_EQ(bar.choose(itemFor(Kind::pinFoldersToTop, "Pin Folders to Top")),
              (SortPreference{SortCriterion::extension, SortDirection::ascending, false}));
    // The preference returned last is also the one the model keeps.
    EXPECT_EQ(bar.currentSortPreference, (SortPreference{SortCriterion::extension, SortDirection::ascending, false}));
}

} // namespace sidebarNavBarModelTests
