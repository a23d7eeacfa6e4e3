/*
 * Checks how FileGitState combines a change flag and the committed text of one file into a
 * revision number that observers can follow. Results reach it in two ways: from the service,
 * through the main loop, or straight from a test through applyResult(). The first result makes
 * revision 1, and later ones count only if the flag or the text differs. Tests that use the
 * service write files, refresh it and then run the loop until the state has caught up.
 */
#include "git/FileGitState.h"
#include "git/GitCommandRunner.h"
#include "git/GitStatusService.h"

#include "GitStateTestSupport.h"
#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fileGitStateTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
namespace gittest = penvarro::test::gittest;
using namespace penvarro::test::gitstate;
using penvarro::platform::FileURL;
using penvarro::platform::runBlocking;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Fixture {
    TempDir tmp;
    fs::path root = fs::weakly_canonical(tmp.path()) / "repo";
    std::shared_ptr<GitStatusService> service;
    // The commit comes first and detection runs to its end before the refresh, so every test
    // starts from a service that has already read a clean repository.
    Fixture() {
        initRepository(root);
        tmp.write("repo/a.md", "alpha\n");
        commitAll(root);
        service = GitStatusService::create(FileURL(root, true));
        runBlocking(service->detectRepository());
        refresh();
    }
    ~Fixture() { service->stop(); }
    // Blocks until the service is done, but a state recomputes afterwards on its own, so callers
    // still have to run the main loop before they look at it.
    void refresh() {
        service->refresh(GitStatusRefreshReason::manual);
        runBlocking(service->waitForRefreshTask());
    }
    // A state that is not refreshing may simply not have begun, so the revision is checked too.
    // EXPECT is used because ASSERT needs a function returning void; on a timeout the failure is
    // recorded and the state is still returned.
    std::shared_ptr<FileGitState> settled(const fs::path& file) {
        auto state = FileGitState::create(FileURL(file), service);
        EXPECT_TRUE(runMainLoopUntil([&] { return !state->isRefreshing() && state->revision() >= 1; }));
        return state;
    }
};

} // namespace

TEST(FileGitStateTests, TheFirstResultIsRevisionOneAndLaterOnesOnlyOnChange) {
    Fixture f;
    auto state = FileGitState::create(FileURL(f.root / "a.md"), f.service);
    EXPECT_EQ(state->revision(), 0u);
    // Nothing at all is still a first result.
    state->applyResult(100, std::nullopt, false);
    EXPECT_EQ(state->revision(), 1u);
    // The counters start after revision 1, so they see only the steps to 2 and 3, which gives the
    // count of 2 at the end. The text changes once, from none to "text".
    ChangeCounter revisions([&] { (void)state->revision(); });
    ChangeCounter heads([&] { (void)state->headContent(); });
    state->applyResult(101, std::nullopt, false);
    EXPECT_EQ(state->revision(), 1u);
    state->applyResult(102, "text", false);
    EXPECT_EQ(state->revision(), 2u);
    // The text is the same and only the flag differs, which is enough for a new revision.
    state->applyResult(103, "text", true);
    EXPECT_EQ(state->revision(), 3u);
    EXPECT_EQ(heads.count, 1); // the text was set once
    // An older generation is dropped, also one that would change something.
    state->applyResult(99, "old", false);
    EXPECT_EQ(state->headContent(), std::optional<std::string>("text"));
    EXPECT_EQ(state->revision(), 3u);
    EXPECT_EQ(revisions.count, 2);
    state->stop();
}

TEST(FileGitStateTests, TheChangeFlagIsAStatusOrANewFile) {
    Fixture f;
    f.tmp.write("repo/modified.md", "one\n");
    f.tmp.write("repo/staged.md", "two\n");
    f.tmp.write("repo/clean.md", "three\n");
    commitAll(f.root);
    f.tmp.write("repo/modified.md", "one changed\n");
    f.tmp.write("repo/untracked.md", "new\n");
    f.tmp.write("repo/added.md", "added\n");
    // Now the file is in the index but not in HEAD, so it counts as changed and has no committed
    // text.
    gittest::git(f.root, {"add", "added.md"});
    f.refresh();
    struct Case {
        const char* name;
        bool changed;
        std::optional<std::string> head;
    };
    // For modified.md the expected text is the committed "one\n", not what is on disk. The
    // untracked and the added file look alike here, since HEAD has neither.
    for (const Case& c : {Case{"modified.md", true, "one\n"}, Case{"clean.md", false, "three\n"},
                          Case{"untracked.md", true, std::nullopt}, Case{"added.md", true, std::nullopt}}) {
        auto state = f.settled(f.root / c.name);
        EXPECT_EQ(state->hasUncommittedChanges(), c.changed) << c.name;
        EXPECT_EQ(state->headContent(), c.head) << c.name;
        // The flag and the text arrive as one result, so a changed file does not reach revision 2.
        EXPECT_EQ(state->revision(), 1u) << c.name;
        state->stop();
    }
}

TEST(FileGitStateTests, ARefreshOfTheServiceRecomputesAndACommitMovesTheRevisionOnce) {
    Fixture f;
    auto state = f.settled(f.root / "a.md");
    f.tmp.write("repo/a.md", "alpha 2\n");
    f.refresh();
    ASSERT_TRUE(runMainLoopUntil([&] { return state->hasUncommittedChanges(); }));
    EXPECT_EQ(state->revision(), 2u);
    // An unchanged refresh leaves the revision alone.
    f.refresh();
    // Lets a recomputation begin. Without this the next wait could pass at once, before anything
    // had started.
    test::runMainLoopFor(200ms);
    ASSERT_TRUE(runMainLoopUntil([&] { return !state->isRefreshing(); }));
    EXPECT_EQ(state->revision(), 2u);
    // The commit changes the text and the flag: one revision.
    commitAll(f.root);
    f.refresh();
    ASSERT_TRUE(runMainLoopUntil([&] { return !state->hasUncommittedChanges(); }));
    // Waiting for the flag alone could stop too early to notice a further revision.
    ASSERT_TRUE(runMainLoopUntil([&] { return !state->isRefreshing(); }));
    EXPECT_EQ(state->headContent(), std::optional<std::string>("alpha 2\n"));
    EXPECT_EQ(state->revision(), 3u);
    state->stop();
}

TEST(FileGitStateTests, AFailedGitShowKeepsThePreviousState) {
    Fixture f;
    auto state = f.settled(f.root / "a.md");
    ASSERT_EQ(state->headContent(), std::optional<std::string>("alpha\n"));
    const std::string saved = gitExecutablePath();
    // Nothing exists at this path, so git cannot be started and the refresh ends without a result.
    setGitExecutablePath((f.tmp.path() / "no-such-git").string());
    state->refresh();
    ASSERT_TRUE(runMainLoopUntil([&] { return !state->isRefreshing(); }));
    setGitExecutablePath(saved);
    EXPECT_EQ(state->headContent(), std::optional<std::string>("alpha\n"));
    // A failure must not pass for a file without committed text: that would clear the text and
    // make revision 2.
    EXPECT_EQ(state->revision(), 1u);
    state->stop();
}

TEST(FileGitStateTests, AStoppedStateFreezesAndIgnoresRefreshes) {
    Fixture f;
    auto state = f.settled(f.root / "a.md");
    // Stopped before the edit, so the change that the service finds afterwards must not reach this
    // state, even with the loop running.
    state->stop();
    f.tmp.write("repo/a.md", "changed\n");
    f.refresh();
    test::runMainLoopFor(200ms);
    EXPECT_FALSE(state->hasUncommittedChanges());
    EXPECT_EQ(state->revision(), 1u);
}

} // namespace fileGitStateTests
