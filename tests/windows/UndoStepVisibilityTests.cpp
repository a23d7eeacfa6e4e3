/*
 * Runs undoStepShows over a table of steps, each with the paths it names, the window's current
 * file, and whether the sidebar lists a tree. Every case builds a fresh ShownFiles, so no state
 * passes from one case to the next. The tree is the same small one each time, with one opened and
 * one closed folder, and only the cases that list it attach it.
 */
#include "windows/UndoStepVisibility.h"

#include <gtest/gtest.h>

#include "model/FileNode.h"
#include "model/FileOpenability.h"
#include "platform/FileURL.h"

namespace undoStepVisibilityTests {

using penvarro::model::FileNode;
using penvarro::model::FileOpenability;
using penvarro::platform::FileURL;
using penvarro::windows::ShownFiles;
using penvarro::windows::undoStepShows;

namespace {

// The children are attached only when folder is true, so a list passed for a plain file is
// dropped. The expanded flag defaults to closed, which is why open/ has to ask for it.
FileNode::Ptr node(const std::string& path, bool folder, std::vector<FileNode::Ptr> children = {},
                   bool expanded = false) {
    auto made = FileNode::make(FileURL(path, folder), folder, false, FileOpenability::textEditor);
    if (folder) made->children = std::move(children);
    made->isExpanded = expanded;
    return made;
}

// /notes: a.md, open/ (expanded: inner.md), shut/ (closed: hidden.md).
FileNode::Ptr notesTree() {
    return node("/notes", true,
                {node("/notes/a.md", false), node("/notes/open", true, {node("/notes/open/inner.md", false)}, true),
                 node("/notes/shut", true, {node("/notes/shut/hidden.md", false)}, false)});
}

} // namespace

// Where a step's items are, against what the window shows: its file (or a folder holding it),
// and the sidebar's list of the root folder and the folders opened in it.
TEST(UndoStepVisibilityTest, AStepShowsWhereItsItemsAreOnScreen) {
    struct Case {
        const char* name;
        std::vector<std::string> subjects;
        std::optional<std::string> currentFile;
        bool sidebarListsTree;
        bool shows;
    };
    // Two cases mark the limits of the match. "/else" is a text prefix of "/elsewhere/Title3.md"
    // but not a folder above it, so it does not show. "/notes/b.md" has no node in the tree, yet
    // it shows because its folder is the listed root: the folder decides, not the row.
    const Case cases[] = {
        {"a step that names nothing", {}, std::nullopt, false, true},
        {"a step that shows the window's file again", {"/notes/gone.md", ""}, std::nullopt, false, true},
        {"the window's own file, sidebar hidden", {"/elsewhere/Title3.md"}, "/elsewhere/Title3.md", false, true},
        {"a folder holding the window's file", {"/elsewhere"}, "/elsewhere/Title3.md", false, true},
        {"a folder whose name begins the file's folder", {"/else"}, "/elsewhere/Title3.md", false, false},
        {"another tab's file, sidebar hidden", {"/elsewhere/Title3.md"}, "/notes/a.md", false, false},
        {"a row of the listed root", {"/notes/b.md"}, std::nullopt, true, true},
        {"a row the sidebar would list were it shown", {"/notes/b.md"}, std::nullopt, false, false},
        {"a row in an opened folder", {"/notes/open/new.md"}, std::nullopt, true, true},
        {"a row in a closed folder", {"/notes/shut/hidden.md"}, std::nullopt, true, false},
        {"a closed folder's own row", {"/notes/shut"}, std::nullopt, true, true},
        {"a folder not in the tree", {"/notes/missing/x.md"}, std::nullopt, true, false},
        {"outside the listed root", {"/other/x.md"}, std::nullopt, true, false},
        {"one of two items on show", {"/other/x.md", "/notes/a.md"}, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        ShownFiles shown;
        shown.currentFile = c.currentFile;
        // When the flag is false listedTree stays unset, which is how the same "/notes/b.md" can
        // expect true in one case and false in another.
        if (c.sidebarListsTree) shown.listedTree = notesTree();
        EXPECT_EQ(undoStepShows(c.subjects, shown), c.shows) << c.name;
    }
}

} // namespace undoStepVisibilityTests
