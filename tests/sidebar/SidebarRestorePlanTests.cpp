/*
 * Works out restore plans from small file trees and checks which folder rows come out open, closed
 * or due to be read, which captured selections still have a row, and at which number. The trees
 * are built in memory with paths under "/t/", so the disk plays no part. A plan nests folders
 * inside folders; `flatten` turns it into lists of strings that one table of cases can compare.
 * The later tests look at the nested plan directly, for a folder marked to be read again, and at
 * the lookup of rows under a chain of sole folders.
 */
#include "sidebar/SidebarRestorePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sidebarRestorePlanTests {

using namespace penvarro;
using model::FileNode;
using model::SidebarOutlineItemID;
using platform::FileURL;
using sidebar::SidebarRestorePlan;

namespace {

// Both flags after the URL are false for a plain file; the folder helpers below set the first one.
FileNode::Ptr file(const std::string& path) {
    return FileNode::make(FileURL("/t/" + path), false, false, model::FileOpenability::textEditor);
}

// A folder read from disk with `children`, open or not.
FileNode::Ptr folder(const std::string& path, std::vector<FileNode::Ptr> children, bool open = false) {
    auto node = FileNode::make(FileURL("/t/" + path, true), true, false, model::FileOpenability::textEditor);
    // Assigning a list, even an empty one, is what makes the folder count as read. `unread` leaves
    // `children` unset, so `folder("x", {})` and `unread("x", false)` are different inputs.
    node->children = std::move(children);
    node->isExpanded = open;
    return node;
}

// A folder never read.
FileNode::Ptr unread(const std::string& path, bool open) {
    auto node = FileNode::make(FileURL("/t/" + path, true), true, false, model::FileOpenability::textEditor);
    node->isExpanded = open;
    return node;
}

// Built without the folder flag on the URL, also when it names a folder. The case selecting
// `id("new")` expects it to match a folder node made with the flag, so the match has to work on
// the path.
SidebarOutlineItemID id(const std::string& path) {
    return SidebarOutlineItemID::fileNode(FileURL("/t/" + path));
}

// A plan without its nesting. A folder's path goes into exactly one of `opened` and `closed`, and
// also into `loads` if it is to be read; `selected` holds "row path" strings.
struct Flat {
    std::vector<std::string> opened, closed, loads, selected;
};

// Walks depth first and notes a folder before its subfolders, so the expected lists must name
// parents first, as in {"a", "a/b"}.
void flatten(const std::vector<SidebarRestorePlan::Folder>& folders, Flat& flat) {
    for (const auto& folder : folders) {
        // Cuts off the three characters of "/t/", so "/t/a/b" becomes "a/b" as written in the
        // cases.
        const auto path = folder.node->url().path().substr(3);
        (folder.open ? flat.opened : flat.closed).push_back(path);
        if (folder.load) flat.loads.push_back(path);
        flatten(folder.folders, flat);
    }
}

Flat flatten(const SidebarRestorePlan& plan) {
    Flat flat;
    flatten(plan.folders, flat);
    for (const auto& selected : plan.selection) {
        // An id may hold something other than a file URL, such as a section. That would show as
        // "?" in the list and fail the comparison instead of going unnoticed.
        const auto* url = std::get_if<FileURL>(&selected.id.value());
        flat.selected.push_back(std::to_string(selected.row) + " " + (url ? url->path().substr(3) : "?"));
    }
    return flat;
}

using Strings = std::vector<std::string>;

} // namespace

// The tree as it stands after a reload that removed, added and renamed rows, against the
// open folders it carries and the selection captured before the reload.
TEST(SidebarRestorePlanTest, OpensTheOpenFoldersAndSelectsTheCapturedRowsThatStillExist) {
    struct Case {
        std::string what;
        std::vector<FileNode::Ptr> top;
        std::vector<SidebarOutlineItemID> selection;
        Strings opened, closed, loads, selected;
        unsigned rows;
    };
    // Row numbers start at 0 and count what is visible from top to bottom. In the second case
    // these are a, a/b, a/b/y.md, a/x.md and c.md, so y.md is row 2 and c.md row 4, and the plan
    // lists them in row order although c.md was captured first. For a chain of sole folders the
    // first folder's open flag decides: with "a" open, a, a/b and a/b/c together are row 0 and the
    // two files rows 1 and 2; with "a" closed, an open a/b inside it changes nothing.
    const std::vector<Case> cases = {
        {"open and closed folders, a file selected in an open one",
         {folder("a", {file("a/x.md"), folder("a/b", {file("a/b/y.md")})}, true), folder("c", {file("c/z.md")}),
          file("r.md")},
         {id("a/x.md")},
         {"a"},
         {"a/b", "c"},
         {},
         {"1 a/x.md"},
         5},
        {"rows are counted through nested open folders",
         {folder("a", {folder("a/b", {file("a/b/y.md")}, true), file("a/x.md")}, true), file("c.md")},
         {id("c.md"), id("a/b/y.md")},
         {"a", "a/b"},
         {},
         {},
         {"2 a/b/y.md", "4 c.md"},
         5},
        {"a removed row drops out of the selection, the others stay selected",
         {folder("a", {file("a/x.md"), file("a/new.md")}, true)},
         {id("a/x.md"), id("a/gone.md")},
         {"a"},
         {},
         {},
         {"1 a/x.md"},
         3},
        {"a renamed file: the old name selects nothing, the new row is not taken instead",
         {folder("a", {file("a/new.md")}, true)},
         {id("a/old.md")},
         {"a"},
         {},
         {},
         {},
         2},
        {"a vanished folder takes its open subfolder and its selected file with it",
         {folder("a", {file("a/x.md")})},
         {id("gone/sub/f.md")},
         {},
         {"a"},
         {},
         {},
         1},
        {"an open folder inside a closed one has no row: nothing below the closed one",
         {folder("a", {folder("a/b", {file("a/b/y.md")}, true)})},
         {id("a/b/y.md")},
         {},
         {"a"},
         {},
         {},
         1},
        {"an open folder whose parent is gone, moved up: opens where it is now",
         {folder("b", {file("b/y.md")}, true), file("z.md")},
         {id("a/b/y.md"), id("b/y.md")},
         {"b"},
         {},
         {},
         {"1 b/y.md"},
         3},
        {"a renamed folder still open: its rows follow it, its old path names nothing",
         {folder("new", {file("new/x.md")}, true)},
         {id("old"), id("new")},
         {"new"},
         {},
         {},
         {"0 new"},
         2},
        {"an open folder never read is read, with nothing below it meanwhile",
         {unread("a", true), unread("b", false), file("c.md")},
         {id("c.md")},
         {"a"},
         {"b"},
         {"a"},
         {"2 c.md"},
         3},
        {"a chain shares one row: a folder in its middle selects that row",
         {folder("a", {folder("a/b", {folder("a/b/c", {file("a/b/c/x.md"), file("a/b/c/y.md")})})}, true)},
         {id("a/b"), id("a/b/c/y.md")},
         {"a"},
         {},
         {},
         {"0 a", "2 a/b/c/y.md"},
         3},
        {"rows of pins and sections are not the tree's",
         {file("x.md")},
         {SidebarOutlineItemID::pinnedLocationsSection(), SidebarOutlineItemID::browseSection(), id("x.md")},
         {},
         {},
         {},
         {"0 x.md"},
         1},
        {"no tree", {}, {id("x.md")}, {}, {}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        // Puts the case's description into a failure message, since the checks below are shared by
        // the whole table.
        SCOPED_TRACE(c.what);
        const auto plan = SidebarRestorePlan::make(c.top, {c.selection.begin(), c.selection.end()});
        const auto flat = flatten(plan);
        EXPECT_EQ(flat.opened, c.opened);
        EXPECT_EQ(flat.closed, c.closed);
        EXPECT_EQ(flat.loads, c.loads);
        EXPECT_EQ(flat.selected, c.selected);
        // Counted separately from the selection, so a wrong count of visible rows shows even where
        // nothing is selected.
        EXPECT_EQ(plan.rowCount, c.rows);
    }
}

// A folder read before but marked to be read again shows what it had while it is read, with its
// open subfolders opened; the places of the folder rows are their places among their siblings.
TEST(SidebarRestorePlanTest, AStaleOpenFolderIsReadAgainAndKeepsShowingItsRows) {
    auto stale = folder("a", {file("a/x.md"), folder("a/b", {file("a/b/y.md")}, true)}, true);
    // The children stay in place while this flag is set, which sets the folder apart from one
    // never read: it has to be loaded and still has rows to show.
    stale->needsReload = true;
    const auto plan = SidebarRestorePlan::make({file("0.md"), stale}, {id("a/b/y.md")});
    ASSERT_EQ(plan.folders.size(), 1u);
    // Position counts files as well as folders: 0.md is 0 and "a" is 1. It is not the row number,
    // as a/b has position 1 inside "a" but stands in row 3.
    EXPECT_EQ(plan.folders[0].position, 1u);
    EXPECT_TRUE(plan.folders[0].load);
    ASSERT_EQ(plan.folders[0].folders.size(), 1u);
    EXPECT_EQ(plan.folders[0].folders[0].position, 1u);
    EXPECT_TRUE(plan.folders[0].folders[0].open);
    EXPECT_FALSE(plan.folders[0].folders[0].load);
    // The rows are 0.md, a, a/x.md, a/b and a/b/y.md, numbered 0 to 4.
    EXPECT_EQ(flatten(plan).selected, Strings{"4 a/b/y.md"});
    EXPECT_EQ(plan.rowCount, 5u);
}

// A tree whose root holds nothing but one folder shows that folder's children at the top.
TEST(SidebarRestorePlanTest, TheRowsUnderAChainAreThoseOfItsLastFolder) {
    // The root's only child is "only", which itself holds two entries, so the chain ends there.
    // `root` stays in a variable because the result is a pointer and is used in the lines below.
    auto root = folder("", {folder("only", {folder("only/a", {}, true), file("only/x.md")})});
    const auto* top = SidebarRestorePlan::rowsUnder(*root);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->size(), 2u);
    EXPECT_EQ((*top)[0]->url().path(), "/t/only/a");
    // Null means there is no list of rows, either because the node is a file or because the folder
    // was never read, even if it is marked open.
    EXPECT_EQ(SidebarRestorePlan::rowsUnder(*file("x.md")), nullptr);
    EXPECT_EQ(SidebarRestorePlan::rowsUnder(*unread("u", true)), nullptr);
    EXPECT_EQ(flatten(SidebarRestorePlan::make(*top)).opened, Strings{"only/a"});
}

} // namespace sidebarRestorePlanTests
