/*
 * Drives the sidebar's root list through its data source, over the real store, controller and file
 * service set up by the fixture in a temp folder. A recording outline takes the widget's place, so
 * the tests can count reloads, refreshes and toggles. Pins reach the data source only when a test
 * hands it the store's list with `updatePinnedLocations`, and tree changes are picked up in
 * `syncWithController`. Tree loads, bookmark refreshes and file moves finish later, so tests run
 * the main loop until the result shows before they check it.
 */
#include "sidebar/SidebarRootDataSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "SidebarRootSupport.h"
#include "filetree/SidebarSectionItem.h"
#include "model/SidebarPersistence.h"

namespace sidebarRootDataSourceTests {

using namespace penvarro;
using model::FileNode;
using model::PinnedLocation;
using model::SidebarOutlineItemID;
using platform::FileURL;
using sidebar::SidebarRootDataSource;
using sidebar::SidebarRootItem;
using RowAction = SidebarRootDataSource::RowAction;
namespace fs = std::filesystem;

namespace {

// Stands in for the widget: remembers which folders are open and how often rows were rebuilt.
class RecordingOutline : public sidebar::SidebarRootOutlinePort {
public:
    void reloadRows() override { ++reloads; }
    void reloadBrowseSection() override { ++browseReloads; }
    void refreshVisibleRows() override { ++refreshes; }
    // Open state is kept by path and not by node, so a new node for the same folder finds the
    // state of the old one.
    bool isExpanded(const FileNode::Ptr& node) override { return open.count(node->url().path()) > 0; }
    void setExpanded(const FileNode::Ptr& node, bool expanded) override {
        // Counts calls, also those that leave the state as it was, so a needless toggle by the
        // data source would show up in the number.
        ++toggles;
        if (expanded)
            open.insert(node->url().path());
        else
            open.erase(node->url().path());
    }
    bool selectRow(const SidebarOutlineItemID& id) override {
        // Reports success for whatever id it is given, as if the row existed; tests check the
        // recorded ids instead.
        selected.push_back(id);
        return true;
    }
    int reloads = 0, browseReloads = 0, refreshes = 0, toggles = 0;
    std::unordered_set<std::string> open;
    std::vector<SidebarOutlineItemID> selected;
};

// Joins the test framework's base with the shared fixture. Base classes are built before members,
// so `source` already exists, without an outline, when `outline` is made; `SetUp` then connects
// the two before the test body runs.
class SidebarRootDataSourceTest : public ::testing::Test, public test::SidebarRootFixture {
protected:
    void SetUp() override { source->setOutline(outline); }

    // Asks the data source for each row's title, so the tests compare the text shown and not the
    // items behind it.
    std::vector<std::string> titles(const std::vector<SidebarRootItem>& items) const {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(source->configuration(item).title);
        return out;
    }

    std::shared_ptr<RecordingOutline> outline = std::make_shared<RecordingOutline>();
};

} // namespace

// Follows one sidebar through three states: no root, a root with no selected pin, and the same
// root with a pin selected. The pinned section is there in all three and comes first, which the
// indexes 0 and 1 below rely on.
TEST_F(SidebarRootDataSourceTest, CurrentLocationShowsOnlyWithARootAndNoSelectedPin) {
    pin({"Pinned"});
    source->updatePinnedLocations(store->pinnedLocations());
    EXPECT_EQ(titles(source->sectionItems()), std::vector<std::string>{"Pinned Locations"});

    dir.write("Browsed/note.md", "x");
    ASSERT_TRUE(root("Browsed"));
    EXPECT_EQ(titles(source->sectionItems()), (std::vector<std::string>{"Pinned Locations", "Current Location"}));
    EXPECT_EQ(titles(source->children(source->sectionItems()[0])), std::vector<std::string>{"Pinned"});
    EXPECT_EQ(titles(source->children(source->sectionItems()[1])), std::vector<std::string>{"note.md"});

    // The tree root stays set, so it is the selected pin alone that makes the second section go
    // away.
    controller->setSelectedPin(store->pinnedLocations().front());
    EXPECT_EQ(titles(source->sectionItems()), std::vector<std::string>{"Pinned Locations"});
}

// "Browsed" holds a folder and a file, so it is not part of a chain itself. Its folder "a" leads
// through b to c, where the file deep.md ends the chain.
TEST_F(SidebarRootDataSourceTest, AChainOfSoleFoldersIsOneRowWithTheLastFoldersChildren) {
    dir.write("Browsed/a/b/c/deep.md", "x");
    dir.write("Browsed/top.md", "x");
    ASSERT_TRUE(root("Browsed"));
    auto rows = source->children(SidebarRootItem{source->browseSection()});
    ASSERT_EQ(rows.size(), 2u);
    // Opening the row reads down the chain, one folder at a time.
    auto chain = *rows[0].node();
    // After each opening, the wait walks from "a" to the deepest folder known so far and ends once
    // that folder has been read too. Without the wait the rows below could be asked for while part
    // of the chain is still unread.
    for (int level = 0; level < 3; ++level) {
        source->itemExpansionChanged(rows[0], true);
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            auto tail = chain;
            while (auto next = FileNode::singleChildDirectory(*tail)) tail = next;
            return tail->children.has_value();
        }));
    }
    // Fetched again because the first list was taken before the chain was read; the title "a/b/c"
    // needs all three folders.
    rows = source->children(SidebarRootItem{source->browseSection()});
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"a/b/c", "top.md"}));
    EXPECT_TRUE(SidebarRootDataSource::isExpandable(rows[0]));
    EXPECT_FALSE(SidebarRootDataSource::isExpandable(rows[1]));
    EXPECT_EQ(titles(source->children(rows[0])), std::vector<std::string>{"deep.md"});
    // Asked of the first folder in the chain, the drop goes to the last one, the folder whose
    // children the row shows.
    EXPECT_EQ(SidebarRootDataSource::dropFolder(*chain), FileURL(dir / "Browsed/a/b/c", true));
}

// The restart is played by a second data source on the same defaults, so whatever it knows of the
// first one's sections must have been stored there.
TEST_F(SidebarRootDataSourceTest, ACollapsedSectionStaysCollapsedAfterARestartAnUntouchedOneOpens) {
    EXPECT_TRUE(source->pinnedLocationsSection()->isExpanded);
    EXPECT_TRUE(source->browseSection()->isExpanded);
    source->itemExpansionChanged(SidebarRootItem{source->pinnedLocationsSection()}, false);
    EXPECT_FALSE(source->pinnedLocationsSection()->isExpanded);

    auto restarted = SidebarRootDataSource::create(store, controller, service, defaults);
    EXPECT_FALSE(restarted->pinnedLocationsSection()->isExpanded);
    EXPECT_TRUE(restarted->browseSection()->isExpanded);
    // The collapsed section has a stored false, while the untouched one has no entry at all. Being
    // open is thus the default for a missing entry and not something written at the start.
    EXPECT_EQ(defaults.boolForKey("sidebar.section.pinnedLocations.expanded"), false);
    EXPECT_FALSE(defaults.objectForKey("sidebar.section.currentLocation.expanded").has_value());
}

// Checks the rules first as a table, where `rowAction` names the action for a row and a click,
// then by letting the data source perform clicks and watching the callbacks and the outline. The
// nodes are made by hand and their files are not on disk.
TEST_F(SidebarRootDataSourceTest, ClickRules) {
    pin({"P"});
    const SidebarRootItem pinRow{store->pinnedLocations().front()};
    const SidebarRootItem file{FileNode::make(FileURL(dir / "a.md"), false, false, model::FileOpenability::textEditor)};
    const SidebarRootItem package{
        FileNode::make(FileURL(dir / "App.app", true), true, true, model::FileOpenability::external)};
    const SidebarRootItem folderRow{
        FileNode::make(FileURL(dir / "sub", true), true, false, model::FileOpenability::textEditor)};
    const SidebarRootItem header{source->pinnedLocationsSection()};
    struct Case {
        const char* what;
        SidebarRootItem item;
        SidebarRootDataSource::Click click;
        RowAction action;
    };
    // The three flags of a click are, in order, Ctrl, Shift and a hit on the expander; {} is a
    // plain click. A package is a folder on disk but opens like a file instead of toggling.
    const std::vector<Case> cases = {
        {"pin", pinRow, {}, RowAction::selectPin},
        {"Ctrl-click on a pin", pinRow, {true, false, false}, RowAction::none},
        {"Shift-click on a pin", pinRow, {false, true, false}, RowAction::none},
        {"file", file, {}, RowAction::openFile},
        {"package", package, {}, RowAction::openFile},
        {"Ctrl-click on a file", file, {true, false, false}, RowAction::none},
        {"folder", folderRow, {}, RowAction::toggleFolder},
        {"folder's expander", folderRow, {false, false, true}, RowAction::none},
        {"section header", header, {}, RowAction::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SidebarRootDataSource::rowAction(c.item, c.click), c.action);
    }

    std::vector<std::string> selectedPins, opened;
    source->onSelectPin = [&](const PinnedLocation& pin) { selectedPins.push_back(pin.name); };
    source->onOpenFile = [&](const FileURL& url) { opened.push_back(url.lastPathComponent()); };
    // The Ctrl-click comes first and must leave no trace: `selectedPins` ends up with a single
    // "P", from the plain click after it.
    source->performRowAction(pinRow, {true, false, false});
    source->performRowAction(pinRow, {});
    source->performRowAction(package, {});
    // The expander has opened the folder; the click does nothing more. Then a click on the
    // title closes it again.
    outline->setExpanded(*folderRow.node(), true);
    source->performRowAction(folderRow, {false, false, true});
    EXPECT_TRUE(outline->isExpanded(*folderRow.node()));
    source->performRowAction(folderRow, {});
    EXPECT_FALSE(outline->isExpanded(*folderRow.node()));
    // One toggle is the test's own call that stands for the expander, the other is the click on
    // the title. A third would mean that the expander click had toggled the folder back.
    EXPECT_EQ(outline->toggles, 2);
    // Return: the click without modifiers.
    source->activate(file);
    EXPECT_EQ(selectedPins, std::vector<std::string>{"P"});
    EXPECT_EQ(opened, (std::vector<std::string>{"App.app", "a.md"}));

    std::vector<std::string> launched;
    source->openWithDefaultApp = [&](const FileURL& url) { launched.push_back(url.lastPathComponent()); };
    // Only the package is marked `external`; the text file is ignored here, so `launched` holds
    // one name after two calls.
    source->openExternalFile(file);
    source->openExternalFile(package);
    EXPECT_EQ(launched, std::vector<std::string>{"App.app"});
}

// The return value tells whether the list differs from the one before, the counter how often rows
// were loaded. They part ways on the first call, which returns false and still counts 1. After
// that the new pins make 2, the same pins again leave 2, a changed name makes 3 and a swapped
// order 4.
TEST_F(SidebarRootDataSourceTest, PinListsReloadOnlyWhenSomethingShownDiffers) {
    pin({"One", "Two"});
    auto pins = store->pinnedLocations();
    // The first list always loads the rows, even when it equals the empty start.
    EXPECT_FALSE(source->updatePinnedLocations({}));
    EXPECT_EQ(source->reloadCount(), 1u);
    EXPECT_TRUE(source->updatePinnedLocations(pins));
    EXPECT_FALSE(source->updatePinnedLocations(pins));
    EXPECT_EQ(source->reloadCount(), 2u);
    auto renamed = pins;
    renamed[1].name = "Two (renamed)";
    EXPECT_TRUE(source->updatePinnedLocations(renamed));
    EXPECT_EQ(source->pinConfiguration(source->pinnedLocations()[1]).title, "Two (renamed)");
    std::swap(renamed[0], renamed[1]);
    EXPECT_TRUE(source->updatePinnedLocations(renamed));
    EXPECT_EQ(source->reloadCount(), 4u);
    // Each counted reload has reached the outline, and it was the full one, not the reload of the
    // browse section.
    EXPECT_EQ(outline->reloads, 4);
}

// Takes a pin through a rename of its folder on disk and then uses it in three ways: its title and
// URL, a click, and a drop. Each must go to the new path.
TEST_F(SidebarRootDataSourceTest, ARenamedPinnedFolderIsShownClickedAndDroppedOntoAtItsNewPath) {
    pin({"Notes"});
    dir.write("Notes/inside.md", "x");
    dir.write("elsewhere/moved.md", "m");
    source->updatePinnedLocations(store->pinnedLocations());
    fs::rename(dir / "Notes", dir / "Renamed");

    // The store learns of the new path here, not at the rename itself. The refresh runs in the
    // background, so the pins are read only after it has ended.
    store->refreshBookmarks(store->pinnedLocations());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store->isRefreshingBookmarks(); }));
    ASSERT_EQ(store->pinnedLocations().size(), 1u);
    EXPECT_TRUE(source->updatePinnedLocations(store->pinnedLocations()));
    const SidebarRootItem row{source->pinnedLocations().front()};
    EXPECT_EQ(source->configuration(row).title, "Renamed");
    EXPECT_EQ(source->configuration(row).url, FileURL(dir / "Renamed", true));

    // The click only reports the pin; this callback passes it on to the controller, which then
    // loads the tree.
    source->onSelectPin = [&](const PinnedLocation& pin) { controller->selectPin(pin); };
    source->performRowAction(row, {});
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return controller->fileTreeRoot() && controller->fileTreeRoot()->url() == FileURL(dir / "Renamed", true);
    }));

    sidebar::RootDragInfo drag;
    drag.urls = {FileURL(dir / "elsewhere/moved.md")};
    // A true result means that the drop was taken, not that the file has arrived, hence the wait
    // that follows.
    EXPECT_TRUE(source->acceptDrop(source->dropTargetOnto(row), drag));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return fs::exists(dir / "Renamed/moved.md"); }));
    // The file must be gone from its old place, which tells a move from a copy. The check after it
    // makes sure that the old folder was not created again by the drop.
    EXPECT_FALSE(fs::exists(dir / "elsewhere/moved.md"));
    EXPECT_FALSE(fs::exists(dir / "Notes"));
}

// Goes through the kinds of drop on the pinned section in turn. The steps build on each other: the
// dropped folder becomes the fourth pin, and the reordering counts on four.
TEST_F(SidebarRootDataSourceTest, DropsPinFoldersOpenFilesAndReorderPins) {
    pin({"A", "B", "C"});
    source->updatePinnedLocations(store->pinnedLocations());
    dir.write("loose/file.md", "x");
    folder("loose/Folder");
    std::vector<std::string> opened;
    source->onOpenFile = [&](const FileURL& url) { opened.push_back(url.lastPathComponent()); };

    const sidebar::RootDropTarget header = source->dropTargetOnto(SidebarRootItem{source->pinnedLocationsSection()});
    sidebar::RootDragInfo drag;
    // One drop with a folder, a file and a path that does not exist. The folder is pinned, the
    // file opened, the missing one skipped, and the drop still counts as accepted.
    drag.urls = {FileURL(dir / "loose/Folder"), FileURL(dir / "loose/file.md"), FileURL(dir / "loose/missing")};
    EXPECT_TRUE(source->acceptDrop(header, drag));
    ASSERT_EQ(store->pinnedLocations().size(), 4u);
    EXPECT_EQ(store->pinnedLocations().back().name, "Folder");
    EXPECT_EQ(opened, std::vector<std::string>{"file.md"});

    // Nothing that exists: nothing happens.
    drag.urls = {FileURL(dir / "loose/missing")};
    EXPECT_FALSE(source->acceptDrop(header, drag));

    // The first pin after the last.
    source->updatePinnedLocations(store->pinnedLocations());
    // The payload is the pin's place in the list as text, so the data source must have been given
    // the current list before it is asked.
    auto payload = source->pinRowPayload(store->pinnedLocations().front());
    ASSERT_EQ(payload, "0");
    sidebar::RootDragInfo pinDrag{true, payload, {}, filetree::DragOperationMask::copyAndMove(), {}};
    // A child index names the gap before a row, so with four pins 4 is the gap after the last.
    // Moving pin 0 there turns A, B, C, Folder into B, C, Folder, A.
    sidebar::RootDropTarget end{sidebar::RootDropTarget::Kind::pinnedLocationsSection, 4, std::nullopt};
    EXPECT_TRUE(source->acceptDrop(end, pinDrag));
    std::vector<std::string> names;
    for (const auto& pin : store->pinnedLocations()) names.push_back(pin.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "C", "Folder", "A"}));
    // Over the list, a dragged pin goes between pins; files go onto the row.
    source->updatePinnedLocations(store->pinnedLocations());
    const SidebarRootItem second{store->pinnedLocations()[1]};
    // For the row at index 1, false as the second argument gives the gap before it, 1, and true
    // the gap after it, 2. On the section header the result is 0, before the first pin. The last
    // argument tells whether a pin is being dragged.
    EXPECT_EQ(source->dropTargetAt(second, false, true).childIndex, 1);
    EXPECT_EQ(source->dropTargetAt(second, true, true).childIndex, 2);
    EXPECT_EQ(source->dropTargetAt(SidebarRootItem{source->pinnedLocationsSection()}, true, true).childIndex, 0);
    EXPECT_EQ(source->dropTargetAt(second, true, false).kind, sidebar::RootDropTarget::Kind::pinRow);
    EXPECT_EQ(source->dropTargetAt(std::nullopt, false, false).kind, sidebar::RootDropTarget::Kind::topLevel);
    // A payload naming no pin changes nothing.
    pinDrag.pinRowPayload = "7";
    // With four pins the places run from 0 to 3, so "7" matches none and the drop is refused.
    EXPECT_FALSE(source->acceptDrop(end, pinDrag));
}

// Tells two kinds of change apart: a new tree reloads the rows, while a change of content only
// refreshes the visible ones.
TEST_F(SidebarRootDataSourceTest, FollowsTheControllersCountersAndRemembersTheLastSelectedPin) {
    pin({"P"});
    source->updatePinnedLocations(store->pinnedLocations());
    const auto before = source->reloadCount();
    dir.write("Browsed/x.md", "x");
    ASSERT_TRUE(root("Browsed"));
    source->syncWithController();
    EXPECT_EQ(source->reloadCount(), before + 1);
    // A second sync with nothing new in between must do nothing, so it can be called freely after
    // any change.
    source->syncWithController();
    EXPECT_EQ(source->reloadCount(), before + 1);
    controller->tree().bumpContent();
    source->syncWithController();
    EXPECT_EQ(source->reloadCount(), before + 1);
    // Exactly one refresh, from the content change; neither of the syncs before it asked for one.
    EXPECT_EQ(outline->refreshes, 1);

    // The file is already in the loaded tree, so its row is selected within the call and no wait
    // is needed.
    EXPECT_TRUE(source->revealFile(FileURL(dir / "Browsed/x.md")));
    ASSERT_EQ(outline->selected.size(), 1u);
    EXPECT_EQ(outline->selected.front(), SidebarOutlineItemID::fileNode(FileURL(dir / "Browsed/x.md")));
}

} // namespace sidebarRootDataSourceTests
