/*
 * Checks how LocationStore reads, caches and refreshes the tags of pinned folders. Pinning starts
 * a first read per folder, later requests either go through a short debounce or are forced at
 * once, and a revision number steps up when cached tags are set for the first time or change. Most
 * tests feed the reads from an in-memory source that counts them and can hold them back at a gate;
 * one uses real extended attributes. Reads finish while the main loop runs, so tests wait until
 * none is running or pending before looking.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "filetree/FileTagStore.h"
#include "filetree/LocationStore.h"

namespace pinnedFolderTagsTests {

using namespace penvarro;
using filetree::LocationStore;
using model::FileTagSet;
using platform::FileURL;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

// Tags served by the test instead of the disk, with a count of reads per folder.
struct FakeTags {
    // Guards tags and reads, because the store calls read() off the main thread while the test
    // looks at the counts.
    std::mutex mutex;
    std::map<std::string, std::optional<FileTagSet>> tags;
    std::map<std::string, int> reads;
    std::optional<std::shared_future<void>> gate; // reads wait for it when set

    // A nullopt value plays a folder whose tags cannot be read; a folder with no entry at all
    // reads as having no tags.
    void set(const fs::path& path, std::optional<FileTagSet> value) {
        std::lock_guard lock(mutex);
        tags[path.string()] = std::move(value);
    }
    int readsOf(const fs::path& path) {
        std::lock_guard lock(mutex);
        return reads[path.string()];
    }
    std::optional<FileTagSet> read(const FileURL& url) {
        std::optional<std::shared_future<void>> wait;
        {
            // Counts the read before waiting, so a test can see that it has begun. The gate is
            // copied and the lock released first; waiting with the mutex held would block
            // readsOf() and the other reads.
            std::lock_guard lock(mutex);
            ++reads[url.path()];
            wait = gate;
        }
        if (wait) wait->wait();
        std::lock_guard lock(mutex);
        auto it = tags.find(url.path());
        return it == tags.end() ? std::optional<FileTagSet>(FileTagSet::empty()) : it->second;
    }
};

FileTagSet tagsNamed(std::vector<std::string> names) {
    return FileTagSet::fromResourceValues(FileTagSet::ResourceValues{std::move(names), 0, std::nullopt});
}

struct PinnedFolderTagsTests : ::testing::Test {
    TempDir dir;
    platform::Defaults defaults{dir / "defaults.json"};
    std::shared_ptr<FakeTags> fake = std::make_shared<FakeTags>();

    fs::path folder(const std::string& name) {
        fs::create_directories(dir / name);
        return dir / name;
    }

    std::shared_ptr<LocationStore> makeStore(bool useFake = true) {
        LocationStore::Options o;
        o.defaults = &defaults;
        o.watchFolders = false;
        o.fileTagDebounceDelay = std::chrono::milliseconds(30);
        // The lambda holds its own shared_ptr, so a read still running when the fixture goes away
        // keeps a live FakeTags.
        if (useFake) o.fileTagResolver = [fake = fake](const FileURL& url) { return fake->read(url); };
        return LocationStore::create(std::move(o));
    }

    static void pin(LocationStore& store, const std::vector<fs::path>& folders) {
        std::vector<FileURL> urls;
        for (const auto& f : folders) urls.emplace_back(f, true);
        store.addPinnedLocations(store.makePinnedLocations(urls));
    }

    // Both counts matter: a debounced reload is pending before it is running, so looking at
    // running reads alone would end the wait too early.
    static bool idle(const LocationStore& store) {
        return store.runningFileTagReads() == 0 && store.pendingFileTagReloads() == 0;
    }
    static void waitIdle(const LocationStore& store) {
        ASSERT_TRUE(runMainLoopUntil([&] { return idle(store); }));
    }
};

} // namespace

TEST_F(PinnedFolderTagsTests, RealTagsOfPinnedFoldersAreCached) {
    auto work = folder("Work"), plain = folder("Plain"), other = folder("Other");
    if (::setxattr(work.c_str(), "user.xdg.tags", "", 0, 0) != 0) GTEST_SKIP() << "no user xattrs on this file system";
    ASSERT_TRUE(filetree::FileTagStore::write(work.string(), {"Project", "green"}));
    ASSERT_TRUE(filetree::FileTagStore::write(other.string(), {"Red"}));
    auto store = makeStore(false);
    pin(*store, {work, plain});
    waitIdle(*store);

    auto tags = store->fileTagsForPinnedLocation(FileURL(work, true));
    EXPECT_EQ(tags.names(), (std::vector<std::string>{"Project", "green"}));
    // Project gives no label; green, though second and in lower case, gives label 2.
    EXPECT_EQ(tags.primaryLabelNumber(), 2);
    EXPECT_EQ(tags.primaryColor(), model::FileTagColor::forLabelNumber(2));
    EXPECT_TRUE(store->fileTagsForPinnedLocation(FileURL(plain, true)).names().empty());
    // Each pinned folder's first value counts once.
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 2u);
    // Not pinned: never read, always empty.
    EXPECT_EQ(store->fileTagsForPinnedLocation(FileURL(other, true)), FileTagSet::empty());
    // The same folder named another way finds the same entry.
    EXPECT_EQ(store->fileTagsForPinnedLocation(FileURL(work.string() + "/./", true)), tags);

    // A forced refresh after the user changed the tags reads them again.
    ASSERT_TRUE(filetree::FileTagStore::write(work.string(), {"Blue"}));
    store->refreshPinnedLocationFileTags({FileURL(work, true)}, true);
    waitIdle(*store);
    EXPECT_EQ(store->fileTagsForPinnedLocation(FileURL(work, true)).primaryLabelNumber(), 4);
    // Two first values, for Work and Plain, plus one change from Project and green to Blue.
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 3u);

    // A folder that can no longer be read keeps its last tags.
    fs::rename(work, dir / "Gone");
    // The request still names the old path, so this read finds no folder; neither the cached tags
    // nor the revision move.
    store->refreshPinnedLocationFileTags({FileURL(work, true)}, true);
    waitIdle(*store);
    EXPECT_EQ(store->fileTagsForPinnedLocation(FileURL(work, true)).names(), std::vector<std::string>{"Blue"});
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 3u);
}

TEST_F(PinnedFolderTagsTests, ABurstOfNoticesLeadsToOneRead) {
    auto a = folder("A");
    fake->set(a, tagsNamed({"One"}));
    auto store = makeStore();
    pin(*store, {a});
    waitIdle(*store);
    ASSERT_EQ(fake->readsOf(a), 1);
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 1u);

    const auto id = store->pinnedLocations()[0].id;
    store->scheduleFileTagReloadForPin(id);
    store->scheduleFileTagReloadForPin(id);
    // Three requests for A, two by pin id and one by URL, share one pending entry, and the folder
    // that is not pinned adds none.
    store->scheduleFileTagReload({FileURL(a, true), FileURL(folder("Unpinned"), true)});
    EXPECT_EQ(store->pendingFileTagReloads(), 1u);
    waitIdle(*store);
    EXPECT_EQ(fake->readsOf(a), 2);
    EXPECT_EQ(fake->readsOf(dir / "Unpinned"), 0);
    // The same tags again: nothing to redraw.
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 1u);

    // Different tags: one step up, however often they are read.
    fake->set(a, tagsNamed({"Two"}));
    store->scheduleFileTagReloadForPin(id);
    waitIdle(*store);
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 2u);
    store->refreshPinnedLocationFileTags({FileURL(a, true)}, true);
    waitIdle(*store);
    // Two reads so far, then one debounced and one forced; the forced one finds Two again and
    // leaves the revision alone.
    EXPECT_EQ(fake->readsOf(a), 4);
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 2u);
    EXPECT_EQ(store->fileTagsForPinnedLocation(FileURL(a, true)).names(), std::vector<std::string>{"Two"});

    // Unknown pin: nothing scheduled.
    store->scheduleFileTagReloadForPin(model::UUID::random());
    EXPECT_EQ(store->pendingFileTagReloads(), 0u);
}

TEST_F(PinnedFolderTagsTests, ForcedRefreshBypassesTheCacheAndPendingReloads) {
    auto a = folder("A");
    auto store = makeStore();
    pin(*store, {a});
    waitIdle(*store);
    ASSERT_EQ(fake->readsOf(a), 1);

    // Cached: a plain refresh reads nothing.
    store->refreshPinnedLocationFileTags({FileURL(a, true)}, false);
    EXPECT_TRUE(idle(*store));
    // A pending delayed read is replaced by the forced one.
    store->scheduleFileTagReload({FileURL(a, true)});
    // The forced read starts inside this call: the pending entry is gone and one read is running
    // before the main loop turns.
    store->refreshPinnedLocationFileTags({FileURL(a, true)}, true);
    EXPECT_EQ(store->pendingFileTagReloads(), 0u);
    EXPECT_EQ(store->runningFileTagReads(), 1u);
    waitIdle(*store);
    runMainLoopFor(std::chrono::milliseconds(60)); // past the delay the replaced reload had
    EXPECT_EQ(fake->readsOf(a), 2);

    // Only folders that are not pinned: no read.
    store->refreshPinnedLocationFileTags({FileURL(folder("B"), true)}, true);
    EXPECT_TRUE(idle(*store));
    EXPECT_EQ(fake->readsOf(dir / "B"), 0);
}

TEST_F(PinnedFolderTagsTests, UnpinningDuringAReadDropsItsResult) {
    auto a = folder("A"), b = folder("B");
    fake->set(a, tagsNamed({"Red"}));
    auto gate = std::make_shared<std::promise<void>>();
    fake->gate = gate->get_future().share();
    auto store = makeStore();
    pin(*store, {a, b});
    // Waits until A's read is inside the resolver, so that unpin hits it midway rather than before
    // it starts.
    ASSERT_TRUE(runMainLoopUntil([&] { return fake->readsOf(a) == 1; }));
    EXPECT_EQ(store->runningFileTagReads(), 2u);

    store->unpin(store->pinnedLocations()[0]);
    EXPECT_EQ(store->runningFileTagReads(), 1u); // A's read was cancelled
    gate->set_value();
    waitIdle(*store);
    // waitIdle no longer counts the cancelled read, so this gives its late result time to turn up
    // before the checks that it was dropped.
    runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_EQ(store->fileTagsForPinnedLocation(FileURL(a, true)), FileTagSet::empty());
    // B has no entry in the fake, so its first value is the empty set; that still counts as one
    // step.
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 1u); // B only

    // A folder whose tags cannot be read at all is cached with the empty set.
    auto c = folder("C");
    // With no earlier tags to keep, a failed read stores the empty set, and as a first value it
    // raises the revision from 1 to 2. The gate is already open, so this read passes straight
    // through.
    fake->set(c, std::nullopt);
    pin(*store, {c});
    waitIdle(*store);
    EXPECT_EQ(store->fileTagsForPinnedLocation(FileURL(c, true)), FileTagSet::empty());
    EXPECT_EQ(store->pinnedLocationFileTagRevision(), 2u);
}

} // namespace pinnedFolderTagsTests
