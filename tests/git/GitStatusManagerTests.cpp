/*
 * Runs a GitStatusManager over real folders and repositories in a temporary directory and checks
 * how it follows the pin list. A test sets pins, starts the manager, then reads back its keys,
 * services, watchers and statuses. The fixture's registry is shared by test and manager, so its
 * reference counts show what the manager holds. Detection and watching finish on the main loop,
 * which is why most checks come after runBlocking or runMainLoopUntil. Throttle time comes from a
 * clock that the tests move by hand.
 */
#include "git/GitServiceRegistry.h"
#include "git/GitStatusManager.h"
#include "platform/Log.h"

#include "GitStateTestSupport.h"
#include "GitTestSupport.h"
#include "LogLines.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace gitStatusManagerTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
using namespace penvarro::test::gitstate;
using penvarro::platform::FileURL;
using penvarro::platform::LogCapture;
using penvarro::platform::runBlocking;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Time stands still until a test adds to now. The returned function captures this, so the clock
// has to stay at its address and outlive whatever calls it.
struct ManualClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000h;
    GitStatusManager::Clock function() {
        return [this] { return now; };
    }
};

// A registry, a pin list and a manager over them with a short watcher debounce.
struct Fixture {
    // Member order matters here. Members are destroyed in reverse, so the manager reference goes
    // first, before the clock, the pins and the registry that its options point into.
    TempDir tmp;
    // Links in the temporary path are resolved once here, so that paths built from base can be
    // compared with the resolved paths that git reports.
    fs::path base = fs::weakly_canonical(tmp.path());
    GitServiceRegistry registry;
    platform::Observable<std::vector<model::PinnedLocation>> pins;
    ManualClock clock;
    std::shared_ptr<GitStatusManager> manager;

    // Pins set before this call are taken up during it: tests read pinKeys() straight afterwards,
    // without running the main loop. The options hold pointers into the fixture, so the fixture
    // must not be moved after this.
    void start() {
        GitStatusManager::Options options;
        // This read is the manager's one link to the pin list, so later pins.set calls reach it
        // through here.
        options.pinnedLocations = [this] { return pins.get(); };
        options.registry = &registry;
        options.clock = clock.function();
        options.watcherDebounce = 50ms;
        manager = GitStatusManager::create(std::move(options));
    }
    // The commit leaves a.md tracked and the folder without a status. Overwriting a.md afterwards
    // therefore gives modified, while a new file gives untracked.
    fs::path repository(const std::string& name) {
        auto root = base / name;
        initRepository(root);
        tmp.write(name + "/a.md", "alpha\n");
        commitAll(root);
        return root;
    }
    void waitForInitialization(const fs::path& folder) {
        runBlocking(registry.waitForInitialization(FileURL(folder, true)));
    }
    // The result says whether the detection ended within the wait, so callers assert it before
    // they go on.
    bool waitUntilIdle(const fs::path& folder) {
        return runMainLoopUntil([&] { return !manager->isDetecting(FileURL(folder, true)); });
    }
};

// Counts lines, not occurrences: the comparison adds 0 or 1 per line, even if the text stands in
// it twice.
int linesContaining(const LogCapture& capture, std::string_view text) {
    int n = 0;
    for (const auto& line : capture.lines("GitStatusManager")) n += line.message.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(GitStatusManagerTests, KeysAreTheStandardizedFolderOfTheLastKnownPath) {
    Fixture f;
    auto root = f.repository("repo");
    LogCapture capture;
    // Both spellings reduce to the repository folder, so two pins share one key, one registry
    // reference and one log line. The repository has no folder named sub, so the reduction cannot
    // depend on finding it on disk.
    f.pins.set({pin(root.string() + "/sub/..//"), pin(root.string() + "/./")});
    f.start();
    const FileURL key(root, true);
    ASSERT_EQ(f.manager->pinKeys(), std::vector<FileURL>{key});
    EXPECT_EQ(f.registry.referenceCount(key), 1);
    EXPECT_EQ(linesContaining(capture, "Added git service for: "), 1);
    EXPECT_EQ(GitStatusManager::locationKey(pin(root.string() + "/x/../")), key);
    EXPECT_TRUE(GitStatusManager::locationKey(pin(root.string())).hasDirectoryPath());

    // A status query by the plain path finds the pin; the folder's own roll-up is returned.
    f.waitForInitialization(root);
    EXPECT_EQ(f.manager->status(FileURL(root)), std::nullopt); // clean
    f.tmp.write("repo/a.md", "changed\n");
    f.manager->serviceFor(key)->refresh(GitStatusRefreshReason::manual);
    // The manager answers from what the service has published, so the refresh must have ended
    // before the next status query.
    runBlocking(f.manager->serviceFor(key)->waitForRefreshTask());
    EXPECT_EQ(f.manager->status(FileURL(root.string() + "/")), GitFileStatus::modified);
    EXPECT_EQ(f.manager->status(FileURL(root / "a.md")), std::nullopt); // no pin's key
}

TEST(GitStatusManagerTests, ReorderingPinsChangesNothingAndUnpinningReleases) {
    Fixture f;
    auto one = f.repository("one");
    auto two = f.repository("two");
    auto p1 = pin(one.string(), 0);
    auto p2 = pin(two.string(), 1);
    f.pins.set({p1, p2});
    f.start();
    // The pointers are kept to compare identity after the reorder. An equal but rebuilt service or
    // watcher would fail the checks below.
    auto s1 = f.manager->serviceFor(FileURL(one, true));
    auto s2 = f.manager->serviceFor(FileURL(two, true));
    auto w1 = f.manager->watcherFor(FileURL(one, true));
    ASSERT_TRUE(s1 && s2 && w1);

    // Capturing begins after start(), so the two "Added git service" lines of the initial pins are
    // not in the count of 0 expected below.
    LogCapture capture;
    p1.sortOrder = 1;
    p2.sortOrder = 0;
    f.pins.set({p2, p1});
    // No change is expected, so there is no condition to wait for. The loop runs for a fixed time
    // to let a wrong reaction show itself.
    test::runMainLoopFor(50ms);
    EXPECT_EQ(f.manager->serviceFor(FileURL(one, true)), s1);
    EXPECT_EQ(f.manager->serviceFor(FileURL(two, true)), s2);
    EXPECT_EQ(f.manager->watcherFor(FileURL(one, true)), w1);
    EXPECT_EQ(f.registry.referenceCount(FileURL(one, true)), 1);
    EXPECT_EQ(linesContaining(capture, "Added git service"), 0);
    EXPECT_EQ(linesContaining(capture, "Removed git service"), 0);

    // A pin whose path changed is a new key: the old one goes, the new one comes.
    f.pins.set({p2});
    ASSERT_TRUE(runMainLoopUntil([&] { return f.manager->pinKeys().size() == 1; }));
    // The count falls to 0 although s1 still holds the service: it follows acquire and release,
    // not the shared pointers in circulation.
    EXPECT_EQ(f.registry.referenceCount(FileURL(one, true)), 0);
    EXPECT_EQ(linesContaining(capture, "Removed git service for: " + one.string()), 1);
}

TEST(GitStatusManagerTests, AWatcherStartsOnlyAfterItsServiceIsInitialized) {
    Fixture f;
    auto root = f.repository("repo");
    f.pins.set({pin(root.string())});
    f.start();
    const FileURL key(root, true);
    auto* watcher = f.manager->watcherFor(key);
    ASSERT_NE(watcher, nullptr);
    // This is checked before the main loop has run, while the watcher object exists but the
    // service's initialization has not been waited for.
    EXPECT_FALSE(watcher->isWatching());
    f.waitForInitialization(root);
    // Both conditions are awaited before the write below, because a change made while the watcher
    // is still getting ready could go unnoticed.
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher->isWatching() && watcher->isReady(); }));
    // It watches the pin's folder: a change there reaches the pin's status by itself.
    EXPECT_EQ(f.manager->status(key), std::nullopt);
    f.tmp.write("repo/a.md", "changed\n");
    // The test itself asks for no refresh, so the status can move from nothing to modified only if
    // the watcher sets one off.
    EXPECT_TRUE(runMainLoopUntil([&] { return f.manager->status(key) == GitFileStatus::modified; }));
}

TEST(GitStatusManagerTests, APinRemovedBeforeInitializationIsNeverWatched) {
    Fixture f;
    auto root = f.repository("repo");
    auto other = f.repository("other");
    auto p = pin(root.string());
    platform::LogCapture capture;
    f.pins.set({p, pin(other.string())});
    f.start();
    // Keep the service alive past the unpin so its initialization completes normally.
    auto service = f.registry.acquire(FileURL(root, true));
    // Index 1 is the other pin. It then stands alone at index 0, which is where the next pins.set
    // takes it from.
    f.pins.set({f.pins.peek()[1]});
    // The loop must see the shorter list before the pin returns. Two sets in one turn could look
    // like no removal at all, and no second watcher would be made.
    ASSERT_TRUE(runMainLoopUntil([&] { return f.manager->pinKeys().size() == 1; }));
    f.pins.set({f.pins.peek()[0], p}); // pinned again: a new watcher
    ASSERT_TRUE(runMainLoopUntil([&] { return f.manager->pinKeys().size() == 2; }));
    auto* watcher = f.manager->watcherFor(FileURL(root, true));
    f.waitForInitialization(root);
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher->isWatching(); }));
    f.waitForInitialization(other);
    // The extra time gives the dropped first watcher a chance to start if it were going to, which
    // would raise the count below to 3.
    test::runMainLoopFor(30ms);
    // The other pin's watcher and the second one of this pin: the first was never started.
    EXPECT_EQ(test::countLogLines(capture, "GitStatusManager", "Watching the repository metadata of"), 2u);
    // Gives back the test's own reference. The remaining 1 belongs to the pin that was added
    // again.
    f.registry.release(FileURL(root, true));
    EXPECT_EQ(f.registry.referenceCount(FileURL(root, true)), 1);
}

// A pin whose folder does not exist yields no key and no reference, while the valid pin beside it
// is served as usual.
TEST(GitStatusManagerTests, AMissingFolderGetsNothingAndIsLoggedOnce) {
    Fixture f;
    auto root = f.repository("repo");
    LogCapture capture;
    f.pins.set({pin((f.base / "gone").string()), pin(root.string())});
    f.start();
    EXPECT_EQ(f.manager->pinKeys(), std::vector<FileURL>{FileURL(root, true)});
    EXPECT_EQ(f.registry.referenceCount(FileURL(f.base / "gone", true)), 0);
    auto again = f.pins.peek();
    f.pins.set(again); // another pin-list change
    test::runMainLoopFor(30ms);
    EXPECT_EQ(linesContaining(capture, "Skipped git service for missing folder"), 1);
    EXPECT_EQ(f.manager->status(FileURL(f.base / "gone", true)), std::nullopt);
    // Asking about a missing folder must not start a detection. The tests below show that the same
    // question about a pinned plain folder does start one.
    EXPECT_EQ(f.manager->detectionStartCount(), 0u);
}

TEST(GitStatusManagerTests, TheUnforcedThrottleIsStrictOnTheMonotonicClock) {
    Fixture f;
    auto plain = f.base / "plain";
    fs::create_directories(plain);
    f.pins.set({pin(plain.string())});
    f.start();
    f.waitForInitialization(plain);
    const FileURL key(plain, true);

    EXPECT_EQ(f.manager->status(key), std::nullopt);
    // The query returned nothing, but since the folder has no repository it also started a
    // detection in the background, hence a count of 1.
    EXPECT_EQ(f.manager->detectionStartCount(), 1u);
    ASSERT_TRUE(f.waitUntilIdle(plain));

    struct Step {
        std::chrono::milliseconds advance;
        std::uint64_t expectedStarts;
    };
    // Measured from the previous start: 1.999 s is too early, 2.0 s is allowed.
    for (const Step& step : {Step{1000ms, 1}, Step{999ms, 1}, Step{1ms, 2}, Step{1999ms, 2}, Step{1ms, 3}}) {
        // Time adds up across refused queries. At 1000, 1999 and 2000 ms after the first start the
        // counts are 1, 1 and 2; at 1999 and 2000 ms after the second they are 2 and 3. If a
        // refused query restarted the measure, the third step would see just 1 ms and fail.
        f.clock.now += step.advance;
        f.manager->status(key);
        EXPECT_EQ(f.manager->detectionStartCount(), step.expectedStarts) << step.advance.count();
        // A running detection would also hold back the next start. Waiting for it to end leaves
        // the clock as the sole reason for a refusal.
        ASSERT_TRUE(f.waitUntilIdle(plain));
    }
    // A clock that never moves never allows another unforced start.
    f.manager->status(key);
    // The clock still stands at the moment of the third start, so 0 ms have passed and the query
    // is refused.
    EXPECT_EQ(f.manager->detectionStartCount(), 3u);
}

TEST(GitStatusManagerTests, AForcedDetectionIgnoresTheThrottleButNeverRunsBesideARunningOne) {
    Fixture f;
    auto plain = f.base / "plain";
    fs::create_directories(plain);
    f.pins.set({pin(plain.string())});
    f.start();
    f.waitForInitialization(plain);
    const FileURL key(plain, true);
    auto service = f.manager->serviceFor(key);

    f.manager->status(key);
    // The main loop has not run since the query, so its detection is still going when the forced
    // one is asked for. The forced call is dropped rather than queued: the count stays at 1 here
    // and after the wait.
    ASSERT_TRUE(f.manager->isDetecting(key));
    f.manager->retryRepositoryDetection(key, service, true);
    EXPECT_EQ(f.manager->detectionStartCount(), 1u);
    ASSERT_TRUE(f.waitUntilIdle(plain));

    // The clock has not moved since the first start, so an unforced call would be refused at this
    // point.
    f.manager->retryRepositoryDetection(key, service, true); // within the throttle: allowed
    EXPECT_EQ(f.manager->detectionStartCount(), 2u);
    f.manager->status(key); // unforced while one runs: dropped
    EXPECT_EQ(f.manager->detectionStartCount(), 2u);
    ASSERT_TRUE(f.waitUntilIdle(plain));
}

TEST(GitStatusManagerTests, APinIsToldOnlyWhenItsOwnRollUpMoves) {
    Fixture f;
    auto one = f.repository("one");
    auto two = f.repository("two");
    f.pins.set({pin(one.string()), pin(two.string())});
    f.start();
    f.waitForInitialization(one);
    f.waitForInitialization(two);
    std::vector<model::GitStatusChange> told;
    f.manager->addStatusChangeListener([&](const model::GitStatusChange& change) { told.push_back(change); });
    const FileURL oneKey(one, true);
    const FileURL twoKey(two, true);
    auto service = f.manager->serviceFor(oneKey);
    // Builds a result of the shape a real refresh publishes, with the folder statuses rolled up
    // from the same files. Passing it to applyRefreshResult lets the test choose each state
    // exactly, without running git.
    const auto published = [&](const fs::path& root, std::map<std::string, GitFileStatus> files) {
        GitStatusResult result;
        for (const auto& [name, status] : files) result.fileStatuses.emplace(FileURL(root / name), status);
        result.directoryStatusesByPath = rollUpDirectoryStatuses(result.fileStatuses, FileURL(root, true).path());
        return result;
    };

    // Told at once, as the folder's roll-up and nothing else.
    service->applyRefreshResult(published(one, {{"a.md", GitFileStatus::modified}}), GitStatusRefreshReason::manual);
    // Checked without running the main loop, so the listener must have been called inside
    // applyRefreshResult.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].files.empty());
    EXPECT_EQ(told[0].folders,
              (std::map<std::string, std::optional<GitFileStatus>>{{oneKey.path(), GitFileStatus::modified}}));
    // Another file of the same status below it leaves the roll-up alone: nothing to tell.
    service->applyRefreshResult(
        published(one, {{"a.md", GitFileStatus::modified}, {"sub/b.md", GitFileStatus::modified}}),
        GitStatusRefreshReason::manual);
    // The roll-up now also has an entry for sub, but the pin's key is the root, and that stays
    // modified.
    EXPECT_EQ(told.size(), 1u);
    // Two quick publications: each is told, the last state last.
    service->applyRefreshResult(published(one, {{"a.md", GitFileStatus::conflict}}), GitStatusRefreshReason::manual);
    service->applyRefreshResult(published(one, {}), GitStatusRefreshReason::manual);
    // One change from before plus two new ones: modified to conflict, then conflict to nothing.
    ASSERT_EQ(told.size(), 3u);
    // A status that went away is told as an entry holding nullopt. Leaving the entry out would
    // mean that the folder did not change.
    EXPECT_EQ(told.back().folders,
              (std::map<std::string, std::optional<GitFileStatus>>{{oneKey.path(), std::nullopt}}));
    EXPECT_EQ(f.manager->status(oneKey), std::nullopt);

    // The other pin's change names only that pin.
    f.tmp.write("two/new.md", "x");
    auto other = f.manager->serviceFor(twoKey);
    other->refresh(GitStatusRefreshReason::manual);
    runBlocking(other->waitForRefreshTask());
    // This status comes from a real git run, through the same listener. The count grows by one and
    // the first pin's key is not among the folders.
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told.back().folders,
              (std::map<std::string, std::optional<GitFileStatus>>{{twoKey.path(), GitFileStatus::untracked}}));
}

TEST(GitStatusManagerTests, AFolderThatBecomesARepositoryIsFoundThroughItsWatcher) {
    Fixture f;
    auto folder = f.base / "later";
    fs::create_directories(folder);
    f.pins.set({pin(folder.string())});
    f.start();
    const FileURL key(folder, true);
    f.waitForInitialization(folder);
    auto* watcher = f.manager->watcherFor(key);
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher->isWatching() && watcher->isReady(); }));
    // The watcher runs although there is no repository yet; otherwise nothing would notice the one
    // created below.
    EXPECT_FALSE(f.manager->serviceFor(key)->hasRepository());
    std::vector<model::GitStatusChange> told;
    f.manager->addStatusChangeListener([&](const model::GitStatusChange& change) { told.push_back(change); });

    initRepository(folder);
    f.tmp.write("later/new.md", "x\n");
    // Only hasRepository() is polled here. A status() query could start a detection by itself and
    // hide whether the watcher did the work.
    ASSERT_TRUE(runMainLoopUntil([&] { return f.manager->serviceFor(key)->hasRepository(); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return f.manager->status(key) == GitFileStatus::untracked; }));
    // The row learns of it through the change it is told.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().folders,
              (std::map<std::string, std::optional<GitFileStatus>>{{key.path(), GitFileStatus::untracked}}));
}

} // namespace gitStatusManagerTests
