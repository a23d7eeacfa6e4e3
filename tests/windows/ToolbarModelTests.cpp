/*
 * Tests the toolbar's row of items: which identifiers it accepts, how run-time items come and go,
 * and what is saved. A ToolbarModel built with nullptr works without a store, while one built on
 * the fixture's Defaults reads its row from there and writes changes back. The sync methods fit
 * the row to the current document or update state and can be repeated without further change.
 * ToolbarCustomization takes its list from a model, edits it under the rules for immovable items
 * and hands it back through apply.
 */
#include "windows/ToolbarModel.h"
#include "windows/ToolbarCustomization.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include <nlohmann/json.hpp>

namespace toolbarModelTests {

using namespace penvarro::windows;
using penvarro::platform::Defaults;

namespace {

namespace t = toolbar;

// Copies the views into owned strings so that the lists compare directly with itemIdentifiers().
std::vector<std::string> ids(std::initializer_list<std::string_view> list) {
    return {list.begin(), list.end()};
}

// Whether the first item with `identifier` is hidden in place.
bool isHidden(const ToolbarModel& model, std::string_view identifier) {
    // An absent item also gives false, so a false result does not show that the item is in the
    // row.
    for (const auto& item : model.items()) {
        if (item.identifier == identifier) return item.isHidden;
    }
    return false;
}

std::vector<std::string> defaults() {
    return {ToolbarModel::defaultItemIdentifiers().begin(), ToolbarModel::defaultItemIdentifiers().end()};
}

class ToolbarModelTests : public testing::Test {
protected:
    // Must stay ahead of store_: members are built in order of declaration, and the store's path
    // comes from this directory.
    penvarro::test::TempDir dir_;
    Defaults store_{dir_ / "defaults.json"};
};

} // namespace

TEST_F(ToolbarModelTests, TheThreeLists) {
    EXPECT_EQ(ToolbarModel::immovableItemIdentifiers().size(), 3u);
    EXPECT_TRUE(ToolbarModel::isImmovable(t::toggleSidebar));
    EXPECT_TRUE(ToolbarModel::isImmovable(t::sidebarTrackingSeparator));
    EXPECT_TRUE(ToolbarModel::isImmovable(t::moreMenu));
    EXPECT_EQ(defaults(),
              ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::flexibleSpace, t::htmlDisplayMode, t::space,
                   t::navigateBack, t::navigateForward, t::toggleDiff, t::readingMode, t::newDocument, t::moreMenu}));
    const auto& allowed = ToolbarModel::allowedItemIdentifiers();
    // The eleven identifiers of the default row and the three extras checked below add up to 14.
    EXPECT_EQ(allowed.size(), 14u);
    for (auto runTime : {t::pdfDarkMode, t::updateIndicator}) {
        EXPECT_EQ(std::find(allowed.begin(), allowed.end(), runTime), allowed.end()) << runTime;
        EXPECT_TRUE(ToolbarModel::isRunTimeOnly(runTime));
    }
    // Extras may be placed by the user but are not in the row a new model starts with.
    for (auto extra : {t::fullWidth, t::insertImage, t::share}) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), extra), allowed.end()) << extra;
        EXPECT_FALSE(ToolbarModel(nullptr).contains(extra)) << extra;
    }
}

// One case of the run-time syncs: a starting row, the sync, the row that results.
struct SyncCase {
    // Used in the failure messages, since the suite has no name generator and its tests are
    // numbered.
    const char* name;
    std::vector<std::string> start;
    std::function<void(ToolbarModel&)> sync;
    std::vector<std::string> expected;
};

class ToolbarSyncTests : public testing::TestWithParam<SyncCase> {};

TEST_P(ToolbarSyncTests, PlacesRunTimeItems) {
    const auto& c = GetParam();
    ToolbarModel model(nullptr);
    // Replaces the default row, so each case starts from exactly the row it lists. The starting
    // rows contain the three immovable items, which would otherwise be added.
    model.setItemIdentifiers(c.start);
    c.sync(model);
    EXPECT_EQ(model.itemIdentifiers(), c.expected) << c.name;
    // Running the same sync again changes nothing.
    c.sync(model);
    EXPECT_EQ(model.itemIdentifiers(), c.expected) << c.name << " (second run)";
}

namespace {
// The default row without the HTML item and the space that follows it. Those two are inserted and
// removed together.
const auto withoutGroup = ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::flexibleSpace, t::navigateBack,
                               t::navigateForward, t::toggleDiff, t::readingMode, t::newDocument, t::moreMenu});
// Has no Back item, the anchor before which the HTML and PDF items are inserted.
const auto withoutBack = ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::navigateForward, t::moreMenu});
// These helpers bind the flag now and take the model later, so a table row can hold a sync as a
// value.
auto html(bool on) {
    return [on](ToolbarModel& m) { m.syncHTMLDisplayModeItems(on); };
}
auto pdf(bool on) {
    return [on](ToolbarModel& m) { m.syncPDFDarkModeItem(on); };
}
auto update(bool on) {
    return [on](ToolbarModel& m) { m.syncUpdateIndicatorItem(on); };
}
} // namespace

// HTML and PDF items go directly before Back, each followed by a space. Without Back they go to
// the very end, even after the More menu. When the HTML item is present but its space is missing,
// the sync adds just the space; turning it off then removes just the item and leaves Back, its
// neighbour, alone. The update indicator takes no space and follows the sidebar toggle.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolbarSyncTests,
    testing::Values(
        SyncCase{"HTMLInDefaultRowChangesNothing", defaults(), html(true), defaults()},
        SyncCase{"NotHTMLRemovesGroupAndSpace", defaults(), html(false), withoutGroup},
        SyncCase{
            "HTMLInsertsBeforeBackWithSpace", withoutGroup, html(true),
            ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::flexibleSpace, t::htmlDisplayMode, t::space,
                 t::navigateBack, t::navigateForward, t::toggleDiff, t::readingMode, t::newDocument, t::moreMenu})},
        SyncCase{"HTMLWithoutBackGoesToTheEnd", withoutBack, html(true),
                 ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::navigateForward, t::moreMenu,
                      t::htmlDisplayMode, t::space})},
        SyncCase{"MissingSpaceReinserted",
                 ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::htmlDisplayMode, t::navigateBack, t::moreMenu}),
                 html(true),
                 ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::htmlDisplayMode, t::space, t::navigateBack,
                      t::moreMenu})},
        SyncCase{"NotHTMLWithoutSpaceRemovesOnlyTheGroup",
                 ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::htmlDisplayMode, t::navigateBack, t::moreMenu}),
                 html(false), ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::navigateBack, t::moreMenu})},
        SyncCase{
            "PDFInsertedBeforeBack", withoutGroup, pdf(true),
            ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::flexibleSpace, t::pdfDarkMode, t::space,
                 t::navigateBack, t::navigateForward, t::toggleDiff, t::readingMode, t::newDocument, t::moreMenu})},
        SyncCase{"PDFWithoutBackGoesToTheEnd", withoutBack, pdf(true),
                 ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::navigateForward, t::moreMenu, t::pdfDarkMode,
                      t::space})},
        SyncCase{"NoPDFChangesNothing", withoutGroup, pdf(false), withoutGroup},
        SyncCase{
            "UpdateAfterTheSidebarToggle", withoutBack, update(true),
            ids({t::toggleSidebar, t::updateIndicator, t::sidebarTrackingSeparator, t::navigateForward, t::moreMenu})},
        SyncCase{"NoUpdateChangesNothing", withoutBack, update(false), withoutBack}));

TEST_F(ToolbarModelTests, UpdateIndicatorGoesFirstWithoutTheSidebarToggle) {
    ToolbarModel model(nullptr);
    // Removed by position because setItemIdentifiers would put this immovable item back.
    model.removeItem(*model.indexOf(t::toggleSidebar));
    model.syncUpdateIndicatorItem(true);
    EXPECT_EQ(model.indexOf(t::updateIndicator), 0u);
    // A second version keeps the one item; no version removes it.
    model.syncUpdateIndicatorItem(true);
    auto row = model.itemIdentifiers();
    EXPECT_EQ(std::count(row.begin(), row.end(), t::updateIndicator), 1);
    model.syncUpdateIndicatorItem(false);
    EXPECT_FALSE(model.contains(t::updateIndicator));
}

TEST_F(ToolbarModelTests, AllSyncsTwiceChangeNothingTheSecondTime) {
    // Covers all eight combinations of the three flags. The update indicator is on in each of
    // them, so its position is tested next to every mix of the other items.
    for (bool isHTML : {false, true}) {
        for (bool dark : {false, true}) {
            for (bool git : {false, true}) {
                ToolbarModel model(nullptr);
                auto runAll = [&] {
                    model.syncHTMLDisplayModeItems(isHTML);
                    model.syncPDFDarkModeItem(dark);
                    model.syncDiffItemVisibility(git);
                    model.syncUpdateIndicatorItem(true);
                };
                runAll();
                auto first = model.items();
                int changes = 0;
                // Attached after the first run, so that only the second is counted. Comparing the
                // rows alone would miss an item that is removed and put back, which would make a
                // toolbar view flicker.
                model.onItemInserted = [&](std::size_t) { ++changes; };
                model.onItemRemoved = [&](std::size_t) { ++changes; };
                model.onItemHiddenChanged = [&](std::size_t) { ++changes; };
                runAll();
                EXPECT_EQ(changes, 0) << isHTML << dark << git;
                EXPECT_EQ(model.items(), first);
            }
        }
    }
}

TEST_F(ToolbarModelTests, DiffItemHiddenInPlaceWithoutGitState) {
    ToolbarModel model(nullptr);
    auto before = model.itemIdentifiers();
    // Hiding sets a flag on the item and keeps its place, so the identifiers and their order stay
    // the same. That is what separates this sync from the others, which insert and remove.
    model.syncDiffItemVisibility(false);
    EXPECT_TRUE(isHidden(model, t::toggleDiff));
    EXPECT_EQ(model.itemIdentifiers(), before);
    model.syncDiffItemVisibility(true);
    EXPECT_FALSE(isHidden(model, t::toggleDiff));
}

TEST_F(ToolbarModelTests, HidingByPositionReachesEachRepeatedSpace) {
    ToolbarModel model(nullptr);
    model.syncPDFDarkModeItem(true); // a second space, after the group
    // Spaces share one identifier, so a lookup by identifier would reach just the first. In the
    // default row the first space is at 4; the PDF item goes in at 5 and its own space at 6, ahead
    // of Back.
    std::vector<std::size_t> spaces;
    for (std::size_t i = 0; i < model.count(); ++i) {
        if (model.items()[i].identifier == t::space) spaces.push_back(i);
    }
    ASSERT_EQ(spaces.size(), 2u);
    std::vector<std::size_t> told;
    model.onItemHiddenChanged = [&](std::size_t i) { told.push_back(i); };
    for (auto i : spaces) model.setItemHiddenAt(i, true);
    model.setItemHiddenAt(spaces.back(), true); // unchanged: not told again
    model.setItemHiddenAt(model.count(), true); // past the end: nothing
    // Two reports for four calls: the repeated one and the one past the end are silent.
    EXPECT_EQ(told, spaces);
    EXPECT_TRUE(model.items()[spaces.front()].isHidden);
    EXPECT_TRUE(model.items()[spaces.back()].isHidden);
    EXPECT_EQ(model.itemIdentifiers().size(), model.count());
}

TEST_F(ToolbarModelTests, SavedConfigurationRoundTrip) {
    {
        ToolbarModel model(&store_);
        // Inserting at the More menu's index puts the new item just before it and keeps the menu
        // last.
        model.insertItem(t::fullWidth, *model.indexOf(t::moreMenu));
        model.removeItem(*model.indexOf(t::newDocument));
    }
    auto saved = store_.stringArrayForKey(ToolbarModel::configurationKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::count(saved->begin(), saved->end(), t::fullWidth), 1);
    EXPECT_EQ(std::count(saved->begin(), saved->end(), t::newDocument), 0);
    // Both models use the same Defaults object, so this covers the saved key and not a reread of
    // the file.
    ToolbarModel reopened(&store_);
    EXPECT_EQ(reopened.itemIdentifiers(), *saved);
}

TEST_F(ToolbarModelTests, PDFItemNeverWrittenToTheSavedConfiguration) {
    ToolbarModel model(&store_);
    // Gives the store a value to compare with: a model that has changed nothing may have no saved
    // list.
    model.syncHTMLDisplayModeItems(false); // written: autosave is on
    auto afterHTML = store_.stringArrayForKey(ToolbarModel::configurationKey);
    ASSERT_TRUE(afterHTML);
    model.syncPDFDarkModeItem(true);
    EXPECT_TRUE(model.contains(t::pdfDarkMode));
    EXPECT_EQ(store_.stringArrayForKey(ToolbarModel::configurationKey), afterHTML);
    // A later saved change still leaves the PDF item and its space out.
    model.syncUpdateIndicatorItem(true);
    model.insertItem(t::insertImage, 0);
    auto saved = *store_.stringArrayForKey(ToolbarModel::configurationKey);
    // The row now holds the PDF item, its space and the update indicator, and all three must be
    // missing from the saved list. What remains is the earlier list with the image item in front.
    auto expected = *afterHTML;
    expected.insert(expected.begin(), std::string(t::insertImage));
    EXPECT_EQ(saved, expected);
}

// A stored value of any JSON type and the row that a new model must make of it.
struct BadInputCase {
    const char* name;
    nlohmann::json stored;
    std::vector<std::string> expected;
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class ToolbarBadInputTests : public ToolbarModelTests, public testing::WithParamInterface<BadInputCase> {};

TEST_P(ToolbarBadInputTests, ReadsCleanly) {
    const auto& c = GetParam();
    // Must be set before the model is built, since the constructor reads the saved row.
    store_.set(ToolbarModel::configurationKey, c.stored);
    ToolbarModel model(&store_);
    EXPECT_EQ(model.itemIdentifiers(), c.expected) << c.name;
    // Reading never rewrites what is stored.
    EXPECT_EQ(store_.objectForKey(ToolbarModel::configurationKey), c.stored) << c.name;
}

// A value that is not a list of texts is rejected whole: the 7 in MixedTexts costs the valid Back
// item too and gives the default row. A list of texts is repaired instead. Unknown and run-time
// identifiers are dropped, missing immovable items return at their ends of the row, and repeats
// are removed except for spaces, so Back, space, Back, space becomes Back, space, space.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolbarBadInputTests,
    testing::Values(BadInputCase{"NotAList", nlohmann::json("com.penvarro.ToolbarItem.navigateBack"), defaults()},
                    BadInputCase{"NotTexts", nlohmann::json::array({1, 2, 3}), defaults()},
                    BadInputCase{"MixedTexts", nlohmann::json::array({std::string(t::navigateBack), 7}), defaults()},
                    BadInputCase{"UnknownAndRunTimeDropped",
                                 nlohmann::json::array({std::string(t::toggleSidebar),
                                                        std::string(t::sidebarTrackingSeparator), "com.example.unknown",
                                                        std::string(t::pdfDarkMode), std::string(t::updateIndicator),
                                                        std::string(t::navigateBack), std::string(t::moreMenu)}),
                                 ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::navigateBack, t::moreMenu})},
                    BadInputCase{"ImmovablePutBack", nlohmann::json::array({std::string(t::navigateBack)}),
                                 ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::navigateBack, t::moreMenu})},
                    BadInputCase{"RepeatsDroppedSpacesKept",
                                 nlohmann::json::array({std::string(t::navigateBack), std::string(t::space),
                                                        std::string(t::navigateBack), std::string(t::space)}),
                                 ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::navigateBack, t::space,
                                      t::space, t::moreMenu})}));

TEST_F(ToolbarModelTests, CustomizedListKeepsImmovableItems) {
    ToolbarModel model(&store_);
    std::vector<std::size_t> inserted, removed;
    model.onItemInserted = [&](std::size_t i) { inserted.push_back(i); };
    model.onItemRemoved = [&](std::size_t i) { removed.push_back(i); };
    // The request leaves out the immovable items and names a run-time one. The first are added,
    // the second is dropped, and one requested item becomes a row of four.
    model.setItemIdentifiers(ids({t::readingMode, t::pdfDarkMode}));
    EXPECT_EQ(model.itemIdentifiers(),
              ids({t::toggleSidebar, t::sidebarTrackingSeparator, t::readingMode, t::moreMenu}));
    // The row is rebuilt, not compared: all eleven old items are reported as removed and four as
    // inserted, although some, such as the reading mode item, are in both rows.
    EXPECT_EQ(removed.size(), defaults().size());
    EXPECT_EQ(inserted.size(), 4u);
    EXPECT_EQ(*store_.stringArrayForKey(ToolbarModel::configurationKey), model.itemIdentifiers());
}

TEST_F(ToolbarModelTests, CustomizationArrangesAllowedItemsAndKeepsImmovableOnes) {
    ToolbarModel model(&store_);
    model.syncPDFDarkModeItem(true);
    model.syncUpdateIndicatorItem(true);
    // Both run-time items are in the model at this point, so their absence from the session shows
    // that it filters them out.
    ToolbarCustomization session(model);
    // Run-time items never appear; share is not offered here.
    for (auto runTime : {t::pdfDarkMode, t::updateIndicator}) {
        EXPECT_EQ(std::count(session.items().begin(), session.items().end(), runTime), 0) << runTime;
    }
    auto addable = session.addableItems();
    EXPECT_EQ(std::count(addable.begin(), addable.end(), t::share), 0);
    EXPECT_EQ(std::count(addable.begin(), addable.end(), t::fullWidth), 1);
    // An ordinary item can be placed once and is offered again only when it is not in the row. A
    // space can be repeated, so it stays on offer.
    EXPECT_EQ(std::count(addable.begin(), addable.end(), t::readingMode), 0); // already placed
    EXPECT_EQ(std::count(addable.begin(), addable.end(), t::space), 1);       // always
    // Immovable items can be neither removed nor moved, nor passed over.
    EXPECT_FALSE(session.canRemove(0));
    EXPECT_FALSE(session.canMove(0, 1));
    // Index 2 is the flexible space, which is movable itself, but a step left would take it past
    // the immovable separator at 1.
    EXPECT_FALSE(session.canMove(2, -1));
    session.add(std::string(t::fullWidth));
    // A new item lands before the More menu, which stays last; hence size minus 2.
    EXPECT_EQ(session.items()[session.items().size() - 2], t::fullWidth);
    session.move(session.items().size() - 2, -1);
    // Takes out the flexible space. The move above happened near the other end, so index 2 still
    // means the same item.
    session.remove(2);
    // Hands the arrangement to the model, which saves it; the checks below read the store and not
    // the session.
    session.apply(model);
    auto saved = *store_.stringArrayForKey(ToolbarModel::configurationKey);
    EXPECT_EQ(saved.front(), t::toggleSidebar);
    EXPECT_EQ(saved.back(), t::moreMenu);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), t::fullWidth), 1);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), t::flexibleSpace), 0);
    session.resetToDefault();
    EXPECT_EQ(session.items(), defaults());
}

} // namespace toolbarModelTests
