/*
 * Exercises the counted sharing of one git service per folder. Acquire creates the service on
 * first use and starts its initialization in the background; further acquires of the same key
 * return the same object, and the last release stops it and removes the entry. Code that needs the
 * first status awaits the initialization, which must finish even for a folder without a repository
 * or one released early. The tests use registries of their own, so their counts start at zero.
 */
#include "git/GitCommandRunner.h"
#include "git/GitServiceRegistry.h"
#include "platform/Log.h"

#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gitServiceRegistryTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
using penvarro::platform::FileURL;
using penvarro::platform::LogCapture;
using penvarro::platform::LogLevel;
using penvarro::platform::runBlocking;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Counts the captured lines of the registry's own category, leaving out what the git runner logs
// meanwhile. Each comparison adds 0 or 1.
int linesContaining(const LogCapture& capture, std::string_view text) {
    int n = 0;
    for (const auto& line : capture.lines("GitServiceRegistry")) n += line.message.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(GitServiceRegistryTests, AcquiresShareOneServiceUntilTheLastRelease) {
    TempDir tmp;
    initRepository(tmp.path());
    GitServiceRegistry registry;
    LogCapture capture;
    FileURL location(tmp.path(), true);
    auto first = registry.acquire(location);
    auto second = registry.acquire(location);
    EXPECT_EQ(first, second);
    EXPECT_EQ(registry.referenceCount(location), 2);
    EXPECT_EQ(linesContaining(capture, "Acquired git service (new) for: "), 1);
    // Acquire returns before git has been asked anything, so the repository can be checked only
    // after this wait.
    runBlocking(registry.waitForInitialization(location));
    EXPECT_TRUE(first->hasRepository());

    // One holder is left, so the service must go on working and nothing is logged as stopped.
    registry.release(location);
    EXPECT_EQ(registry.referenceCount(location), 1);
    EXPECT_TRUE(first->hasRepository());
    EXPECT_EQ(linesContaining(capture, "Released git service (stopped) for: "), 0);
    // Read before the last release, so that the single publication made by stopping shows as
    // exactly one step.
    auto revision = first->statusRevision();
    registry.release(location);
    // The entry goes at once, but the local pointers keep the stopped service alive, which is why
    // it can still be examined below.
    EXPECT_EQ(registry.entryCount(), 0u);
    EXPECT_EQ(linesContaining(capture, "Released git service (stopped) for: "), 1);
    // Stopped: empty and published once more.
    EXPECT_FALSE(first->hasRepository());
    EXPECT_EQ(first->statusRevision(), revision + 1);

    // A new acquire makes a new service with its own initialization.
    auto third = registry.acquire(location);
    // The first service is still held here, so its address cannot have been reused and the
    // comparison truly shows a new object.
    EXPECT_NE(third, first);
    EXPECT_EQ(linesContaining(capture, "Acquired git service (new) for: "), 2);
    runBlocking(registry.waitForInitialization(location));
    EXPECT_TRUE(third->hasRepository());
    registry.release(location);
}

TEST(GitServiceRegistryTests, KeysAreStandardizedButLinksAreNotFollowed) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "a" / "b");
    fs::create_directories(tmp.path() / "a" / "c");
    fs::create_directory_symlink(tmp.path() / "a" / "c", tmp.path() / "link");
    GitServiceRegistry registry;
    // Joined as a string so that the ".." reaches the registry, which has to resolve it:
    // "/a/b/../c" and "/a/c" are one key.
    auto dotted = registry.acquire(FileURL(tmp.path().string() + "/a/b/../c", true));
    // Given without the directory flag, which must not make a different key either.
    auto plain = registry.acquire(FileURL(tmp.path() / "a" / "c"));
    EXPECT_EQ(dotted, plain);
    EXPECT_EQ(dotted->locationDirectory(), FileURL(tmp.path() / "a" / "c", true));
    // The link leads to the same folder, but keys are cleaned as text and not resolved on disk, so
    // it gets a service of its own.
    auto viaLink = registry.acquire(FileURL(tmp.path() / "link", true));
    EXPECT_NE(viaLink, plain);
    EXPECT_EQ(registry.entryCount(), 2u);
    // Three releases balance three acquires, two for the folder and one for the link. Each is
    // spelled differently from its acquire where possible, to show that release cleans its key in
    // the same way.
    registry.release(FileURL(tmp.path() / "a" / "c"));
    registry.release(FileURL(tmp.path().string() + "/a/./c/", true));
    registry.release(FileURL(tmp.path() / "link"));
    EXPECT_EQ(registry.entryCount(), 0u);
}

TEST(GitServiceRegistryTests, UnbalancedReleaseIsLoggedAndChangesNothing) {
    TempDir tmp;
    GitServiceRegistry registry;
    auto kept = registry.acquire(FileURL(tmp.path(), true));
    LogCapture capture;
    // The key was never acquired. The error must leave the other entry's count as it was.
    registry.release(FileURL(tmp.path() / "never", true));
    EXPECT_TRUE(capture.contains(LogLevel::Error, "Unbalanced release for: "));
    EXPECT_EQ(registry.referenceCount(FileURL(tmp.path(), true)), 1);
    registry.release(FileURL(tmp.path(), true));
    // The release before this one used up the only reference, so this is one too many. Together
    // with the unknown key that makes two error lines.
    registry.release(FileURL(tmp.path(), true));
    EXPECT_EQ(linesContaining(capture, "Unbalanced release for: "), 2);
}

TEST(GitServiceRegistryTests, ManyWaitersOfInitialization) {
    TempDir tmp;
    initRepository(tmp.path());
    tmp.write("a.md", "a\n");
    GitServiceRegistry registry;
    FileURL location(tmp.path(), true);

    // Never acquired: at once.
    bool immediate = false;
    // Started in this mode, the coroutine runs inside the call until it first suspends. The flag
    // is therefore set by the next line only if the wait did not suspend at all.
    platform::detach(
        [&]() -> platform::Task<void> {
            co_await registry.waitForInitialization(location);
            immediate = true;
        },
        platform::StartMode::Immediately);
    EXPECT_TRUE(immediate);

    auto service = registry.acquire(location);
    int released = 0;
    std::vector<bool> sawStatus;
    // The coroutines capture locals by reference, so the test must not go on to its end before all
    // three have finished.
    std::vector<platform::DetachedTask> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(platform::detach([&]() -> platform::Task<void> {
            co_await registry.waitForInitialization(location);
            ++released;
            // Evaluated as each waiter resumes, it shows that waiting covers the first status load
            // and not just finding the repository: the untracked file already has a status by
            // then.
            sawStatus.push_back(service->hasRepository() && service->statusRevision() >= 1 &&
                                service->status(FileURL(tmp.path() / "a.md"), false).has_value());
        }));
    }
    ASSERT_TRUE(test::runMainLoopUntil([&] { return released == 3; }));
    // All the waiters are released, and each sees the loaded state.
    EXPECT_EQ(sawStatus, (std::vector<bool>{true, true, true}));

    // Long finished: at once again.
    immediate = false;
    platform::detach(
        [&]() -> platform::Task<void> {
            co_await registry.waitForInitialization(location);
            immediate = true;
        },
        platform::StartMode::Immediately);
    EXPECT_TRUE(immediate);
    registry.release(location);
}

TEST(GitServiceRegistryTests, ReleaseDuringInitializationStillReleasesWaiters) {
    TempDir tmp;
    GitServiceRegistry registry;
    FileURL location(tmp.path() / "plain", true);
    fs::create_directories(location.path());
    // The folder exists but holds no repository. The returned service is not kept, so the test
    // relies on the registry alone.
    registry.acquire(location);
    bool done = false;
    auto waiter = platform::detach([&]() -> platform::Task<void> {
        co_await registry.waitForInitialization(location);
        done = true;
    });
    // Drops the last reference without waiting for the initialization. A waiter left suspended
    // after this would never resume, as nobody else would release it.
    registry.release(location);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return waiter.isFinished(); }));
    EXPECT_TRUE(done);
}

TEST(GitServiceRegistryTests, FolderOutsideAnyRepositoryCompletesItsInitialization) {
    TempDir tmp;
    GitServiceRegistry registry;
    FileURL location(tmp.path(), true);
    auto service = registry.acquire(location);
    // Finding no repository is a normal end of initialization. If it were not signalled, this
    // blocking wait would hang.
    runBlocking(registry.waitForInitialization(location));
    EXPECT_FALSE(service->hasRepository());
    EXPECT_TRUE(service->fileStatuses().empty());
    // The shared registry is one object for the whole process, unlike the local ones used in these
    // tests.
    EXPECT_EQ(&GitServiceRegistry::shared(), &GitServiceRegistry::shared());
    registry.release(location);
}

} // namespace gitServiceRegistryTests
