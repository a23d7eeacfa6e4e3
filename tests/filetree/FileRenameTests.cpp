// Renaming a new document from its title: free numbered names, no rename over another file,
// a folder the user may not write, and the undo step's name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FileOperationFixture.h"

namespace fileRenameTests {

using namespace penvarro;
using filetree::FileOperationService;
using platform::FileURL;
namespace fs = std::filesystem;

namespace {

using FileRenameTests = test::FileOperationTest;

} // namespace

TEST_F(FileRenameTests, ATakenNameGetsTheNextNumberAndUndoRedoKeepTheQuotedName) {
    write("Notes.md", "theirs");
    write("Untitled.md", "mine");
    const auto target = FileOperationService::uniqueFileURL(url(""), "Notes", std::string("md"));
    EXPECT_EQ(target, url("Notes 2.md"));
    ASSERT_TRUE(service->rename(url("Untitled.md"), target));
    EXPECT_EQ(read("Notes.md"), "theirs");
    EXPECT_EQ(read("Notes 2.md"), "mine");
    EXPECT_EQ(undo->undoActionName(), "Rename \"Notes 2.md\"");
    EXPECT_EQ(FileOperationService::uniqueFileURL(url(""), "Notes", std::string("md")), url("Notes 3.md"));

    undo->undo();
    EXPECT_EQ(read("Untitled.md"), "mine");
    EXPECT_FALSE(exists("Notes 2.md"));
    EXPECT_EQ(undo->redoActionName(), "Rename \"Notes 2.md\"");
    undo->redo();
    EXPECT_EQ(read("Notes 2.md"), "mine");
}

TEST_F(FileRenameTests, ATargetCreatedAfterTheCheckIsNotOverwritten) {
    write("Untitled.md", "mine");
    const auto target = FileOperationService::uniqueFileURL(url(""), "Plan", std::string("md"));
    write("Plan.md", "another program"); // between the check and the move
    auto renamed = service->rename(url("Untitled.md"), target);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().code, EEXIST);
    EXPECT_EQ(read("Plan.md"), "another program");
    EXPECT_EQ(read("Untitled.md"), "mine");
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(FileRenameTests, AFolderTheUserMayNotWriteRefusesTheRenameAndKeepsTheFile) {
    // A folder everyone may read and enter but only root may write (the tests run as root).
    std::string templ = (fs::temp_directory_path() / "penvarro-readonly-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path folder(templ);
    std::ofstream(folder / "Untitled.md") << "mine";
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder, readOnly);
    // As root, the tests drop to nobody; an ordinary user's run stays itself (the folder's
    // permissions bite it already).
    const auto attempt = [&]() -> std::string {
        auto renamed = service->rename(FileURL(folder / "Untitled.md"), FileURL(folder / "Plan.md"));
        if (renamed) return "renamed";
        return std::string(renamed.error().code == EACCES ? "refused" : "failed otherwise") +
               (undo->canUndo() ? " with an undo step" : "");
    };
    const std::string outcome = ::geteuid() == 0 ? test::runAsNobody(attempt) : attempt();
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(outcome, "refused");
    EXPECT_EQ(test::readFile(folder / "Untitled.md"), "mine");
    EXPECT_FALSE(fs::exists(folder / "Plan.md"));
    fs::remove_all(folder);
}

} // namespace fileRenameTests
