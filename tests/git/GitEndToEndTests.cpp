/*
 * Follows one file edit through the whole chain, from a real repository on disk to the folder
 * status and the current-file state. A pinned location and an open file both acquire the
 * repository's service from one registry, and the metadata watcher then drives the refresh of
 * both. The test waits on the main loop after each step, because results arrive asynchronously. It
 * ends by letting both holders go and checking that the registry empties.
 */
#include "git/CurrentFileGitTracker.h"
#include "git/GitServiceRegistry.h"
#include "git/GitStatusManager.h"
#include "platform/Defaults.h"

#include "GitStateTestSupport.h"
#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gitEndToEndTests {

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

TEST(GitEndToEndTests, AnEditAndAddInAPinnedRepositoryReachesTheManagerAndTheTracker) {
    TempDir tmp;
    // Resolved up front so that the pinned location, the file URL and the lookup key all use the
    // same spelling of the path that git reports.
    const fs::path root = fs::weakly_canonical(tmp.path()) / "repo";
    initRepository(root);
    tmp.write("repo/notes/a.md", "alpha\n");
    commitAll(root);

    GitServiceRegistry registry;
    platform::Defaults defaults(tmp / "defaults.json");
    filetree::LocationStore::Options storeOptions;
    storeOptions.defaults = &defaults;
    storeOptions.watchFolders = false;
    auto store = filetree::LocationStore::create(std::move(storeOptions));
    store->addPinnedLocations(store->makePinnedLocations({FileURL(root, true)}));
    ASSERT_EQ(store->pinnedLocations().size(), 1u);
    auto manager = GitStatusManager::create(store, &registry);

    CurrentFileGitTracker::Options trackerOptions;
    trackerOptions.registry = &registry;
    // An explicit empty list, since this repository itself lives in a temporary folder.
    trackerOptions.temporaryDirectories = std::vector<fs::path>{};
    auto tracker = CurrentFileGitTracker::create(std::move(trackerOptions));
    const FileURL file(root / "notes" / "a.md");
    tracker->update(file);

    const FileURL key(root, true);
    auto* watcher = manager->watcherFor(key);
    // The edit must come after the watcher runs and the first load is done; otherwise the change
    // could be part of the initial state and no notification would follow.
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher->isWatching() && watcher->isReady(); }));
    ASSERT_TRUE(runMainLoopUntil([&] {
        const auto& shown = tracker->state();
        return shown && shown->fileURL() == file && shown->revision() == 1;
    }));
    // The pin and the current file share the repository's one service.
    EXPECT_EQ(tracker->fileGitService(), manager->serviceFor(key));
    // One reference for the pin and one for the tracker.
    EXPECT_EQ(registry.referenceCount(key), 2);
    // A copy of the pointer, so the check after the edit can show that the same state object was
    // updated in place rather than replaced.
    auto state = tracker->state();
    EXPECT_FALSE(state->hasUncommittedChanges());
    std::vector<model::GitStatusChange> told;
    manager->addStatusChangeListener([&](const model::GitStatusChange& change) { told.push_back(change); });

    tmp.write("repo/notes/a.md", "alpha, edited\n");
    // Saving the file touches the working tree alone, which the metadata watcher ignores. Adding
    // it rewrites the index, and that is what sets off the refresh.
    gittest::git(root, {"add", "notes/a.md"});
    ASSERT_TRUE(runMainLoopUntil([&] { return state->hasUncommittedChanges(); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return !told.empty(); }));
    // The last change is compared, since a refresh may be announced more than once on the way.
    EXPECT_EQ(told.back().folders,
              (std::map<std::string, std::optional<GitFileStatus>>{{key.path(), GitFileStatus::modified}}));
    EXPECT_EQ(manager->status(key), GitFileStatus::modified);
    // Nothing was committed, so the HEAD text is still the original although the file and the
    // index have moved on.
    EXPECT_EQ(state->headContent(), std::optional<std::string>("alpha\n"));
    EXPECT_EQ(tracker->state(), state);

    tracker->teardown();
    // Copied before unpinning, because the call changes the list that the reference from front()
    // points into.
    const auto pinned = store->pinnedLocations().front();
    store->unpin(pinned);
    // Both references must be gone, the tracker's through teardown and the manager's through the
    // unpin, before the count of entries can reach zero.
    ASSERT_TRUE(runMainLoopUntil([&] { return registry.entryCount() == 0; }));
}

} // namespace gitEndToEndTests
