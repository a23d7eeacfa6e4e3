#include "documents/PathDiagnostics.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace gitRepositoryProbeTests {

using penvarro::documents::isFileInGitRepository;
using penvarro::model::FileItem;
using penvarro::platform::FileURL;

TEST(GitRepositoryProbeTests, GitRepositoryIsFoundUpwardsOutsideTemporaryFolders) {
    const penvarro::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "repo" / ".git");
    const auto file = dir.write("repo/a/b/note.md", "x");
    const auto outside = dir.write("plain/note.md", "x");
    const FileItem inRepo = FileItem::forFile(FileURL(file));
    // The build tree may itself lie in a temporary folder, so these use no temporary roots.
    EXPECT_TRUE(isFileInGitRepository(inRepo, {}));
    // A ".git" file (a worktree or submodule) counts too.
    dir.write("worktree/.git", "gitdir: elsewhere\n");
    EXPECT_TRUE(isFileInGitRepository(FileItem::forFile(FileURL(dir.write("worktree/x.md", "x"))), {}));

    // Inside a temporary root the answer is false even in a repository.
    EXPECT_FALSE(isFileInGitRepository(inRepo, {dir.path()}));
    EXPECT_FALSE(isFileInGitRepository(inRepo, {dir.path() / "repo" / "a"}));
    // A sibling whose name merely starts with the root's name is not inside it.
    const std::filesystem::path sibling = dir.path().string() + "data";
    EXPECT_TRUE(isFileInGitRepository(inRepo, {dir.path() / "rep"}));
    EXPECT_TRUE(isFileInGitRepository(inRepo, {sibling}));
    std::filesystem::create_directories(dir.path() / "tmpdata" / "r" / ".git");
    const FileItem underTmpdata = FileItem::forFile(FileURL(dir.write("tmpdata/r/a/b/n.md", "x")));
    EXPECT_TRUE(isFileInGitRepository(underTmpdata, {dir.path() / "tmp"}));
    std::filesystem::create_directories(dir.path() / "tmp" / "r" / ".git");
    EXPECT_FALSE(
        isFileInGitRepository(FileItem::forFile(FileURL(dir.write("tmp/r/a/b/n.md", "x"))), {dir.path() / "tmp"}));

    // Without a repository above, false (assuming none above the test folder).
    bool repositoryAboveTests = false;
    for (auto p = dir.path(); p != p.parent_path(); p = p.parent_path())
        if (std::filesystem::exists(p / ".git")) repositoryAboveTests = true;
    if (!repositoryAboveTests) {
        EXPECT_FALSE(isFileInGitRepository(FileItem::forFile(FileURL(outside)), {}));
    }
    EXPECT_FALSE(isFileInGitRepository(FileItem::untitled(), {}));
}

} // namespace gitRepositoryProbeTests
