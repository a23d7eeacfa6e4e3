/*
 * Covers renaming and moving items and the undo and redo of both, including what happens when the
 * disk has changed in between. Each successful operation is expected to reach the disk, the
 * sidebar tree, the open document, the version history moves and the undo manager, and the tests
 * check these against one another. Undoing a rename or move refuses with an alert when the old
 * name is taken, but only logs when the item itself has gone. The name tables pin down which names
 * are rejected and how a free one is found.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FileOperationFixture.h"
#include "platform/Log.h"

namespace fileOpsRenameTests {

using namespace penvarro;
using filetree::FileOperationService;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

using FileOpsRename = test::FileOperationTest;

TEST_F(FileOpsRename, RenameUndoRedoFollowTreeAndDocumentWithTheActionName) {
    write("a.md", "A");
    showTree();
    state.documents->currentFile = url("a.md");

    ASSERT_TRUE(service->rename(url("a.md"), url("b.md")));
    EXPECT_FALSE(exists("a.md"));
    EXPECT_EQ(read("b.md"), "A");
    EXPECT_TRUE(inTree("b.md"));
    EXPECT_FALSE(inTree("a.md"));
    EXPECT_EQ(state.documents->currentFile, url("b.md"));
    EXPECT_EQ(undo->undoActionName(), "Rename \"b.md\"");

    undo->undo();
    EXPECT_EQ(read("a.md"), "A");
    EXPECT_FALSE(exists("b.md"));
    EXPECT_TRUE(inTree("a.md"));
    EXPECT_EQ(state.documents->currentFile, url("a.md"));
    // The action keeps the new name b.md in both directions, so the menu text does not change when
    // the step is undone.
    EXPECT_EQ(undo->redoActionName(), "Rename \"b.md\"");

    undo->redo();
    EXPECT_EQ(read("b.md"), "A");
    EXPECT_TRUE(inTree("b.md"));
    EXPECT_EQ(undo->undoActionName(), "Rename \"b.md\"");
    // One version move is reported per step, and the undo reports the pair reversed.
    EXPECT_EQ(versionMoves, (std::vector<std::string>{"a.md -> b.md", "b.md -> a.md", "a.md -> b.md"}));
    EXPECT_TRUE(alerts->alerts().empty());
}

// A plain rename on POSIX would silently replace b.md, so the service has to detect the taken name
// and fail with EEXIST. A failure also leaves no traces: no undo step, no version move and no call
// to the documents.
TEST_F(FileOpsRename, RenamingOntoAnExistingNameFailsAndKeepsBothFiles) {
    write("a.md", "first");
    write("b.md", "second");
    auto renamed = service->rename(url("a.md"), url("b.md"));
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().code, EEXIST);
    EXPECT_EQ(read("a.md"), "first");
    EXPECT_EQ(read("b.md"), "second");
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(versionMoves.empty());
    EXPECT_TRUE(state.documents->calls.empty());

    // Also onto a folder, empty or not.
    fs::create_directories(path("empty"));
    EXPECT_FALSE(service->rename(url("a.md"), url("empty")));
    EXPECT_TRUE(fs::is_directory(path("empty")));
    EXPECT_EQ(read("a.md"), "first");
}

TEST_F(FileOpsRename, UndoIsRefusedWhenTheOldNameIsTakenAgain) {
    write("a.md", "old");
    ASSERT_TRUE(service->rename(url("a.md"), url("b.md")));
    // A different file now holds the old name. The undo must not overwrite it, so both files stay
    // and the user is told.
    write("a.md", "newcomer");

    undo->undo();
    EXPECT_EQ(read("a.md"), "newcomer");
    EXPECT_EQ(read("b.md"), "old");
    ASSERT_EQ(alerts->alerts().size(), 1u);
    const auto& alert = alerts->alerts()[0];
    EXPECT_EQ(alert.messageText, "Cannot Undo Rename");
    EXPECT_EQ(alert.informativeText, "A file named \"a.md\" already exists at the original location.");
    EXPECT_EQ(alert.style, documents::AlertStyle::warning);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(undo->canRedo()) << "the action is dropped";
}

// With b.md gone there is nothing to move back. The failure goes to the log rather than to an
// alert, and no redo is offered.
TEST_F(FileOpsRename, UndoAfterTheRenamedFileWasDeletedElsewhereOnlyLogs) {
    write("a.md", "A");
    ASSERT_TRUE(service->rename(url("a.md"), url("b.md")));
    fs::remove(path("b.md"));
    platform::LogCapture capture;
    undo->undo();
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Undo rename failed: "));
    EXPECT_FALSE(exists("a.md"));
    EXPECT_FALSE(undo->canRedo());
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(FileOpsRename, BadNamesAreRefusedBeforeTheDisk) {
    write("a.md", "A");
    // The explicit length 3 keeps the embedded NUL; without it the string would end at "a" and be
    // a valid name. The 256-byte name is one over the limit, and the 255-byte one further down is
    // the longest accepted.
    const std::vector<std::string> bad = {"", ".", "..", "x/y", std::string("a\0b", 3), std::string(256, 'x')};
    for (const auto& name : bad) {
        auto renamed = service->renameItem(url("a.md"), name);
        ASSERT_FALSE(renamed) << name;
        EXPECT_EQ(renamed.error().code, EINVAL) << name;
        EXPECT_EQ(read("a.md"), "A");
    }
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(fs::directory_iterator(root) == fs::directory_iterator(), false);
    // A count of 1 means a.md is the sole entry, so none of the refused names left a file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);

    auto longest = service->renameItem(url("a.md"), std::string(255, 'y'));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->lastPathComponent(), std::string(255, 'y'));
}

TEST_F(FileOpsRename, UniqueFileURLTable) {
    write("notes.md", "");
    write("notes 2.md", "");
    write("plain", "");
    write("folder/x", "");
    // With an extension the number goes before it: notes.md and notes 2.md are taken, so the
    // result is notes 3.md. Without one, the bare name notes is free because only notes.md exists.
    // Folders count as taken, so folder becomes folder 2.
    struct Case {
        std::string base;
        std::optional<std::string> extension;
        std::string expected;
    } cases[] = {
        {"notes", std::string("md"), "notes 3.md"}, {"fresh", std::string("md"), "fresh.md"},
        {"plain", std::nullopt, "plain 2"},         {"notes", std::nullopt, "notes"},
        {"folder", std::nullopt, "folder 2"},       {"archive.tar", std::string("gz"), "archive.tar.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileOperationService::uniqueFileURL(url(""), c.base, c.extension), url(c.expected)) << c.base;
    // A dangling link takes its name too.
    fs::create_symlink(path("nowhere"), path("link.md"));
    // An existence check that follows links would report link.md as free, since its target is
    // missing, so the link itself has to be looked at.
    EXPECT_EQ(FileOperationService::uniqueFileURL(url(""), "link", std::string("md")), url("link 2.md"));
}

TEST_F(FileOpsRename, MoveIntoAFolderHoldingTheNameTakesANumberAndUndoRedoFollow) {
    write("a.md", "mine");
    write("sub/a.md", "theirs");
    showTree();

    auto moved = move("a.md", "sub");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, url("sub/a 2.md"));
    EXPECT_EQ(read("sub/a 2.md"), "mine");
    EXPECT_EQ(read("sub/a.md"), "theirs");
    // The action is named after the item as it was, a.md, even though it landed as a 2.md.
    EXPECT_EQ(undo->undoActionName(), "Move \"a.md\"");

    undo->undo();
    EXPECT_EQ(read("a.md"), "mine");
    EXPECT_FALSE(exists("sub/a 2.md"));
    EXPECT_TRUE(inTree("a.md"));
    EXPECT_EQ(undo->redoActionName(), "Move \"a.md\"");

    // The redo places the item by name again: the name is free now.
    fs::remove(path("sub/a.md"));
    undo->redo();
    // The redo does not reuse a 2.md: it looks for a free name afresh, and a.md became free when
    // the other file was removed. The following undo therefore has to start from the new place.
    EXPECT_EQ(read("sub/a.md"), "mine");
    EXPECT_FALSE(exists("a.md"));
    EXPECT_EQ(undo->undoActionName(), "Move \"a.md\"");

    undo->undo();
    EXPECT_EQ(read("a.md"), "mine");
}

TEST_F(FileOpsRename, UndoMoveAgainstAChangedDisk) {
    write("a.md", "A");
    fs::create_directories(path("sub"));
    ASSERT_TRUE(move("a.md", "sub"));
    write("a.md", "newcomer");
    undo->undo();
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "Cannot Undo Move");
    EXPECT_EQ(alerts->alerts()[0].informativeText, "A file named \"a.md\" already exists at the original location.");
    EXPECT_EQ(read("a.md"), "newcomer");
    EXPECT_EQ(read("sub/a.md"), "A");
    EXPECT_FALSE(undo->canRedo());

    // Clearing the newcomer lets the second move land as plain a.md. That file is then deleted, so
    // this undo meets a missing item rather than a taken name and only logs.
    fs::remove(path("a.md"));
    ASSERT_TRUE(move("sub/a.md", ""));
    fs::remove(path("a.md"));
    platform::LogCapture capture;
    undo->undo();
    EXPECT_TRUE(capture.contains("Undo move: file no longer exists at"));
    EXPECT_FALSE(undo->canRedo());
}

TEST_F(FileOpsRename, WithoutAWindowTheDiskChangesAndNothingIsRegistered) {
    write("a.md", "A");
    write("b.md", "B");
    showTree();
    service->setDelegate({});
    ASSERT_TRUE(service->rename(url("a.md"), url("c.md")));
    EXPECT_TRUE(inTree("c.md"));
    ASSERT_TRUE(move("b.md", "")); // same folder: b.md is taken by itself, so "b 2.md"
    EXPECT_TRUE(exists("b 2.md"));
    EXPECT_FALSE(undo->canUndo());
    // Version history moves with the files even when no window is there to register an undo.
    EXPECT_EQ(versionMoves.size(), 2u);
}

// With windows around, a folder's rename moves its new-file tokens and hands the move to the
// windows once (the window registry tells each window's tree and document, in that order).
TEST_F(FileOpsRename, ARenameMovesTheTokensAndTellsTheWindowsOnce) {
    write("folder/x.md", "");
    showTree();
    auto token = std::make_shared<FileOperationService::NewFileUndoToken>(url("folder/x.md"));
    service->newFileUndoTokensByOriginalURL[token->originalURL] = token;
    std::vector<std::string> told;
    window->relocates = [&](const FileURL& from, const FileURL& to) {
        // The token is read at the moment of the call, so the recorded text proves the order as
        // well as the count: tokens are updated before the window hears of the rename.
        told.push_back(from.lastPathComponent() + " -> " + to.lastPathComponent() +
                       (token->currentURL == url("renamed/x.md") ? " (token moved)" : " (token not moved)"));
        return true;
    };

    ASSERT_TRUE(service->rename(url("folder"), url("renamed")));
    EXPECT_EQ(told, std::vector<std::string>{"folder -> renamed (token moved)"});
    EXPECT_TRUE(state.documents->calls.empty()) << "the windows are told by whoever listens";
    EXPECT_EQ(versionMoves, std::vector<std::string>{"folder -> renamed"}) << "once per operation";
}

} // namespace

} // namespace fileOpsRenameTests
