// The file-tree outline's decisions without widgets: what a snapshot does to the rows, what a
// click does, where new items go and whether a drop is taken.
#include "sidebar/SidebarFileTreeRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace fileTreeCoordinatorTests {

using namespace penvarro;
using model::FileOpenability;
using platform::FileURL;
using Rules = sidebar::SidebarFileTreeRules;
using Step = Rules::SnapshotStep;
using Action = Rules::ClickAction;

TEST(FileTreeCoordinatorTest, ASnapshotReloadsOnlyWhatItMust) {
    struct Case {
        bool contentChanged, pendingReveal, renaming, changedNodes;
        Step step;
    };
    const Case cases[] = {
        // Same signature, nothing waiting: one comparison and nothing else.
        {false, false, false, false, Step::nothing},
        {false, false, true, true, Step::nothing},
        // Same content with a reveal waiting: only the reveal.
        {false, true, false, false, Step::pendingActionsOnly},
        // Nothing is reloaded under an open rename field, whatever arrives.
        {true, false, true, false, Step::deferUntilRenameEnds},
        {true, true, true, true, Step::deferUntilRenameEnds},
        {false, true, true, false, Step::deferUntilRenameEnds},
        // Changed folders named: only those; otherwise everything.
        {true, false, false, true, Step::partialReload},
        {true, true, false, true, Step::partialReload},
        {true, false, false, false, Step::fullReload},
        {true, true, false, false, Step::fullReload},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rules::snapshotStep(c.contentChanged, c.pendingReveal, c.renaming, c.changedNodes), c.step)
            << c.contentChanged << c.pendingReveal << c.renaming << c.changedNodes;
}

TEST(FileTreeCoordinatorTest, ClicksToggleFoldersOpenFilesAndOnlySelectWithModifiers) {
    struct Case {
        Rules::Click click;
        Action action;
    };
    const Case cases[] = {
        {{true, FileOpenability::textEditor, false, false, 1}, Action::toggleFolder},
        {{false, FileOpenability::textEditor, false, false, 1}, Action::openFile},
        {{false, FileOpenability::external, false, false, 1}, Action::openFile},
        {{false, FileOpenability::pdfViewer, false, false, 1}, Action::openFile},
        // The expander toggles the row itself: the click adds nothing.
        {{true, FileOpenability::textEditor, true, false, 1}, Action::nothing},
        // Ctrl or Shift: the selection only.
        {{true, FileOpenability::textEditor, false, true, 1}, Action::nothing},
        {{false, FileOpenability::textEditor, false, true, 1}, Action::nothing},
        // Double clicks: a file the program shows takes the keyboard (the first click opened it),
        // one it does not show goes to the desktop's application for its type.
        {{false, FileOpenability::external, false, false, 2}, Action::openWithDefaultApp},
        {{false, FileOpenability::textEditor, false, false, 2}, Action::focusDocument},
        {{false, FileOpenability::imageViewer, false, false, 2}, Action::focusDocument},
        {{true, FileOpenability::textEditor, false, false, 2}, Action::nothing},
        {{false, FileOpenability::external, false, true, 2}, Action::nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rules::clickAction(c.click), c.action)
            << c.click.isFolder << c.click.onExpander << c.click.extendsSelection << c.click.presses;
}

TEST(FileTreeCoordinatorTest, NewItemsGoIntoTheSelectedFolderOrTheSelectedFilesFolder) {
    EXPECT_EQ(Rules::folderForNewItems(FileURL("/tree/docs"), true), FileURL("/tree/docs"));
    EXPECT_EQ(Rules::folderForNewItems(FileURL("/tree/docs/a.md"), false), FileURL("/tree/docs"));
    // A package gets a file's rule: its parent folder.
    EXPECT_EQ(Rules::folderForNewItems(FileURL("/tree/Tool.app"), false), FileURL("/tree"));
}

TEST(FileTreeCoordinatorTest, DropsAreDecidedFromTheDraggedFilesAndTheTarget) {
    test::TempDir dir;
    const auto root = dir.path();
    std::filesystem::create_directories(root / "docs");
    const FileURL a(root / "a.md"), docs(root / "docs", true);
    const auto mask = filetree::DragOperationMask::copyAndMove();
    EXPECT_EQ(Rules::dropOperation({a}, docs, false, mask), filetree::FileDropOperation::move);
    EXPECT_EQ(Rules::dropOperation({a}, docs, false, filetree::DragOperationMask{.copy = true}),
              filetree::FileDropOperation::copy);
    EXPECT_FALSE(Rules::dropOperation({a}, docs, true, mask)) << "a pinned-location row is not a file";
    EXPECT_FALSE(Rules::dropOperation({}, docs, false, mask));
    EXPECT_FALSE(Rules::dropOperation({a}, std::nullopt, false, mask));
    EXPECT_FALSE(Rules::dropOperation({docs}, docs, false, mask)) << "onto itself";
    EXPECT_FALSE(Rules::dropOperation({a}, FileURL(root, true), false, mask)) << "already there";
}

} // namespace fileTreeCoordinatorTests
