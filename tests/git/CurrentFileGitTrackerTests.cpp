/*
 * Runs the tracker against real git repositories and follows the reference it holds in a
 * GitServiceRegistry. update() first takes a reference on the folder of the file, and for a
 * repository not yet known the state stays null until detection has finished on the main loop. The
 * reference then sits on the top level of the repository and a state is published. Many tests
 * therefore check twice: right after update(), before the loop turns, and again after
 * waitForState().
 */
#include "git/CurrentFileGitTracker.h"
#include "git/GitCommandRunner.h"
#include "git/GitServiceRegistry.h"
#include "platform/Log.h"
#include "platform/TemporaryDirectory.h"

#include "GitStateTestSupport.h"
#include "GitTestSupport.h"
#include "LogLines.h"
#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace currentFileGitTrackerTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
using penvarro::platform::FileURL;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A repository with a.md, b.md and docs/c.md committed, and a tracker whose temporary
// folders are only `base/scratch-tmp` (the build tree itself may lie in /tmp).
struct Fixture {
    // Members are initialized in this order: base needs tmp, while root and temporary need base.
    // Destruction runs backwards, so the tracker pointer goes before the registry whose address it
    // was given, and the folder goes last.
    TempDir tmp;
    // Resolves symbolic links in the temporary path, so that URLs built from it can equal a top
    // level reported in resolved form.
    fs::path base = fs::weakly_canonical(tmp.path());
    fs::path root = base / "repo";
    fs::path temporary = base / "scratch-tmp";
    GitServiceRegistry registry;
    std::shared_ptr<CurrentFileGitTracker> tracker;

    Fixture() {
        initRepository(root);
        tmp.write("repo/a.md", "alpha\n");
        tmp.write("repo/b.md", "beta\n");
        tmp.write("repo/docs/c.md", "gamma\n");
        commitAll(root);
        fs::create_directories(temporary);
        CurrentFileGitTracker::Options options;
        options.registry = &registry;
        options.temporaryDirectories = std::vector<fs::path>{temporary};
        tracker = CurrentFileGitTracker::create(std::move(options));
    }
    // Runs while the registry still exists, since members are destroyed after this body. Some
    // tests have already called teardown() themselves, so a second call must be accepted.
    ~Fixture() { tracker->teardown(); }

    // The URL check keeps the state of an earlier file from ending the wait, and a revision of at
    // least 1 means that the first result is in, not just that the state was created.
    bool waitForState(const fs::path& file) {
        return runMainLoopUntil([&] {
            auto state = tracker->state();
            return state && state->fileURL() == FileURL(file) && state->revision() >= 1;
        });
    }
};

} // namespace

TEST(CurrentFileGitTrackerTests, AFileInASubfolderMovesTheReferenceToTheTopLevel) {
    Fixture f;
    const FileURL docs(f.root / "docs", true);
    const FileURL top(f.root, true);
    f.tracker->update(FileURL(f.root / "docs" / "c.md"));
    // The main loop has not run since update(), so this sees the provisional reference on docs,
    // before the top level is known.
    EXPECT_EQ(f.tracker->acquiredDirectory(), docs);
    EXPECT_EQ(f.registry.referenceCount(docs), 1);
    EXPECT_EQ(f.tracker->state(), nullptr);

    ASSERT_TRUE(f.waitForState(f.root / "docs" / "c.md"));
    // The move must leave no reference behind: docs drops from 1 to 0 while the top level goes to
    // 1.
    EXPECT_EQ(f.tracker->acquiredDirectory(), top);
    EXPECT_EQ(f.registry.referenceCount(docs), 0);
    EXPECT_EQ(f.registry.referenceCount(top), 1);
    EXPECT_EQ(f.tracker->state()->provider(), f.tracker->fileGitService());
    EXPECT_EQ(f.tracker->state()->headContent(), std::optional<std::string>("gamma\n"));
    EXPECT_FALSE(f.tracker->state()->hasUncommittedChanges());
    EXPECT_EQ(f.tracker->state()->revision(), 1u);
}

TEST(CurrentFileGitTrackerTests, SwitchingInsideOneRepositoryMakesANewStateWithoutAStatusRun) {
    Fixture f;
    f.tracker->update(FileURL(f.root / "a.md"));
    ASSERT_TRUE(f.waitForState(f.root / "a.md"));
    // Holding this pointer keeps the old state alive, so the new one cannot land at the same
    // address and the comparison below means something.
    auto first = f.tracker->state();
    platform::LogCapture capture;
    // Taken after a.md has settled, so the difference further down counts only the runs caused by
    // the switch.
    const auto launches = gitLaunchCount();

    f.tracker->update(FileURL(f.root / "docs" / "c.md"));
    auto second = f.tracker->state();
    ASSERT_NE(second, nullptr); // at once, no waiting
    EXPECT_NE(second, first);
    EXPECT_EQ(second->fileURL(), FileURL(f.root / "docs" / "c.md"));
    EXPECT_FALSE(first->isRefreshing()); // the old state was stopped
    ASSERT_TRUE(f.waitForState(f.root / "docs" / "c.md"));
    EXPECT_EQ(test::countLogLines(capture, "CurrentFileGitTracker", "Git service acquired"), 0u);
    // Only the committed text of the new file was read: one git run, no status, no detection.
    EXPECT_EQ(gitLaunchCount() - launches, 1u);

    // The same file again changes nothing.
    f.tracker->update(FileURL(f.root / "docs" / "c.md"));
    EXPECT_EQ(f.tracker->state(), second);
}

TEST(CurrentFileGitTrackerTests, SwitchingToAnotherRepositoryReleasesFirst) {
    Fixture f;
    auto other = f.base / "other";
    initRepository(other);
    f.tmp.write("other/o.md", "omega\n");
    commitAll(other);
    f.tracker->update(FileURL(f.root / "a.md"));
    ASSERT_TRUE(f.waitForState(f.root / "a.md"));
    f.tracker->update(FileURL(other / "o.md"));
    // Checked before the loop turns: the old reference is gone as soon as update() returns, and
    // there is no state because the other repository still has to be detected.
    EXPECT_EQ(f.registry.referenceCount(FileURL(f.root, true)), 0);
    EXPECT_EQ(f.tracker->state(), nullptr);
    ASSERT_TRUE(f.waitForState(other / "o.md"));
    EXPECT_EQ(f.tracker->state()->headContent(), std::optional<std::string>("omega\n"));
}

TEST(CurrentFileGitTrackerTests, FilesWithoutStateReleaseTheService) {
    struct Case {
        const char* name;
        // A function, because the path depends on a fixture that is made anew for each case. It is
        // called only after a.md has a state, so every case tests a release and not just a refusal
        // to start.
        std::function<std::optional<FileURL>(Fixture&)> file;
    };
    const std::vector<Case> cases = {
        {"untitled", [](Fixture&) { return std::optional<FileURL>(); }},
        {"temporary folder", [](Fixture& f) { return std::optional(FileURL(f.tmp.write("scratch-tmp/t.md", "t"))); }},
        {"deep in the temporary folder",
         [](Fixture& f) { return std::optional(FileURL(f.tmp.write("scratch-tmp/x/y/t.md", "t"))); }},
        {"no longer exists", [](Fixture& f) { return std::optional(FileURL(f.root / "gone.md")); }},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.tracker->update(FileURL(f.root / "a.md"));
        ASSERT_TRUE(f.waitForState(f.root / "a.md")) << c.name;
        f.tracker->update(c.file(f));
        EXPECT_EQ(f.tracker->state(), nullptr) << c.name;
        EXPECT_EQ(f.tracker->fileGitService(), nullptr) << c.name;
        EXPECT_EQ(f.tracker->currentFileURL(), std::nullopt) << c.name;
        // Zero entries is stricter than a zero count: the registry must drop the entry itself.
        EXPECT_EQ(f.registry.entryCount(), 0u) << c.name;
    }
}

TEST(CurrentFileGitTrackerTests, TheMachinesTemporaryFoldersAsAPathTable) {
    // GLib takes this folder from the environment, so it may differ from /tmp. Where it is /tmp,
    // the first two rows merely repeat what later ones check.
    const std::string systemTmp = fs::path(g_get_tmp_dir()).lexically_normal().string();
    struct Case {
        std::string path;
        bool temporary;
    };
    // Matching goes by whole path components: /tmpdata begins with the letters of /tmp but is not
    // inside it. The folder itself counts as temporary, and a folder named tmp elsewhere does not.
    const std::vector<Case> table = {
        {systemTmp, true},
        {systemTmp + "/a/b/c/notes.md", true},
        {"/tmp", true},
        {"/tmp/deep/inside/notes.md", true},
        {"/tmpdata/notes.md", false},
        {"/var/tmp/notes.md", true},
        {"/var/tmpfiles/notes.md", false},
        {"/home/user/tmp/notes.md", false},
    };
    for (const auto& c : table)
        EXPECT_EQ(platform::isInTemporaryDirectory(c.path, platform::machineTemporaryDirectories()), c.temporary)
            << c.path;
}

TEST(CurrentFileGitTrackerTests, AFileOutsideAnyRepositoryKeepsItsFolderReferenceAndGetsNoState) {
    Fixture f;
    auto loose = f.tmp.write("loose/n.md", "n");
    f.tracker->update(FileURL(loose));
    const FileURL folder(loose.parent_path(), true);
    // Detection must be over, and the loop must turn a little for the tracker to react. Otherwise
    // a null state would only show that nothing had happened yet.
    runBlocking(f.registry.waitForInitialization(folder));
    test::runMainLoopFor(30ms);
    EXPECT_EQ(f.tracker->state(), nullptr);
    EXPECT_EQ(f.tracker->acquiredDirectory(), folder);
    EXPECT_EQ(f.registry.referenceCount(folder), 1);
    f.tracker->teardown();
    EXPECT_EQ(f.registry.referenceCount(folder), 0);
}

TEST(CurrentFileGitTrackerTests, TeardownWhileASetUpWaitsReleasesAndTheSetUpDoesNothing) {
    Fixture f;
    f.tracker->update(FileURL(f.root / "docs" / "c.md"));
    // The loop has not turned since update(), so the set-up is still pending here.
    f.tracker->teardown();
    EXPECT_EQ(f.registry.entryCount(), 0u);
    // Gives the abandoned set-up time to resume. The second entry count would then catch it taking
    // a reference again.
    test::runMainLoopFor(200ms);
    EXPECT_EQ(f.tracker->state(), nullptr);
    EXPECT_EQ(f.registry.entryCount(), 0u);
}

TEST(CurrentFileGitTrackerTests, QuickSwitchesLeaveOnlyTheLastFileWithAState) {
    Fixture f;
    auto other = f.base / "other";
    initRepository(other);
    f.tmp.write("other/o.md", "omega\n");
    commitAll(other);
    f.tracker->update(FileURL(other / "o.md"));
    f.tracker->update(FileURL(f.root / "a.md"));
    ASSERT_TRUE(f.waitForState(f.root / "a.md"));
    // Leaves time for a late answer about o.md, which must neither replace the state of a.md nor
    // bring back a registry entry.
    test::runMainLoopFor(100ms);
    EXPECT_EQ(f.tracker->state()->fileURL(), FileURL(f.root / "a.md"));
    EXPECT_EQ(f.registry.referenceCount(FileURL(other, true)), 0);
    EXPECT_EQ(f.registry.entryCount(), 1u);
}

} // namespace currentFileGitTrackerTests
