/*
 * Exercises creating new documents and folders through the file operation service, and how those
 * creations are undone and redone. A new document is tracked by a token that is keyed by the place
 * it was created and also knows its current place, so the creation can be undone after renames and
 * moves. A new folder instead leaves an undo group open, so that the rename which follows joins
 * the same step until the group is ended. The tests share the fixture's service, undo manager,
 * temporary tree and recorded document calls, and they check disk, tree and undo state together
 * after each step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "FileOperationFixture.h"
#include "platform/Log.h"

namespace fileOpsNewItemsTests {

using namespace penvarro;
using filetree::FileOperationService;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

using FileOpsNewItems = test::FileOperationTest;
using FileOpsTokens = test::FileOperationTest;

// --- Tokens ---

TEST_F(FileOpsTokens, TokensFollowAFolderRenameByPrefix) {
    // Each row is a token's place before and after the folder a is renamed to z. The match has to
    // stop at a path separator: a/deep/doc.md becomes z/deep/doc.md, but ab/doc.md stays although
    // its text also begins with a.
    struct Case {
        std::string current;
        std::string expected;
    } cases[] = {
        {"a", "z"}, // the folder itself
        {"a/doc.md", "z/doc.md"},
        {"a/deep/doc.md", "z/deep/doc.md"},
        {"ab/doc.md", "ab/doc.md"}, // shares only the start of a name
        {"ab", "ab"},
        {"other.md", "other.md"},
    };
    for (const auto& c : cases) {
        // A fresh token starts with both of its URLs at the given place, so the rename below has a
        // current URL to work on.
        auto token = std::make_shared<FileOperationService::NewFileUndoToken>(url(c.current));
        service->newFileUndoTokensByOriginalURL[token->originalURL] = token;
    }
    service->updateNewFileUndoTokens(url("a"), url("z"));
    for (const auto& c : cases) {
        // The lookup uses the old URL on purpose: a rename changes only currentURL, and at() would
        // throw if the update had moved the entry to a new key.
        const auto& token = service->newFileUndoTokensByOriginalURL.at(url(c.current));
        EXPECT_EQ(token->currentURL, url(c.expected)) << c.current;
        EXPECT_EQ(token->originalURL, url(c.current)) << "keys never change";
    }
}

TEST_F(FileOpsTokens, RemoveMatchesCurrentURLThenOriginalURL) {
    auto first = std::make_shared<FileOperationService::NewFileUndoToken>(url("one.md"));
    auto second = std::make_shared<FileOperationService::NewFileUndoToken>(url("two.md"));
    second->currentURL = url("one.md"); // two.md was renamed to one.md after one.md moved away
    first->currentURL = url("elsewhere.md");
    service->newFileUndoTokensByOriginalURL[first->originalURL] = first;
    service->newFileUndoTokensByOriginalURL[second->originalURL] = second;

    // Both tokens match one.md here, second by its current place and first by its original one.
    // The current place has to win, or undoing the creation of two.md would take the wrong token.
    // With second gone, the same call falls back to first, and the third call finds nothing and
    // returns null.
    EXPECT_EQ(service->removeNewFileUndoToken(url("one.md")), second) << "current place first";
    EXPECT_EQ(service->removeNewFileUndoToken(url("one.md")), first) << "then where it was created";
    EXPECT_EQ(service->removeNewFileUndoToken(url("one.md")), nullptr);
    EXPECT_TRUE(service->newFileUndoTokensByOriginalURL.empty());
}

// Traces one token through every kind of step: folder/Untitled.md, renamed/Untitled.md,
// Untitled.md at the root, back through both undos, then Named.md and back again. If any rename,
// move or undo failed to update the token, the last undo would look in the wrong place and leave
// the file behind.
TEST_F(FileOpsTokens, UndoingACreationFindsTheDocumentWhereItIsNow) {
    fs::create_directories(path("folder"));
    auto created = service->createNewDocument(url("folder"));
    ASSERT_TRUE(created);
    ASSERT_TRUE(service->rename(url("folder"), url("renamed")));
    EXPECT_EQ(undo->undoActionName(), "Rename \"renamed\"");
    ASSERT_TRUE(move("renamed/Untitled.md", ""));
    undo->undo(); // the move
    undo->undo(); // the folder rename
    EXPECT_TRUE(exists("folder/Untitled.md"));
    ASSERT_TRUE(service->rename(url("folder/Untitled.md"), url("Named.md")));
    undo->undo(); // the rename
    undo->undo(); // the creation: the token followed every step
    EXPECT_FALSE(exists("folder/Untitled.md"));
    EXPECT_FALSE(exists("Named.md"));
    EXPECT_TRUE(service->newFileUndoTokensByOriginalURL.empty());
}

// --- New document ---

TEST_F(FileOpsNewItems, DocumentNames) {
    // The first free name wins and numbering starts at 2, so a lone Untitled 2.md still yields
    // Untitled.md. A folder takes a name just as a file does. The last row differs only in case
    // and expects no clash, which holds on a case-sensitive file system.
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string expected;
    } cases[] = {
        {{}, {}, "Untitled.md"},
        {{"Untitled.md"}, {}, "Untitled 2.md"},
        {{"Untitled.md", "Untitled 2.md"}, {}, "Untitled 3.md"},
        {{"Untitled 2.md"}, {}, "Untitled.md"},
        {{}, {"Untitled.md"}, "Untitled 2.md"},
        {{"untitled.md"}, {}, "Untitled.md"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A folder of its own for each row keeps the files of one case from taking names in the
        // next.
        std::string folder = "case" + std::to_string(n++);
        fs::create_directories(path(folder));
        for (const auto& f : c.files) write(folder + "/" + f, "keep");
        for (const auto& d : c.folders) fs::create_directories(path(folder + "/" + d));
        auto created = service->createNewDocument(url(folder));
        ASSERT_TRUE(created) << folder;
        EXPECT_EQ(*created, url(folder + "/" + c.expected)) << folder;
        EXPECT_EQ(read(folder + "/" + c.expected), "");
        for (const auto& f : c.files) EXPECT_EQ(read(folder + "/" + f), "keep");
        EXPECT_EQ(undo->undoActionName(), "New Document");
    }
}

TEST_F(FileOpsNewItems, ARacingCreatorIsNeverOverwritten) {
    // The hook runs once a name is chosen but before the file is made. Joining the thread
    // guarantees the racer's file is on disk when the hook returns, so the creation has to notice
    // it at that moment and go on to Untitled 2.md rather than truncate it.
    service->onWillCreateItem = [&](const FileURL& chosen) {
        if (chosen == url("Untitled.md")) {
            // Another process takes the name between the check and the creation.
            std::thread([&] { write("Untitled.md", "racer"); }).join();
        }
    };
    auto created = service->createNewDocument(url(""));
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, url("Untitled 2.md"));
    EXPECT_EQ(read("Untitled.md"), "racer");
}

TEST_F(FileOpsNewItems, UndoTrashesAndClosesRedoRestoresOrCreatesAfresh) {
    showTree();
    auto created = service->createNewDocument(url(""));
    ASSERT_TRUE(created);
    EXPECT_TRUE(inTree("Untitled.md"));
    EXPECT_EQ(service->newFileUndoTokensByOriginalURL.size(), 1u);
    // The text marks the item: a later redo that yields "typed" restored this file from the Trash,
    // whereas an empty file means a new one was made.
    write("Untitled.md", "typed");
    state.documents->currentFile = url("Untitled.md");

    undo->undo();
    EXPECT_FALSE(exists("Untitled.md"));
    EXPECT_FALSE(inTree("Untitled.md"));
    EXPECT_FALSE(state.documents->currentFile) << "the open document is closed";
    EXPECT_EQ(state.documents->calls.back(), "close Untitled.md");
    EXPECT_TRUE(service->newFileUndoTokensByOriginalURL.empty());
    EXPECT_EQ(undo->redoActionName(), "New Document");

    // Redo brings the same item back (under the first free Untitled name).
    write("Untitled.md", "someone else");
    undo->redo();
    EXPECT_EQ(read("Untitled 2.md"), "typed");
    EXPECT_EQ(read("Untitled.md"), "someone else");
    EXPECT_TRUE(inTree("Untitled 2.md"));
    EXPECT_EQ(service->newFileUndoTokensByOriginalURL.size(), 1u);

    // Undo again, then empty the Trash: the redo makes a fresh, empty document.
    undo->undo();
    EXPECT_FALSE(exists("Untitled 2.md"));
    // Only the files part of the Trash is cleared, which is enough to leave the redo without an
    // item to restore.
    auto trashFiles = platform::Paths::xdgDataHome() / "Trash" / "files";
    for (const auto& entry : fs::directory_iterator(trashFiles)) fs::remove_all(entry.path());
    undo->redo();
    EXPECT_EQ(read("Untitled 2.md"), "");
    EXPECT_EQ(undo->undoActionName(), "New Document");
}

// The undo finds no file at the token's place and gives up silently: no log line, no redo step,
// and the token is left in the map.
TEST_F(FileOpsNewItems, UndoAfterTheFileWentAwayDoesNothing) {
    auto created = service->createNewDocument(url(""));
    ASSERT_TRUE(created);
    fs::remove(path("Untitled.md"));
    platform::LogCapture capture;
    undo->undo();
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(undo->canRedo());
    EXPECT_EQ(service->newFileUndoTokensByOriginalURL.size(), 1u) << "the token stays";
}

// Undoing a new document takes it away from the window's document controller too.
TEST_F(FileOpsNewItems, UndoingANewDocumentClosesItInTheWindow) {
    // currentFile is not set here, so the close request has to go out even when the new document
    // is not the open one.
    ASSERT_TRUE(service->createNewDocument(url("")));
    undo->undo();
    EXPECT_EQ(state.documents->calls, std::vector<std::string>{"close Untitled.md"});
}

TEST_F(FileOpsNewItems, FailuresAndNoWindow) {
    platform::LogCapture capture;
    EXPECT_FALSE(service->createNewDocument(url("missing")));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Failed to create file at"));
    EXPECT_FALSE(service->createNewFolder(url("missing")));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Failed to create folder at"));
    // A failed folder creation must not leave its undo group open, because later operations would
    // then be collected into a step that nobody ends.
    EXPECT_FALSE(service->pendingFolderUndoGroup);
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_FALSE(undo->canUndo());

    // Without a delegate the disk operations still succeed and a document still gets its token,
    // but no undo step is registered. Ending the folder group afterwards has to leave the grouping
    // level at 0.
    service->setDelegate({});
    ASSERT_TRUE(service->createNewDocument(url("")));
    EXPECT_TRUE(exists("Untitled.md"));
    EXPECT_EQ(service->newFileUndoTokensByOriginalURL.size(), 1u);
    ASSERT_TRUE(service->createNewFolder(url("")));
    EXPECT_TRUE(fs::is_directory(path("untitled folder")));
    service->endNewFolderUndoGroup();
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(undo->groupingLevel(), 0);
}

// --- New folder ---

TEST_F(FileOpsNewItems, NewFolderAndItsRenameAreOneStep) {
    showTree();
    auto created = service->createNewFolder(url(""));
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, url("untitled folder"));
    // The pending value is the URL the folder was created under, and the level stays at 1 so that
    // the rename below is recorded inside the same group.
    EXPECT_EQ(service->pendingFolderUndoGroup, created);
    EXPECT_EQ(undo->groupingLevel(), 1);

    ASSERT_TRUE(service->rename(url("untitled folder"), url("Drafts")));
    service->endNewFolderUndoGroupAfterRename(url("some other row"));
    EXPECT_EQ(undo->groupingLevel(), 1) << "another row's rename leaves the group open";
    // The group is matched by the folder's URL before the rename, so the created URL is passed and
    // not Drafts.
    service->endNewFolderUndoGroupAfterRename(*created);
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_FALSE(service->pendingFolderUndoGroup);
    EXPECT_EQ(undo->undoActionName(), "New Folder");

    // One undo has to reverse the rename and then the creation, so neither name may remain. The
    // redo replays both and ends at Drafts.
    undo->undo();
    EXPECT_FALSE(exists("Drafts"));
    EXPECT_FALSE(exists("untitled folder"));
    EXPECT_FALSE(inTree("Drafts"));
    EXPECT_FALSE(undo->canUndo()) << "one step";

    undo->redo();
    EXPECT_TRUE(fs::is_directory(path("Drafts")));
    EXPECT_TRUE(inTree("Drafts"));
    EXPECT_EQ(undo->undoActionName(), "New Folder");
}

TEST_F(FileOpsNewItems, EscapeAndRepeatedNewFolders) {
    ASSERT_TRUE(service->createNewFolder(url("")));
    service->endNewFolderUndoGroup(); // Escape
    EXPECT_EQ(undo->undoActionName(), "New Folder");
    EXPECT_EQ(undo->groupingLevel(), 0);

    // Two New Folders without a rename: two steps, the group balanced.
    ASSERT_TRUE(service->createNewFolder(url("")));
    // Starting another folder closes the group left open by the previous one, so the level is 1
    // and not 2. Names count up from the folder made above: untitled folder, then 2, then 3.
    ASSERT_TRUE(service->createNewFolder(url("")));
    EXPECT_EQ(undo->groupingLevel(), 1);
    EXPECT_EQ(service->pendingFolderUndoGroup, url("untitled folder 3"));
    // Abandoning closes the group but keeps its step, which is why the next undo still removes
    // untitled folder 3 and only that one.
    service->abandonPendingNewFolderGroup();
    EXPECT_EQ(undo->groupingLevel(), 0);
    undo->undo();
    EXPECT_FALSE(exists("untitled folder 3"));
    EXPECT_TRUE(exists("untitled folder 2"));
    undo->undo();
    EXPECT_FALSE(exists("untitled folder 2"));
    EXPECT_TRUE(exists("untitled folder"));
}

// Unlike a new document, which returns under the next free name, a folder restored from the Trash
// must get its exact old URL. If that is taken, the redo logs an error, leaves the occupier alone
// and registers no undo.
TEST_F(FileOpsNewItems, RedoOfNewFolderGoesBackToItsExactPlaceOrFallsBack) {
    ASSERT_TRUE(service->createNewFolder(url("")));
    service->endNewFolderUndoGroup();
    undo->undo();
    write("untitled folder", "occupier");
    platform::LogCapture capture;
    undo->redo();
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Redo create folder failed: "));
    EXPECT_EQ(read("untitled folder"), "occupier");
    EXPECT_FALSE(undo->canUndo());

    // The Trash emptied: the redo makes a new folder and leaves no group open.
    fs::remove(path("untitled folder"));
    ASSERT_TRUE(service->createNewFolder(url("")));
    service->endNewFolderUndoGroup();
    undo->undo();
    auto trashFiles = platform::Paths::xdgDataHome() / "Trash" / "files";
    for (const auto& entry : fs::directory_iterator(trashFiles)) fs::remove_all(entry.path());
    undo->redo();
    EXPECT_TRUE(fs::is_directory(path("untitled folder")));
    // createNewFolder normally leaves a group open for the rename, but no rename follows a redo.
    // The group must already be closed here, and the last undo shows that the fresh folder got a
    // working step.
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_FALSE(service->pendingFolderUndoGroup);
    EXPECT_EQ(undo->undoActionName(), "New Folder");
    undo->undo();
    EXPECT_FALSE(exists("untitled folder"));
}

} // namespace

} // namespace fileOpsNewItemsTests
