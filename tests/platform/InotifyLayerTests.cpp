/*
 * Exercises a layer that shares inotify watches among subscribers, using real folders and real
 * kernel events. Subscribers ask for a whole tree, for a folder's entries or for the folder
 * itself, and receive events while the main loop runs. The tests act on the disk, run the loop
 * until the expected event or count appears, and then check what was reported. Counts of watches,
 * kernel watches and references show that folders are shared and given up properly. Kernel
 * failures and queue overflow are brought about through the layer's test hooks.
 */
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "TestSupport.h"
#include "platform/InotifyLayer.h"
#include "platform/Log.h"

namespace inotifyLayerTests {

using namespace penvarro::platform;
using namespace std::chrono_literals;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The unnamed stream is destroyed at the end of the statement, so the file is written and closed
// before the caller goes on.
void touch(const fs::path& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

// The handler keeps a pointer to its recorder, so the recorder must stay in place and outlive the
// subscription. The tests declare it first for that reason, as locals are destroyed in reverse
// order.
struct Recorder {
    std::vector<InotifyLayer::Event> events;
    InotifyLayer::EventsHandler handler() {
        return [this](const std::vector<InotifyLayer::Event>& batch) {
            events.insert(events.end(), batch.begin(), batch.end());
        };
    }
    // A mask of 0 accepts any event for the path; otherwise one shared bit is enough.
    bool saw(const fs::path& path, std::uint32_t mask = 0) const {
        for (const auto& e : events) {
            if (e.path == path.string() && (mask == 0 || (e.mask & mask))) return true;
        }
        return false;
    }
    bool sawUnder(const fs::path& folder) const {
        // The slash keeps a sibling such as "sub2" from matching "sub", and leaves out events for
        // the folder itself.
        std::string prefix = folder.string() + "/";
        for (const auto& e : events) {
            if (e.path.starts_with(prefix)) return true;
        }
        return false;
    }
};

// The layer is declared after the folder and is therefore destroyed before it.
struct InotifyLayerTests : ::testing::Test {
    TempDir dir;
    InotifyLayer layer;

    // A tree subscription is active at once, but its folders are walked while the main loop runs.
    // Waiting for readiness gives the tests settled counts. The caller must keep the result,
    // because destroying a subscription cancels it.
    InotifyLayer::Subscription tree(const fs::path& root, Recorder& recorder) {
        auto sub = layer.watchTree(root.string(), recorder.handler());
        EXPECT_TRUE(sub.isActive());
        EXPECT_TRUE(runMainLoopUntil([&] { return sub.isReady(); }));
        return sub;
    }
};

} // namespace

TEST_F(InotifyLayerTests, OverlappingTreesShareOneWatchPerFolder) {
    fs::create_directories(dir / "shared/inner");
    fs::create_directories(dir / "only-outer");
    Recorder outer, inner;
    auto a = tree(dir.path(), outer);
    auto b = tree(dir / "shared", inner);
    // The four are the root, shared, shared/inner and only-outer; the second tree adds references
    // but no watches.
    EXPECT_EQ(layer.watchCount(), 4u);
    EXPECT_EQ(layer.kernelWatchCount(), 4u);
    EXPECT_EQ(layer.referenceCount(dir.path().string()), 1u);
    EXPECT_EQ(layer.referenceCount((dir / "shared").string()), 2u);
    EXPECT_EQ(layer.referenceCount((dir / "shared/inner").string()), 2u);

    a.cancel();
    // The counts drop within the cancel call, with no turn of the main loop.
    EXPECT_EQ(layer.watchCount(), 2u);
    EXPECT_EQ(layer.kernelWatchCount(), 2u);
    EXPECT_EQ(layer.referenceCount((dir / "shared").string()), 1u);
    touch(dir / "shared/inner/x.md");
    EXPECT_TRUE(runMainLoopUntil([&] { return inner.saw(dir / "shared/inner/x.md"); }));
    // This means something only after the wait above, when the same event has already reached the
    // other subscriber.
    EXPECT_FALSE(outer.saw(dir / "shared/inner/x.md"));
}

TEST_F(InotifyLayerTests, RemovedAndMovedAwayFoldersReleaseTheirDescriptors) {
    TempDir outside;
    fs::create_directories(dir / "gone/a/b");
    fs::create_directories(dir / "away/c");
    fs::create_directories(dir / "stays");
    Recorder recorder;
    auto sub = tree(dir.path(), recorder);
    // The root, gone with its two folders, away with its one, and stays.
    ASSERT_EQ(layer.watchCount(), 7u);

    fs::remove_all(dir / "gone");
    fs::rename(dir / "away", outside / "away");
    // The kernel drops the watch of a deleted folder by itself, but a watch follows a folder that
    // is moved. The layer has to remove those for away and away/c on its own, or they would keep
    // reporting under stale paths.
    EXPECT_TRUE(runMainLoopUntil([&] { return layer.watchCount() == 2u && layer.kernelWatchCount() == 2u; }))
        << layer.watchCount() << " " << layer.kernelWatchCount();
    // What moved away is no longer reported.
    recorder.events.clear();
    touch(outside / "away/c/x.md");
    // Written after the file outside, so once this one is reported an event for the earlier one
    // would have arrived too.
    touch(dir / "stays/y.md");
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder.saw(dir / "stays/y.md"); }));
    EXPECT_TRUE(recorder.events.size() >= 1u);
    EXPECT_FALSE(recorder.sawUnder(outside.path()));

    sub.cancel();
    EXPECT_EQ(layer.watchCount(), 0u);
    EXPECT_EQ(layer.kernelWatchCount(), 0u);
}

TEST_F(InotifyLayerTests, OverflowReportsEveryRootAndWalksAgain) {
    fs::create_directories(dir / "t/sub");
    fs::create_directories(dir / "e");
    Recorder treeEvents, entryEvents;
    std::vector<InotifyLayer::FolderEvent> folderEvents;
    auto t = tree(dir / "t", treeEvents);
    auto e = layer.watchFolderEntries((dir / "e").string(), entryEvents.handler());
    auto s = layer.watchFolderItself((dir / "e").string(),
                                     [&](InotifyLayer::FolderEvent ev) { folderEvents.push_back(ev); });

    // A folder made while events were being lost: the new walk picks it up.
    fs::create_directories(dir / "t/sub/missed");
    // The buffer needs the struct's alignment for the cast below. Zero filling leaves the name
    // length at 0, so the event ends with the struct, and -1 is the descriptor the kernel uses for
    // an overflow, which belongs to no watch.
    alignas(struct inotify_event) char buffer[sizeof(struct inotify_event)] = {};
    auto* overflow = reinterpret_cast<struct inotify_event*>(buffer);
    overflow->wd = -1;
    overflow->mask = IN_Q_OVERFLOW;
    LogCapture capture;
    layer.decodeEventsForTesting(buffer, sizeof buffer);

    // The events are decoded within the call above, so these checks need no main loop. Each path
    // subscriber is told its own root, and the folder subscriber gets a single overflow event.
    EXPECT_TRUE(treeEvents.saw(dir / "t", IN_Q_OVERFLOW));
    EXPECT_TRUE(entryEvents.saw(dir / "e", IN_Q_OVERFLOW));
    ASSERT_EQ(folderEvents.size(), 1u);
    EXPECT_EQ(folderEvents[0], InotifyLayer::FolderEvent::overflow);
    // Exactly one reference, so walking the tree again must not count a folder twice.
    EXPECT_TRUE(runMainLoopUntil([&] { return layer.referenceCount((dir / "t/sub/missed").string()) == 1u; }));
    touch(dir / "t/sub/missed/x.md");
    EXPECT_TRUE(runMainLoopUntil([&] { return treeEvents.saw(dir / "t/sub/missed/x.md"); }));
}

TEST_F(InotifyLayerTests, WatchLimitLeavesThePartialTreeWatchedAndLogsOnce) {
    fs::create_directories(dir / "ok/deeper");
    fs::create_directories(dir / "full1");
    fs::create_directories(dir / "full2");
    InotifyLayer::WatchAdder real = [](int fd, const char* path, std::uint32_t mask) {
        return inotify_add_watch(fd, path, mask);
    };
    layer.setWatchAdderForTesting([real](int fd, const char* path, std::uint32_t mask) {
        if (std::string_view(path).find("/full") != std::string_view::npos) {
            // Imitates the kernel's answer when the user's watch limit is reached: -1 with errno
            // set. The layer must be able to tell this from other failures.
            errno = ENOSPC;
            return -1;
        }
        return real(fd, path, mask);
    });
    LogCapture capture;
    Recorder recorder;
    auto sub = tree(dir.path(), recorder);
    EXPECT_TRUE(sub.isActive());
    // The root, ok and ok/deeper; the two refused folders do not stop the walk.
    EXPECT_EQ(layer.watchCount(), 3u);
    int lines = 0;
    for (const auto& line : capture.lines("FileSystemWatcher")) {
        if (line.message.find("partial") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1);
    touch(dir / "ok/deeper/x.md");
    EXPECT_TRUE(runMainLoopUntil([&] { return recorder.saw(dir / "ok/deeper/x.md"); }));
}

TEST_F(InotifyLayerTests, UnreadableSubfoldersAreSkippedWithOneLine) {
    fs::create_directories(dir / "secret1/x");
    fs::create_directories(dir / "secret2");
    fs::create_directories(dir / "open");
    layer.setWatchAdderForTesting([](int fd, const char* path, std::uint32_t mask) {
        if (std::string_view(path).find("/secret") != std::string_view::npos) {
            errno = EACCES;
            return -1;
        }
        return inotify_add_watch(fd, path, mask);
    });
    LogCapture capture;
    Recorder recorder;
    auto sub = tree(dir.path(), recorder);
    // Only the root and open are watched. Two folders at the top are refused, yet the line count
    // below must stay at one.
    EXPECT_EQ(layer.watchCount(), 2u);
    EXPECT_EQ(capture.lines("FileSystemWatcher").size(), 1u);
}

TEST_F(InotifyLayerTests, FolderItselfSeesAttributesRenameAndDeletion) {
    fs::create_directories(dir / "pin");
    std::vector<InotifyLayer::FolderEvent> events;
    auto sub = layer.watchFolderItself((dir / "pin").string(),
                                       [&](InotifyLayer::FolderEvent ev) { events.push_back(ev); });
    ASSERT_TRUE(sub.isActive());
    auto saw = [&](InotifyLayer::FolderEvent wanted) {
        return runMainLoopUntil([&] { return std::find(events.begin(), events.end(), wanted) != events.end(); });
    };
    // Needs a file system that accepts user attributes; the error text is printed if it does not.
    ASSERT_EQ(::setxattr((dir / "pin").c_str(), "user.xdg.tags", "Red", 3, 0), 0) << std::strerror(errno);
    EXPECT_TRUE(saw(InotifyLayer::FolderEvent::attributesChanged));
    touch(dir / "pin/child.md");
    fs::rename(dir / "pin", dir / "renamed");
    EXPECT_TRUE(saw(InotifyLayer::FolderEvent::moved));
    // The watch stays with the folder through the rename, so its deletion is noticed under the new
    // name.
    fs::remove_all(dir / "renamed");
    EXPECT_TRUE(saw(InotifyLayer::FolderEvent::deleted));
    EXPECT_TRUE(runMainLoopUntil([&] { return layer.kernelWatchCount() == 0u; }));
}

TEST_F(InotifyLayerTests, FolderEntriesSeeReplacementByRenameAndNothingBelow) {
    fs::create_directories(dir / "pdfs/sub");
    touch(dir / "pdfs/doc.pdf");
    Recorder recorder;
    auto sub = layer.watchFolderEntries((dir / "pdfs").string(), recorder.handler());
    ASSERT_TRUE(sub.isActive());
    EXPECT_EQ(layer.watchCount(), 1u);
    // Done before the rename, so an event from below would have arrived by the time the rename is
    // seen.
    touch(dir / "pdfs/sub/inner.pdf");
    touch(dir / "pdfs/.doc.pdf.tmp");
    fs::rename(dir / "pdfs/.doc.pdf.tmp", dir / "pdfs/doc.pdf");
    EXPECT_TRUE(runMainLoopUntil([&] { return recorder.saw(dir / "pdfs/doc.pdf", IN_MOVED_TO); }));
    EXPECT_FALSE(recorder.sawUnder(dir / "pdfs/sub"));
}

TEST_F(InotifyLayerTests, ThreeKindsOnOneFolderShareOneWatch) {
    Recorder a, b;
    auto t = tree(dir.path(), a);
    auto e = layer.watchFolderEntries(dir.path().string(), b.handler());
    auto s = layer.watchFolderItself(dir.path().string(), [](InotifyLayer::FolderEvent) {});
    EXPECT_EQ(layer.kernelWatchCount(), 1u);
    EXPECT_EQ(layer.referenceCount(dir.path().string()), 3u);
    t.cancel();
    s.cancel();
    // Cancelling two of the three kinds must leave the shared watch working for the one that
    // remains.
    EXPECT_EQ(layer.referenceCount(dir.path().string()), 1u);
    touch(dir / "x");
    EXPECT_TRUE(runMainLoopUntil([&] { return b.saw(dir / "x"); }));
    e.cancel();
    EXPECT_EQ(layer.kernelWatchCount(), 0u);
}

TEST_F(InotifyLayerTests, CancellingDuringTheFirstWalkLeavesNoWatches) {
    // 401 folders with the root, and the subscription ends before the main loop has had a turn to
    // walk them.
    for (int i = 0; i < 200; ++i) fs::create_directories(dir / ("d" + std::to_string(i)) / "x");
    Recorder recorder;
    bool ready = false;
    {
        auto sub = layer.watchTree(dir.path().string(), recorder.handler(), [&] { ready = true; });
    }
    // Gives any leftover work time to run; the ready callback must not fire after the cancel.
    runMainLoopFor(300ms);
    EXPECT_FALSE(ready);
    EXPECT_EQ(layer.watchCount(), 0u);
    EXPECT_TRUE(runMainLoopUntil([&] { return layer.kernelWatchCount() == 0u; }));
}

TEST_F(InotifyLayerTests, OneFolderWatchedUnderTwoNamesReportsToEachUnderItsOwn) {
    fs::create_directories(dir / "real/sub");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    Recorder byName, byLink;
    auto a = tree(dir / "real", byName);
    auto b = tree(dir / "alias", byLink);
    // The kernel identifies a folder by its inode, so both names lead to the same watch. The layer
    // therefore has to keep a path for each subscriber to name events by.
    EXPECT_EQ(layer.kernelWatchCount(), 2u) << "one watch per folder, whichever name";
    EXPECT_EQ(layer.referenceCount((dir / "real/sub").string()), 2u);
    touch(dir / "real/sub/x.md");
    EXPECT_TRUE(
        runMainLoopUntil([&] { return byName.saw(dir / "real/sub/x.md") && byLink.saw(dir / "alias/sub/x.md"); }));
    // Ends the subscription that came first, to show that the other name does not depend on it.
    a.cancel();
    touch(dir / "real/sub/y.md");
    EXPECT_TRUE(runMainLoopUntil([&] { return byLink.saw(dir / "alias/sub/y.md"); }));
}

} // namespace inotifyLayerTests
