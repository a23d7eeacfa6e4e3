// The end of an inline rename on real files, with the window's real undo manager.
#include "sidebar/SidebarInlineRename.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DiskGate.h"
#include "SidebarRootSupport.h"
#include "ScriptedFileOperationWindow.h"
#include "filetree/SidebarFileTree.h"
#include "platform/Async.h"
#include "platform/UndoManager.h"

namespace inlineRenameCommitTests {

using namespace penvarro;
using platform::FileURL;
using Rename = sidebar::SidebarInlineRename;
using Result = Rename::Result;
namespace fs = std::filesystem;

namespace {

class InlineRenameCommitTest : public testing::Test {
protected:
    void SetUp() override {
        window->undo = undo;
        fixture.service->setDelegate(window);
        tree = fixture.folder("tree");
        notes = FileURL::fromPath(fixture.dir.write("tree/notes.md", "notes"));
        fixture.dir.write("tree/b.md", "b");
    }

    bool exists(const std::string& name) const { return fs::exists(tree.fsPath() / name); }
    Rename::Outcome commit(const FileURL& url, std::string_view typed) {
        return Rename::commit(fixture.service.get(), url, typed);
    }

    test::SidebarRootFixture fixture;
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<test::ScriptedFileOperationWindow> window = std::make_shared<test::ScriptedFileOperationWindow>();
    FileURL tree;
    FileURL notes;
};

// The same on a disk as slow as the test wants it: each look at an item the tree gains waits for
// the gate (and is noted when it runs on the main thread, where it would not wait).
class InlineRenameOnASlowDiskTest : public testing::Test {
protected:
    void SetUp() override {
        window->undo = undo;
        fixture.service->setDelegate(window);
    }
    filetree::SidebarController::NodePtr listed(const std::string& name) const {
        auto found = fixture.controller->tree().urlNodeIndex.find(tree.appending(name));
        return found == fixture.controller->tree().urlNodeIndex.end() ? nullptr : found->second;
    }

    std::shared_ptr<test::DiskGate> gate = std::make_shared<test::DiskGate>();
    test::SidebarRootFixture fixture{[gate = gate](const FileURL& url, bool isDirectory) {
        gate->hold(url.lastPathComponent());
        return filetree::SidebarFileTree::lookAtFile(url, isDirectory);
    }};
    // Opens the gate before the fixture waits for the work it started.
    test::OpenAtScopeEnd opens{gate};
    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<test::ScriptedFileOperationWindow> window = std::make_shared<test::ScriptedFileOperationWindow>();
    FileURL tree = fixture.folder("tree");
};

} // namespace

// A rename in the sidebar lists the item under its new name at once and looks at it on the disk
// (its type, dates, first bytes and tags) on the background pool: while a slow disk holds the
// look the main thread has looked at nothing and keeps turning, and the row then shows what the
// disk said. Its undo does the same.
TEST_F(InlineRenameOnASlowDiskTest, TheRenamedItemIsLookedAtOffTheMainThread) {
    // Not text, under a name that says it is: renamed to a name that decides nothing, only its
    // bytes tell how it opens.
    fixture.dir.write("tree/notes.md", std::string("\0\x01\x02\x03 binary", 11));
    ASSERT_TRUE(fixture.root("tree"));
    ASSERT_TRUE(listed("notes.md"));
    EXPECT_EQ(listed("notes.md")->openability(), model::FileOpenability::textEditor);

    auto outcome = sidebar::SidebarInlineRename::commit(fixture.service.get(), tree.appending("notes.md"), "notes");
    EXPECT_EQ(outcome.result, Result::renamed);
    EXPECT_FALSE(gate->ranOnMainThread) << "the renamed item was looked at on the main thread";
    EXPECT_FALSE(listed("notes.md"));
    ASSERT_TRUE(listed("notes")) << "the row is there at once";
    EXPECT_EQ(listed("notes")->openability(), model::FileOpenability::textEditor) << "as it opened until looked at";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting == 1; }));
    EXPECT_FALSE(gate->ranOnMainThread);
    EXPECT_EQ(gate->count("notes"), 1);
    bool turned = false;
    platform::detach([&turned]() -> platform::Task<void> {
        co_await platform::yieldOnce();
        turned = true;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return turned; })) << "the main loop keeps running";

    gate->release();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return listed("notes") && listed("notes")->openability() == model::FileOpenability::external; }));
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    ASSERT_TRUE(listed("notes.md"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->count("notes.md") == 1 && gate->waiting == 0; }));
    EXPECT_FALSE(listed("notes"));
    EXPECT_FALSE(gate->ranOnMainThread);
}

TEST_F(InlineRenameCommitTest, NamesNoFileCanHaveBringTheOldNameBack) {
    const std::vector<std::string> refused = {"", "   \t ", "/", "a/b.md", ".", "..", " .. ", std::string("x\0y", 3)};
    for (const auto& typed : refused) {
        auto outcome = commit(notes, typed);
        EXPECT_EQ(outcome.result, Result::refused) << typed;
        EXPECT_EQ(outcome.restoredName, "notes.md") << typed;
        EXPECT_TRUE(exists("notes.md")) << typed;
    }
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(InlineRenameCommitTest, TheSameNameAfterTrimmingChangesNothing) {
    auto outcome = commit(notes, " \tnotes.md  ");
    EXPECT_EQ(outcome.result, Result::unchanged);
    EXPECT_FALSE(outcome.restoredName);
    EXPECT_TRUE(exists("notes.md"));
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(InlineRenameCommitTest, ARenameIsTrimmedAndOneUndoPutsTheOldNameBack) {
    auto outcome = commit(notes, "  Ideas.md\t");
    EXPECT_EQ(outcome.result, Result::renamed);
    EXPECT_EQ(outcome.renamedTo, tree.appending("Ideas.md"));
    EXPECT_TRUE(exists("Ideas.md"));
    EXPECT_FALSE(exists("notes.md"));
    ASSERT_TRUE(undo->canUndo());
    EXPECT_NE(undo->undoActionName().find("Ideas.md"), std::string::npos) << undo->undoActionName();
    undo->undo();
    EXPECT_TRUE(exists("notes.md"));
    EXPECT_FALSE(exists("Ideas.md"));
}

TEST_F(InlineRenameCommitTest, ATakenNameOrAFailingRenameBringsTheOldNameBack) {
    struct Case {
        const char* what;
        std::string typed;
    };
    const std::vector<Case> cases = {
        {"an item exists at the target", "b.md"},
        {"a name longer than the file system takes", std::string(300, 'n') + ".md"},
    };
    for (const auto& c : cases) {
        auto outcome = commit(notes, c.typed);
        EXPECT_EQ(outcome.result, Result::failed) << c.what;
        EXPECT_EQ(outcome.restoredName, "notes.md") << c.what;
        EXPECT_TRUE(exists("notes.md")) << c.what;
    }
    EXPECT_EQ(test::readFile(tree.fsPath() / "b.md"), "b");
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(InlineRenameCommitTest, AnItemThatVanishedRestoresNothing) {
    fs::remove(notes.fsPath());
    auto outcome = commit(notes, "other.md");
    EXPECT_EQ(outcome.result, Result::vanished);
    EXPECT_FALSE(outcome.restoredName);
    EXPECT_FALSE(exists("other.md"));
}

TEST_F(InlineRenameCommitTest, ANewFoldersGroupClosesAsNewFolderOnCommitAndOnEscape) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "commit");
        auto folder = fixture.service->createNewFolder(tree);
        ASSERT_TRUE(folder);
        EXPECT_EQ(undo->groupingLevel(), 1);
        auto outcome = escape ? Rename::cancel(fixture.service.get(), *folder) : commit(*folder, "Projects");
        EXPECT_EQ(undo->groupingLevel(), 0);
        EXPECT_FALSE(fixture.service->pendingFolderUndoGroup);
        EXPECT_EQ(undo->undoActionName(), "New Folder");
        if (escape) {
            EXPECT_EQ(outcome.restoredName, folder->lastPathComponent());
            EXPECT_TRUE(fs::is_directory(folder->fsPath()));
        } else {
            EXPECT_EQ(outcome.result, Result::renamed);
            EXPECT_TRUE(exists("Projects"));
        }
        // One undo removes the folder together with its name.
        undo->undo();
        EXPECT_FALSE(exists("Projects"));
        EXPECT_FALSE(fs::exists(folder->fsPath()));
        EXPECT_FALSE(undo->canUndo());
    }
}

TEST_F(InlineRenameCommitTest, ARefusedNameStillClosesTheNewFoldersGroup) {
    auto folder = fixture.service->createNewFolder(tree);
    ASSERT_TRUE(folder);
    auto outcome = commit(*folder, "a/b");
    EXPECT_EQ(outcome.result, Result::refused);
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_EQ(undo->undoActionName(), "New Folder");
}

TEST(InlineRenameSelectionTest, TheNameBeforeItsExtensionIsSelected) {
    struct Case {
        const char* name;
        std::pair<int, int> selection;
    };
    const std::vector<Case> cases = {
        {"notes.md", {0, 5}},
        {"README", {0, 6}},
        {".gitignore", {0, 10}},
        {"archive.tar.gz", {0, 11}},
        {"r\xC3\xA9sum\xC3\xA9.md", {0, 6}},
        {"trailing.", {0, 9}},
        {"untitled folder", {0, 15}},
    };
    for (const auto& c : cases) EXPECT_EQ(Rename::initialSelection(c.name), c.selection) << c.name;
}

} // namespace inlineRenameCommitTests
