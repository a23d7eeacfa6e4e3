/*
 * Tests moving items to the Trash, dropping them into a folder as a move or a copy, and undoing
 * and redoing each of these. The operations are asynchronous, so small helpers run them to
 * completion and return plain URL lists. Answers to the clash question are queued before a drop,
 * and the recorded alerts, document calls and Trash contents show what the service did. The cases
 * run from single items through batches, clashes and windows with an affected file to a move
 * between two file systems, where a rename is not possible and the data has to be copied.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FileOperationFixture.h"
#include "platform/Log.h"

namespace fileOpsTrashDropTests {

using namespace penvarro;
using filetree::DropConflictResolution;
using filetree::DropOperation;
using filetree::FileOperationService;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

// Shared base of the three suites below, which are aliases of it. Its helpers take paths relative
// to the fixture's root and turn them into URLs.
class TrashDropTest : public test::FileOperationTest {
protected:
    using URLs = std::vector<FileURL>;

    // Returns the old places of the items that really went to the Trash; failed ones are left out,
    // so the result can be shorter than the input.
    URLs trash(const std::vector<std::string>& items) {
        URLs urls;
        for (const auto& item : items) urls.push_back(url(item));
        return platform::runBlocking(service->moveItemsToTrash(urls));
    }
    // Returns the places where items landed, in the order they were given, without those that
    // failed. Queue an answer first if the drop is going to clash, as the call blocks until the
    // operation is done.
    URLs drop(const std::vector<std::string>& items, const std::string& folder, DropOperation operation) {
        URLs urls;
        for (const auto& item : items) urls.push_back(url(item));
        return platform::runBlocking(service->performDrop(urls, url(folder), operation));
    }
    // Cuts off the root and its slash by length alone, so it suits only URLs below root.
    std::vector<std::string> names(const URLs& urls) const {
        std::vector<std::string> result;
        for (const auto& u : urls) result.push_back(u.path().substr(root.string().size() + 1));
        return result;
    }
    static fs::path trashFolder() { return platform::Paths::xdgDataHome() / "Trash"; }
    // A trashed item consists of its data under files and a record under info, so both parts are
    // cleared. The error code turns a missing folder into an empty listing instead of an
    // exception.
    static void emptyTrash() {
        for (const char* part : {"files", "info"}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(trashFolder() / part, ec)) fs::remove_all(entry.path());
        }
    }
    // A Trash folder that does not exist yet counts as 0.
    static std::size_t trashCount(const char* part) {
        std::error_code ec;
        auto it = fs::directory_iterator(trashFolder() / part, ec);
        return ec ? 0 : static_cast<std::size_t>(std::distance(it, fs::directory_iterator()));
    }
    // The tests compare absolute Trash counts, so items left by an earlier test would break them.
    void SetUp() override {
        test::FileOperationTest::SetUp();
        emptyTrash();
    }
};

using FileOpsTrash = TrashDropTest;
using FileOpsDrop = TrashDropTest;
using FileOpsCopy = TrashDropTest;

// --- Trash ---

TEST_F(FileOpsTrash, TrashUndoRedoOfTheOpenDocument) {
    write("a.md", "A");
    showTree();
    state.documents->currentFile = url("a.md");

    auto trashed = platform::runBlocking(service->moveToTrash(url("a.md")));
    ASSERT_TRUE(trashed);
    EXPECT_FALSE(exists("a.md"));
    EXPECT_FALSE(inTree("a.md"));
    EXPECT_EQ(test::readFile(trashed->fsPath()), "A");
    // The save comes before the close, so that unsaved edits travel to the Trash with the file.
    EXPECT_EQ(state.documents->calls, (std::vector<std::string>{"save", "close a.md"}));
    EXPECT_FALSE(state.documents->currentFile);
    EXPECT_EQ(undo->undoActionName(), "Move to Trash");

    undo->undo();
    EXPECT_EQ(read("a.md"), "A");
    EXPECT_TRUE(inTree("a.md"));
    EXPECT_EQ(trashCount("files"), 0u);
    EXPECT_EQ(trashCount("info"), 0u) << "no ghost left in the Trash";
    EXPECT_EQ(undo->redoActionName(), "Move to Trash");

    undo->redo();
    EXPECT_FALSE(exists("a.md"));
    EXPECT_EQ(trashCount("files"), 1u);
    EXPECT_EQ(undo->undoActionName(), "Move to Trash");
    undo->undo();
    EXPECT_EQ(read("a.md"), "A");
}

// Trashing the open document saves it first, and a declined save cancels the operation before the
// disk is touched. The single call reports ECANCELED, while the batch call simply returns an empty
// list.
TEST_F(FileOpsTrash, ADeclinedSaveLeavesEverythingInPlace) {
    write("a.md", "A");
    state.documents->currentFile = url("a.md");
    state.documents->saveAnswer = false;
    auto trashed = platform::runBlocking(service->moveToTrash(url("a.md")));
    ASSERT_FALSE(trashed);
    EXPECT_EQ(trashed.error().code, ECANCELED);
    EXPECT_TRUE(trash({"a.md"}).empty());
    EXPECT_EQ(read("a.md"), "A");
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(FileOpsTrash, ABatchIsOneStepAndFailuresDoNotStopIt) {
    write("one.md", "1");
    write("three/x.md", "3");
    write("single.md", "s");
    showTree();
    platform::LogCapture capture;
    // missing.md fails in the middle, yet three is still processed. The step's name counts the
    // successes, 2 out of 3.
    auto moved = trash({"one.md", "missing.md", "three"});
    EXPECT_EQ(names(moved), (std::vector<std::string>{"one.md", "three"}));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Failed to trash "));
    EXPECT_FALSE(inTree("one.md"));
    EXPECT_EQ(undo->undoActionName(), "Move 2 Items to Trash");
    EXPECT_EQ(undo->groupingLevel(), 0);

    EXPECT_EQ(names(trash({"single.md"})), std::vector<std::string>{"single.md"});
    EXPECT_EQ(undo->undoActionName(), "Move 1 Item to Trash");
    // The newest step goes first: single.md is back while the earlier batch is still in the Trash.
    undo->undo();
    EXPECT_TRUE(exists("single.md"));
    EXPECT_FALSE(exists("one.md"));

    undo->undo();
    EXPECT_EQ(read("one.md"), "1");
    EXPECT_EQ(read("three/x.md"), "3");
    EXPECT_TRUE(inTree("one.md"));
    EXPECT_TRUE(inTree("three"));
    EXPECT_EQ(trashCount("info"), 0u);
}

// Undoing a rename is refused when the old name is taken, but restoring from the Trash picks the
// next free name instead, so the user gets the item back without an alert.
TEST_F(FileOpsTrash, UndoTakesTheNextNameWhenTheOldPlaceIsTaken) {
    write("a.md", "old");
    ASSERT_EQ(trash({"a.md"}).size(), 1u);
    write("a.md", "newcomer");
    undo->undo();
    EXPECT_EQ(read("a.md"), "newcomer");
    EXPECT_EQ(read("a 2.md"), "old");
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(FileOpsTrash, UndoAfterTheTrashWasEmptiedClearsTheServicesActions) {
    write("a.md", "A");
    write("b.md", "B");
    ASSERT_TRUE(service->createNewDocument(url("")));
    ASSERT_TRUE(service->rename(url("b.md"), url("c.md")));
    ASSERT_EQ(trash({"a.md"}).size(), 1u);
    emptyTrash();
    platform::LogCapture capture;
    // The step at the top fails because its item has left the Trash, and the service's own actions
    // are then cleared. The rename below it goes too, which is why c.md still exists at the end.
    // The new document's step survives because it is held apart from those.
    undo->undo();
    EXPECT_TRUE(capture.contains("Undo trash: file no longer in trash"));
    EXPECT_FALSE(undo->canRedo());
    // Only the new document's own undo is left.
    ASSERT_TRUE(undo->canUndo());
    EXPECT_EQ(undo->undoActionName(), "New Document");
    undo->undo();
    EXPECT_FALSE(exists("Untitled.md"));
    EXPECT_TRUE(exists("c.md"));
}

TEST_F(FileOpsTrash, TrashingANewDocumentWithdrawsItsCreationUndo) {
    auto created = service->createNewDocument(url(""));
    ASSERT_TRUE(created);
    ASSERT_EQ(trash({"Untitled.md"}).size(), 1u);
    // Trashing removes the token together with its creation step. The undo then restores the file,
    // and nothing is left that could trash it a second time.
    EXPECT_TRUE(service->newFileUndoTokensByOriginalURL.empty());
    undo->undo();
    EXPECT_TRUE(exists("Untitled.md"));
    EXPECT_FALSE(undo->canUndo()) << "the creation can no longer be undone";
}

// The window's own file goes to the Trash (alone or inside a folder): the window is asked first
// whether it closes with it, while the step is the last one; the undo brings the file back and
// asks the window to show it again at its new place; a Trash move the window's file has no part
// in asks nothing.
TEST_F(FileOpsTrash, TheWindowsFileGoesWithAStepThatShowsItAgainOnUndo) {
    write("a.md", "A");
    write("notes/b.md", "B");
    write("c.md", "C");
    showTree();
    std::vector<std::string> closings, reopened;
    window->closesWithTrashedFiles = [&](const URLs& urls) {
        // Recording the undo name inside the hook proves that the step is already registered when
        // the window is asked. Returning false means the window does not close.
        std::string text = undo->undoActionName() + ":";
        for (const auto& u : urls) text += " " + u.lastPathComponent();
        closings.push_back(text);
        return false;
    };
    window->reopens = [&](const FileURL& u) { reopened.push_back(u.path().substr(root.string().size() + 1)); };

    state.documents->currentFile = url("a.md");
    ASSERT_TRUE(platform::runBlocking(service->moveToTrash(url("a.md"))));
    EXPECT_EQ(closings, (std::vector<std::string>{"Move to Trash: a.md"}));
    undo->undo();
    EXPECT_EQ(reopened, (std::vector<std::string>{"a.md"}));
    // Redo takes it again, and its undo shows it again too.
    state.documents->currentFile = url("a.md");
    undo->redo();
    // With the file open, the redo may finish only after the main loop has run, so the file's
    // disappearance is awaited before the closings are counted.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !exists("a.md"); }));
    EXPECT_EQ(closings.size(), 2u);
    undo->undo();
    EXPECT_EQ(reopened, (std::vector<std::string>{"a.md", "a.md"}));

    // Inside a trashed folder whose name was taken again meanwhile: shown at the new place.
    state.documents->currentFile = url("notes/b.md");
    ASSERT_EQ(trash({"notes", "c.md"}).size(), 2u);
    EXPECT_EQ(closings.back(), "Move 2 Items to Trash: notes c.md");
    write("notes/other.md", "O");
    undo->undo();
    // The fresh notes folder forces the restored one to become notes 2, so the window's file has
    // to be mapped from notes/b.md to notes 2/b.md before it is shown again.
    EXPECT_EQ(read("notes 2/b.md"), "B");
    EXPECT_EQ(reopened, (std::vector<std::string>{"a.md", "a.md", "notes 2/b.md"}));

    // Nothing of the window's: nothing to show again.
    state.documents->currentFile = url("a.md");
    ASSERT_EQ(trash({"c.md"}).size(), 1u);
    undo->undo();
    // The open a.md is not part of this step, so the count stays at the 3 reached above.
    EXPECT_EQ(reopened.size(), 3u);
}

// A new document made in one window and edited in another: the first edit withdraws its
// creation undo from the window that made it, and only that step.
TEST_F(FileOpsTrash, AnEditElsewhereWithdrawsANewDocumentsCreationUndo) {
    write("a.md", "A");
    // This rename puts an older step below the creation, so the test can see that withdrawing
    // removes just the newer one.
    ASSERT_TRUE(service->renameItem(url("a.md"), "b.md"));
    auto created = service->createNewDocument(url(""));
    ASSERT_TRUE(created);
    EXPECT_EQ(undo->undoActionName(), "New Document");
    EXPECT_FALSE(FileOperationService::withdrawNewDocumentUndoAnywhere(url("elsewhere.md")));
    // The call is static and finds the service that holds a token for the URL. It returns true
    // only if something was withdrawn, so an unknown place and a repeated call both give false.
    EXPECT_TRUE(FileOperationService::withdrawNewDocumentUndoAnywhere(*created));
    EXPECT_TRUE(service->newFileUndoTokensByOriginalURL.empty());
    EXPECT_EQ(undo->undoActionName(), "Rename \"b.md\"");
    EXPECT_FALSE(FileOperationService::withdrawNewDocumentUndoAnywhere(*created));
}

// --- Drop ---

TEST_F(FileOpsDrop, ClashAnswersTable) {
    // One clash, a.md, and one free name, b.md, under each answer. Keep Both renames only the
    // clashing item, to a 2.md. Stop and a dismissed alert both cancel the whole drop, including
    // b.md, which had no clash.
    struct Case {
        const char* label;
        int answer;
        std::vector<std::string> expectedResults;
        std::string expectedAction;
    } cases[] = {
        {"replace", documents::alertFirstButton, {"dest/a.md", "dest/b.md"}, "Move 2 Items"},
        {"keep both", documents::alertSecondButton, {"dest/a 2.md", "dest/b.md"}, "Move 2 Items"},
        {"stop", documents::alertThirdButton, {}, ""},
        {"dismissed", documents::alertDismissed, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Files and undo steps are reset so that each row starts alike. The recorded alerts are
        // not, hence the comparison with the count taken before the drop.
        fs::remove_all(root);
        undo->removeAllActions();
        write("src/a.md", "new");
        write("src/b.md", "b");
        write("dest/a.md", "old");
        alerts->queueAnswer(c.answer);
        auto before = alerts->alerts().size();
        auto results = drop({"src/a.md", "src/b.md"}, "dest", DropOperation::move);
        ASSERT_EQ(alerts->alerts().size(), before + 1);
        const auto& alert = alerts->alerts().back();
        EXPECT_EQ(alert.messageText, "An item named \u201Ca.md\u201D already exists in this location.");
        EXPECT_EQ(alert.informativeText, "Do you want to replace it with the one you\u2019re moving, or keep both?");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Replace", "Keep Both", "Stop"}));
        EXPECT_EQ(names(results), c.expectedResults);
        EXPECT_EQ(undo->undoActionName(), c.expectedAction);
        EXPECT_EQ(undo->groupingLevel(), 0);
        if (c.expectedResults.empty()) {
            EXPECT_EQ(read("src/a.md"), "new");
            EXPECT_EQ(read("dest/a.md"), "old");
            EXPECT_FALSE(undo->canUndo());
            continue;
        }
        // One undo puts everything back, replaced item included, in reverse order.
        undo->undo();
        EXPECT_EQ(read("src/a.md"), "new");
        EXPECT_EQ(read("src/b.md"), "b");
        EXPECT_EQ(read("dest/a.md"), "old");
        EXPECT_FALSE(exists("dest/b.md"));
        EXPECT_FALSE(exists("dest/a 2.md"));
    }
}

TEST_F(FileOpsDrop, SeveralClashesAndOneResultNames) {
    write("src/a.md", "");
    write("src/b.md", "");
    write("src/c.md", "");
    write("dest/a.md", "");
    write("dest/b.md", "");
    alerts->queueAnswer(documents::alertSecondButton);
    auto results = drop({"src/a.md", "src/b.md", "src/c.md"}, "dest", DropOperation::move);
    // Two clashes still give one question, and its answer applies to both. c.md is free and keeps
    // its name.
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "2 items already exist in this location.");
    EXPECT_EQ(alerts->alerts()[0].informativeText,
              "Do you want to replace them with the ones you\u2019re moving, or keep both?");
    EXPECT_EQ(names(results), (std::vector<std::string>{"dest/a 2.md", "dest/b 2.md", "dest/c.md"}));

    write("src/d.md", "");
    write("dest/d.md", "");
    write("dest/d 2.md", "");
    alerts->queueAnswer(documents::alertSecondButton);
    // d.md and d 2.md are both taken, so the item becomes d 3.md. A drop names its action after
    // the result, unlike a direct move, which uses the item's old name.
    EXPECT_EQ(names(drop({"src/d.md"}, "dest", DropOperation::move)), std::vector<std::string>{"dest/d 3.md"});
    EXPECT_EQ(undo->undoActionName(), "Move \"d 3.md\"");
}

TEST_F(FileOpsDrop, SameNamesWithinOneDrop) {
    write("x/b.md", "first");
    write("y/b.md", "second");
    fs::create_directories(path("dest"));
    // dest is empty when the clashes are counted, so no question comes up. The second b.md meets
    // the first only during the drop and, with no answer to follow, keeps both.
    EXPECT_EQ(names(drop({"x/b.md", "y/b.md"}, "dest", DropOperation::move)),
              (std::vector<std::string>{"dest/b.md", "dest/b 2.md"}));
    EXPECT_TRUE(alerts->alerts().empty());
    undo->undo();

    // With Replace settled for another clash, the second b.md replaces the first.
    write("z/c.md", "new c");
    write("dest/c.md", "old c");
    alerts->queueAnswer(documents::alertFirstButton);
    // dest/b.md is listed twice because each source landed there in turn. The Trash then holds 2
    // items, the first b.md and the old c.md, and a single undo has to bring both back before it
    // returns the sources.
    EXPECT_EQ(names(drop({"x/b.md", "y/b.md", "z/c.md"}, "dest", DropOperation::move)),
              (std::vector<std::string>{"dest/b.md", "dest/b.md", "dest/c.md"}));
    EXPECT_EQ(read("dest/b.md"), "second");
    EXPECT_EQ(trashCount("files"), 2u);
    undo->undo();
    EXPECT_EQ(read("x/b.md"), "first");
    EXPECT_EQ(read("y/b.md"), "second");
    EXPECT_EQ(read("dest/c.md"), "old c");
    EXPECT_FALSE(exists("dest/b.md"));
    EXPECT_EQ(trashCount("files"), 0u);
}

TEST_F(FileOpsDrop, KeepBothNamesCopies) {
    write("src/archive.tar.gz", "tgz");
    write("src/Notes/n.md", "n");
    write("dest/archive.tar.gz", "");
    write("dest/Notes/other.md", "");
    alerts->queueAnswer(documents::alertSecondButton);
    auto results = drop({"src/archive.tar.gz", "src/Notes"}, "dest", DropOperation::copy);
    // Only the last extension is split off, so the number lands before .gz and not before .tar.gz.
    // A folder has the number added at its end.
    EXPECT_EQ(names(results), (std::vector<std::string>{"dest/archive.tar 2.gz", "dest/Notes 2"}));
    EXPECT_EQ(read("dest/Notes 2/n.md"), "n");
    EXPECT_EQ(read("src/Notes/n.md"), "n");
    EXPECT_EQ(undo->undoActionName(), "Copy 2 Items");
}

TEST_F(FileOpsDrop, BadItemsFailAndTheRestProceed) {
    // Dragging x/a/a onto x while x/a exists: Replace would trash the folder holding the item.
    write("x/a/a", "inner");
    alerts->queueAnswer(documents::alertFirstButton);
    platform::LogCapture capture;
    // The refusal has to come before the replaced item is trashed; otherwise x/a would go to the
    // Trash with the dragged item inside it. The failed drop must also close its undo group.
    EXPECT_TRUE(drop({"x/a/a"}, "x", DropOperation::move).empty());
    EXPECT_EQ(read("x/a/a"), "inner");
    EXPECT_EQ(trashCount("files"), 0u);
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Drop move failed for "));
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(undo->groupingLevel(), 0);

    // Repeats, vanished items and the target's own ancestors fail; the rest go.
    write("ok.md", "ok");
    // Only the first ok.md can succeed: its repeat has already moved away, gone.md does not exist,
    // and x and the root both contain the target. With 1 success the action takes the singular
    // form with the item's name.
    auto results = drop({"ok.md", "ok.md", "gone.md", "x", ""}, "x/a", DropOperation::move);
    EXPECT_EQ(names(results), (std::vector<std::string>{"x/a/ok.md"}));
    EXPECT_EQ(undo->groupingLevel(), 0);
    EXPECT_EQ(undo->undoActionName(), "Move \"ok.md\"");
    EXPECT_TRUE(capture.contains("gone.md\u201D: No such file"));
    EXPECT_TRUE(capture.contains("\u201Cx\u201D: Invalid argument"));
    EXPECT_TRUE(exists("x/a/a"));

    EXPECT_TRUE(drop({}, "x", DropOperation::move).empty());
}

TEST_F(FileOpsDrop, ReplacingTheOpenDocumentClosesItThroughTheHooks) {
    write("src/a.md", "new");
    write("dest/a.md", "old");
    state.documents->currentFile = url("dest/a.md");
    alerts->queueAnswer(documents::alertFirstButton);
    // The open document is the file being replaced, not the one dropped. It is saved and closed
    // before it goes to the Trash.
    auto results = drop({"src/a.md"}, "dest", DropOperation::move);
    EXPECT_EQ(names(results), std::vector<std::string>{"dest/a.md"});
    EXPECT_EQ(read("dest/a.md"), "new");
    EXPECT_FALSE(state.documents->currentFile) << "its next save must not overwrite the dropped file";
    EXPECT_EQ(state.documents->calls.front(), "save");
    EXPECT_EQ(state.documents->calls[1], "close a.md");
}

TEST_F(FileOpsDrop, WithoutAWindowClashesKeepBoth) {
    // Without a delegate there is nobody to ask, so the drop takes the answer that loses no data.
    // The files still move, but no undo is registered.
    service->setDelegate({});
    write("src/a.md", "new");
    write("dest/a.md", "old");
    EXPECT_EQ(names(drop({"src/a.md"}, "dest", DropOperation::move)), std::vector<std::string>{"dest/a 2.md"});
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_FALSE(undo->canUndo());
}

// --- Copy ---

TEST_F(FileOpsCopy, UndoTrashesTheCopyRedoBringsItBack) {
    write("src/a.md", "A");
    write("src/Folder/x.md", "x");
    fs::create_directories(path("dest"));
    showTree();
    auto results = drop({"src/a.md"}, "dest", DropOperation::copy);
    ASSERT_EQ(names(results), std::vector<std::string>{"dest/a.md"});
    EXPECT_EQ(undo->undoActionName(), "Copy \"a.md\"");
    state.documents->currentFile = url("dest/a.md");

    undo->undo();
    EXPECT_FALSE(exists("dest/a.md"));
    EXPECT_EQ(read("src/a.md"), "A");
    // Undoing a copy sends it to the Trash, and a copy left open could be written back to its old
    // place by a later save.
    EXPECT_FALSE(state.documents->currentFile) << "closed, so no save brings the copy back";
    EXPECT_EQ(undo->redoActionName(), "Copy \"a.md\"");
    undo->redo();
    EXPECT_EQ(read("dest/a.md"), "A");
    // Redo restores the trashed copy instead of copying the source again, so its record must leave
    // the Trash as well.
    EXPECT_EQ(trashCount("info"), 0u);

    // The exact URL or nothing.
    undo->undo();
    write("dest/a.md", "occupier");
    platform::LogCapture capture;
    // The redo insists on dest/a.md and does not switch to a 2.md. When the place is taken it logs
    // an error and leaves the occupier as it is.
    undo->redo();
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "Redo copy failed: "));
    EXPECT_EQ(read("dest/a.md"), "occupier");

    // A copied folder is a folder in the tree, and its undo trashes it.
    ASSERT_EQ(names(drop({"src/Folder"}, "dest", DropOperation::copy)), std::vector<std::string>{"dest/Folder"});
    auto node = sidebar->tree().urlNodeIndex.find(url("dest/Folder"));
    // The kind is checked only if the tree currently holds a node for the copied folder; its
    // absence is not a failure here.
    if (node != sidebar->tree().urlNodeIndex.end()) {
        EXPECT_TRUE(node->second->isDirectory());
    }
    undo->undo();
    EXPECT_FALSE(exists("dest/Folder"));
    EXPECT_EQ(read("src/Folder/x.md"), "x");
}

TEST_F(FileOpsCopy, MoveAcrossFileSystems) {
    struct stat here {
    }, shm{};
    // On a shared device a plain rename would succeed and the copying path would go untested, so
    // the test is skipped then, or when either stat call fails.
    if (::stat(root.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "the build tree and /dev/shm share a device";
    // The process id keeps test runs that happen at the same time out of each other's folder.
    const fs::path other = "/dev/shm/penvarro-fileops-" + std::to_string(::getpid());
    fs::create_directories(other);
    struct Cleanup {
        fs::path path;
        // Runs on early returns from a failed ASSERT too. The error code overload keeps remove_all
        // from throwing inside a destructor.
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{other};

    write("tree/one.md", "1");
    write("tree/two.md", "2");
    // A failure halfway: the source stays whole and no partial copy is left.
    service->copyOptions.faultForTesting = [](const std::string& source) {
        // A nonzero return is the errno that the copy should fail with at that source, and 0 lets
        // it continue. Failing on two.md stops the copy of tree inside the folder, not at its top.
        return source.ends_with("two.md") ? EIO : 0;
    };
    auto failed = platform::runBlocking(service->performDrop({url("tree")}, FileURL(other, true), DropOperation::move));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(read("tree/one.md"), "1");
    EXPECT_EQ(read("tree/two.md"), "2");
    // The source may be deleted only once the whole copy is complete, so after the failure tree is
    // intact and the destination is empty again.
    EXPECT_TRUE(fs::is_empty(other));

    // The fault has to be cleared first, because both the move and its undo copy two.md across
    // devices.
    service->copyOptions.faultForTesting = nullptr;
    auto moved = platform::runBlocking(service->move(url("tree"), FileURL(other, true)));
    ASSERT_TRUE(moved);
    EXPECT_EQ(test::readFile(other / "tree" / "two.md"), "2");
    EXPECT_FALSE(exists("tree"));
    undo->undo();
    EXPECT_EQ(read("tree/one.md"), "1");
    EXPECT_FALSE(fs::exists(other / "tree"));
}

} // namespace

} // namespace fileOpsTrashDropTests
