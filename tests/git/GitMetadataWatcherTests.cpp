/*
 * Checks which paths inside a git directory count as a change of status, which folders are watched
 * for them, and how bursts of events become callbacks. The path rules are tested on made-up
 * repositories without touching the disk. The rest uses a fixture that commits a file, starts a
 * watcher on the result and counts its callbacks. File events arrive through the main loop, are
 * collected as pending paths and lead to a callback after a quiet delay, so these tests must keep
 * the loop running to see anything.
 */
#include "git/GitMetadataWatcher.h"
#include "git/GitRepositoryInfo.h"
#include "platform/InotifyLayer.h"

#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gitMetadataWatcherTests {

using namespace penvarro::git;
using namespace penvarro::test::gittest;
using namespace std::chrono_literals;
using penvarro::platform::FileURL;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;

namespace {

// An ordinary repository, where the git directory and the common directory are the same. None of
// these paths needs to exist for the relevance checks.
GitRepositoryInfo plainRepository() {
    return {FileURL("/r", true), FileURL("/r/.git", true), FileURL("/r/.git", true), "refs/heads/main"};
}

// A linked worktree, where the two differ: HEAD and index live in the worktree's own directory,
// while branches and packed refs live in the common one.
GitRepositoryInfo linkedWorktree() {
    return {FileURL("/wt", true), FileURL("/m/.git/worktrees/wt", true), FileURL("/m/.git", true),
            "refs/heads/feature"};
}

// A committed repository with a running watcher that counts its callbacks.
struct WatchedRepository {
    // Declared first because the next member is built from it, and destroyed last, so the watcher
    // is gone before the folder is deleted.
    TempDir tmp;
    std::filesystem::path repo = tmp.path() / "repo";
    std::unique_ptr<GitMetadataWatcher> watcher;
    int callbacks = 0;

    // The commit comes before the watcher so that HEAD, the branch and its logs exist when the
    // folders to watch are chosen. The callback is set before start so that no event finds it
    // empty. It captures this, so the fixture must stay where it was built.
    WatchedRepository() {
        initRepository(repo);
        tmp.write("repo/a.md", "a\n");
        commitAll(repo);
        auto info = GitRepositoryInfo::detect(FileURL(repo, true));
        EXPECT_TRUE(info.has_value());
        watcher = std::make_unique<GitMetadataWatcher>(*info);
        watcher->onGitMetadataChanged = [this] { ++callbacks; };
        watcher->start();
        EXPECT_TRUE(watcher->isWatching());
    }
    std::filesystem::path gitDir() const { return repo / ".git"; }
};

} // namespace

TEST(GitMetadataWatcherTests, RelevanceTable) {
    struct Case {
        const char* path;
        bool relevant;
    };
    // The paths are cleaned before they are compared, so "/r/.git/./refs/../index" counts as the
    // index. Names must match whole components: ".gitx" and "index.lock" do not pass as ".git" and
    // "index". For a rebase, files inside the folder count but the folder itself does not.
    const std::vector<Case> plain = {
        {"/r/.git", true},
        {"/r/.git/", true},
        {"/r/.git/index", true},
        {"/r/.git/HEAD", true},
        {"/r/.git/logs/HEAD", true},
        {"/r/.git/MERGE_HEAD", true},
        {"/r/.git/CHERRY_PICK_HEAD", true},
        {"/r/.git/REBASE_HEAD", true},
        {"/r/.git/rebase-merge/done", true},
        {"/r/.git/rebase-apply/next", true},
        {"/r/.git/packed-refs", true},
        {"/r/.git/refs/heads/main", true},
        {"/r/.git/refs/heads/feature/x", true},
        {"/r/.git/logs/refs/heads/main", true},
        {"/r/.git/./refs/../index", true},
        {"/r/.git/index.lock", false},
        {"/r/.git/ORIG_HEAD", false},
        {"/r/.git/FETCH_HEAD", false},
        {"/r/.git/objects/ab/cdef", false},
        {"/r/.git/config", false},
        {"/r/.git/refs/tags/v1", false},
        {"/r/.git/refs/remotes/origin/main", false},
        {"/r/.git/refs/stash", false},
        {"/r/.git/logs/refs/stash", false},
        {"/r/.git/rebase-merge", false},
        {"/r/.gitx/index", false},
        {"/r/a.md", false},
        {"/r", false},
    };
    // The watcher is never started, since relevance depends on the path and the repository's
    // directories alone.
    GitMetadataWatcher watcher(plainRepository());
    for (const auto& c : plain) EXPECT_EQ(watcher.isRelevant(FileURL(c.path)), c.relevant) << c.path;

    // A linked worktree: its own HEAD and index, and the branches of the common directory.
    const std::vector<Case> linked = {
        {"/m/.git/worktrees/wt/HEAD", true},
        {"/m/.git/worktrees/wt/index", true},
        {"/m/.git/worktrees/wt/logs/HEAD", true},
        {"/m/.git/refs/heads/feature", true},
        {"/m/.git/packed-refs", true},
        {"/m/.git/HEAD", false},
        {"/m/.git/index", false},
        {"/m/.git/worktrees/other/HEAD", false},
    };
    // The main checkout's HEAD and index, and those of a sibling worktree, must not count, or work
    // there would refresh this worktree for nothing.
    GitMetadataWatcher worktreeWatcher(linkedWorktree());
    for (const auto& c : linked) EXPECT_EQ(worktreeWatcher.isRelevant(FileURL(c.path)), c.relevant) << c.path;
}

// The "/private" prefix is dropped when var, tmp or etc follows as a whole component, so
// "/private/varx" keeps it. Dots are resolved and a trailing slash is removed, except for the root
// itself.
TEST(GitMetadataWatcherTests, NormalizedEventPath) {
    EXPECT_EQ(GitMetadataWatcher::normalizedEventPath("/private/var/x"), "/var/x");
    EXPECT_EQ(GitMetadataWatcher::normalizedEventPath("/private/tmp"), "/tmp");
    EXPECT_EQ(GitMetadataWatcher::normalizedEventPath("/private/etc/"), "/etc");
    EXPECT_EQ(GitMetadataWatcher::normalizedEventPath("/private/varx"), "/private/varx");
    EXPECT_EQ(GitMetadataWatcher::normalizedEventPath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(GitMetadataWatcher::normalizedEventPath("/"), "/");
}

TEST(GitMetadataWatcherTests, WatchedDirectoriesExistAndLeaveTheObjectStoreOut) {
    WatchedRepository w;
    auto dirs = w.watcher->watchedDirectories();
    // The list is exact and ordered, each parent before its children; the empty entry is the git
    // directory itself. Existing folders such as refs/tags and objects are left out on purpose,
    // since nothing below them affects the status.
    std::vector<FileURL> expected;
    for (const char* sub : {"", "logs", "refs", "refs/heads", "logs/refs", "logs/refs/heads"}) {
        expected.push_back(FileURL(w.gitDir() / sub, true));
    }
    EXPECT_EQ(dirs, expected);
    // The layer is shared by the process and may hold other references to a folder, so the first
    // check asks for at least one.
    auto& layer = penvarro::platform::InotifyLayer::shared();
    EXPECT_GE(layer.referenceCount((w.gitDir() / "refs" / "heads").string()), 1u);
    EXPECT_EQ(layer.referenceCount((w.gitDir() / "objects").string()), 0u);
}

TEST(GitMetadataWatcherTests, CommitGivesExactlyOneCallback) {
    WatchedRepository w;
    w.tmp.write("repo/a.md", "changed\n");
    w.tmp.write("repo/b.md", "new\n");
    // Adding and committing writes the index, the branch and the logs in quick succession, which
    // gives a burst of separate events.
    commitAll(w.repo, "second");
    ASSERT_TRUE(runMainLoopUntil([&] { return w.callbacks >= 1; }));
    // A burst gives one callback: nothing more arrives once it is quiet.
    runMainLoopFor(1500ms);
    EXPECT_EQ(w.callbacks, 1);
    EXPECT_TRUE(w.watcher->pendingPaths().empty());
}

TEST(GitMetadataWatcherTests, FetchLikeChangesGiveNoCallback) {
    // The writes go straight into the git directory to imitate a fetch. Several create new folders
    // below watched ones, such as refs/remotes, and those must not trigger anything either.
    WatchedRepository w;
    auto git = w.gitDir();
    w.tmp.write("repo/.git/FETCH_HEAD", "0000\n");
    w.tmp.write("repo/.git/objects/ab/cdef0123", "x");
    w.tmp.write("repo/.git/refs/remotes/origin/main", "0000\n");
    w.tmp.write("repo/.git/logs/refs/remotes/origin/main", "0000\n");
    w.tmp.write("repo/.git/refs/tags/v1", "0000\n");
    w.tmp.write("repo/.git/config", "[core]\n");
    w.tmp.write("repo/.git/index.lock", "");
    std::filesystem::remove(git / "index.lock");
    // The working files are not this watcher's concern either.
    w.tmp.write("repo/c.md", "c\n");
    // There is no event to wait for when nothing should happen, so the loop simply runs long
    // enough for a delayed callback to show up.
    runMainLoopFor(1500ms);
    EXPECT_EQ(w.callbacks, 0);
    EXPECT_TRUE(w.watcher->pendingPaths().empty());
}

TEST(GitMetadataWatcherTests, FoldersCreatedLaterAreSeen) {
    struct Case {
        const char* folder;
        const char* file;
    };
    // One folder appears directly in the git directory and the other is a nested branch name, so
    // both a rebase and a branch like "feature/topic" are covered.
    for (auto c : {Case{"repo/.git/rebase-merge", "repo/.git/rebase-merge/head-name"},
                   Case{"repo/.git/refs/heads/feature", "repo/.git/refs/heads/feature/topic"}}) {
        WatchedRepository w;
        // Folder and file at once: the file may be written before the folder's watch exists.
        w.tmp.write(c.file, "x\n");
        ASSERT_TRUE(runMainLoopUntil([&] { return w.callbacks >= 1; })) << c.folder;
        EXPECT_GE(penvarro::platform::InotifyLayer::shared().referenceCount((w.tmp.path() / c.folder).string()), 1u);
        // Later writes inside it are seen through its own watch.
        runMainLoopFor(700ms);
        // Read after the pause, so that a late callback from the first write is not taken for the
        // second.
        int before = w.callbacks;
        // Adds a sibling such as "topic2". Any file in these folders is relevant, whatever its
        // name.
        w.tmp.write(std::string(c.file) + "2", "y\n");
        ASSERT_TRUE(runMainLoopUntil([&] { return w.callbacks > before; })) << c.folder;
    }
}

TEST(GitMetadataWatcherTests, StopCancelsAPendingCallback) {
    WatchedRepository w;
    // Long enough that a slow machine still stops it while it is pending.
    w.watcher->debounceDelay = 5s;
    // The content is the same as before; the write alone is what counts.
    w.tmp.write("repo/.git/HEAD", "ref: refs/heads/main\n");
    ASSERT_TRUE(runMainLoopUntil([&] { return !w.watcher->pendingPaths().empty(); }));
    w.watcher->stop();
    // Shortened for the restart below, so that its callback comes soon after the write.
    w.watcher->debounceDelay = 500ms;
    EXPECT_FALSE(w.watcher->isWatching());
    // Pending paths stay for the owner to clear.
    EXPECT_FALSE(w.watcher->pendingPaths().empty());
    runMainLoopFor(1000ms);
    EXPECT_EQ(w.callbacks, 0);
    // A restart forgets them and watches again.
    w.watcher->start();
    EXPECT_TRUE(w.watcher->pendingPaths().empty());
    w.tmp.write("repo/.git/HEAD", "ref: refs/heads/main\n");
    // The count is exactly one: the write made before the stop adds no callback of its own after
    // the restart.
    ASSERT_TRUE(runMainLoopUntil([&] { return w.callbacks == 1; }));
}

TEST(GitMetadataWatcherTests, WatcherDestroyedWhileItsCallbackIsPending) {
    WatchedRepository w;
    // Long enough for the watcher to be destroyed while the delay is still running.
    w.watcher->debounceDelay = 2s;
    w.tmp.write("repo/.git/index", "x");
    ASSERT_TRUE(runMainLoopUntil([&] { return !w.watcher->pendingPaths().empty(); }));
    w.watcher.reset();
    // Runs past the 2 s delay, so a timer that outlived the watcher would fire here and be
    // noticed.
    runMainLoopFor(2500ms);
    EXPECT_EQ(w.callbacks, 0);
}

TEST(GitMetadataWatcherTests, NoDirectoriesMeansNoWatch) {
    GitMetadataWatcher watcher(plainRepository()); // /r/.git does not exist
    EXPECT_TRUE(watcher.watchedDirectories().empty());
    // Starting with nothing to watch is allowed and leaves the watcher stopped.
    watcher.start();
    EXPECT_FALSE(watcher.isWatching());
}

} // namespace gitMetadataWatcherTests
