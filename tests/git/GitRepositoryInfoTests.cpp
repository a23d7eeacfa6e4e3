/*
 * Checks what repository discovery reports for a folder and how many git processes it spends on
 * the answer. Each test builds a real layout, such as a subfolder, a linked worktree, a detached
 * HEAD or a path with odd blanks, and compares the detected root, git directory, common directory
 * and head reference with it. The cost is measured through the process-wide launch counter.
 * Expected paths are resolved first, because git reports resolved ones.
 */
#include "git/GitCommandRunner.h"
#include "git/GitRepositoryInfo.h"

#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gitRepositoryInfoTests {

using namespace penvarro::git;
using namespace penvarro::test::gittest;
using penvarro::platform::FileURL;
using penvarro::test::TempDir;

namespace {

// The weak form also accepts paths whose last parts do not exist, where plain canonical would
// fail.
FileURL url(const std::filesystem::path& p) {
    return FileURL(std::filesystem::weakly_canonical(p), true);
}

// Detects and returns how many git processes it took.
std::pair<std::optional<GitRepositoryInfo>, std::uint64_t> detectCounting(const std::filesystem::path& folder) {
    // The counter covers the whole process, so no other git run may fall between the two reads.
    auto before = gitLaunchCount();
    auto info = GitRepositoryInfo::detect(FileURL(folder, true));
    return {info, gitLaunchCount() - before};
}

} // namespace

TEST(GitRepositoryInfoTests, FolderOutsideAnyRepositoryCostsOneRun) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "plain");
    auto [info, runs] = detectCounting(tmp.path() / "plain");
    EXPECT_FALSE(info.has_value());
    // The first question already fails outside a repository, and discovery must stop there instead
    // of asking the others.
    EXPECT_EQ(runs, 1u);
}

TEST(GitRepositoryInfoTests, RepositoryTopAndSubfolder) {
    TempDir tmp;
    auto repo = tmp.path() / "repo";
    initRepository(repo);
    tmp.write("repo/docs/deep/a.md", "a\n");
    commitAll(repo);

    auto [top, runs] = detectCounting(repo);
    ASSERT_TRUE(top.has_value());
    // An upper bound rather than an exact count; the detached case below needs all four.
    EXPECT_LE(runs, 4u);
    EXPECT_EQ(top->repoRoot, url(repo));
    EXPECT_EQ(top->absoluteGitDir, url(repo / ".git"));
    // git answers ".git" here, relative to the folder.
    EXPECT_EQ(top->commonGitDir, url(repo / ".git"));
    EXPECT_EQ(top->headReference, "refs/heads/main");

    auto sub = GitRepositoryInfo::detect(FileURL(repo / "docs" / "deep", true));
    ASSERT_TRUE(sub.has_value());
    // The starting folder leaves no trace in the result. This matters for the common directory,
    // which git may give relative to the folder it ran in and which must be resolved against that
    // folder.
    EXPECT_EQ(*sub, *top);
}

TEST(GitRepositoryInfoTests, LinkedWorktreeHasItsOwnGitDirAndTheCommonOne) {
    TempDir tmp;
    auto repo = tmp.path() / "main";
    initRepository(repo);
    tmp.write("main/a.md", "a\n");
    commitAll(repo);
    // Creates the branch and checks it out in a second folder beside the main one.
    git(repo, {"worktree", "add", "-q", "-b", "feature", (tmp.path() / "wt").string()});

    auto info = GitRepositoryInfo::detect(FileURL(tmp.path() / "wt", true));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->repoRoot, url(tmp.path() / "wt"));
    // The worktree's private directory sits inside the main repository, in a folder named after
    // the worktree's own.
    EXPECT_EQ(info->absoluteGitDir, url(repo / ".git" / "worktrees" / "wt"));
    EXPECT_EQ(info->commonGitDir, url(repo / ".git"));
    EXPECT_EQ(info->headReference, "refs/heads/feature");
}

TEST(GitRepositoryInfoTests, DetachedHeadIsNamedHEAD) {
    TempDir tmp;
    initRepository(tmp.path());
    tmp.write("a.md", "a\n");
    commitAll(tmp.path());
    // HEAD now holds a commit id instead of a branch name, so there is no full reference to
    // report.
    git(tmp.path(), {"checkout", "-q", "--detach"});
    auto [info, runs] = detectCounting(tmp.path());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->headReference, "HEAD");
    EXPECT_EQ(runs, 4u);
}

TEST(GitRepositoryInfoTests, RepositoryPathWithBlanksAtItsEnds) {
    TempDir tmp;
    // Trimming all white space from git's answer would turn "ends in space " into another path.
    // Only the line feed that git adds may go.
    for (std::string name : {"ends in space ", " starts with space", "tab\tinside"}) {
        auto repo = tmp.path() / name;
        initRepository(repo);
        auto info = GitRepositoryInfo::detect(FileURL(repo, true));
        ASSERT_TRUE(info.has_value()) << name;
        EXPECT_EQ(info->repoRoot.path(), std::filesystem::weakly_canonical(repo).string()) << name;
        EXPECT_EQ(info->absoluteGitDir, url(repo / ".git")) << name;
        EXPECT_EQ(info->commonGitDir, url(repo / ".git")) << name;
    }
}

// A second line feed belongs to the path, as a folder name may end in one: "/a/b\n\n" becomes
// "/a/b\n". Text without a line feed, here the empty string, is returned as it is.
TEST(GitRepositoryInfoTests, StripsExactlyOneLineFeed) {
    EXPECT_EQ(stripGitLineFeed("/a/b\n"), "/a/b");
    EXPECT_EQ(stripGitLineFeed("/a/b \n"), "/a/b ");
    EXPECT_EQ(stripGitLineFeed("/a/b\n\n"), "/a/b\n");
    EXPECT_EQ(stripGitLineFeed(""), "");
}

} // namespace gitRepositoryInfoTests
