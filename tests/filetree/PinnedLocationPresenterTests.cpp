/*
 * Runs a presenter against a real folder in a temporary directory and checks which callback
 * follows a rename, a tag change, a deletion or a coordinated write. The fixture starts the watch
 * and hands over three recorders that append a name to a shared list. A test then changes the disk
 * and runs the main loop until the expected name turns up. The list is shared with the callbacks,
 * so it is read and written under the mutex.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "TestSupport.h"
#include "filetree/PinnedLocationPresenter.h"
#include "platform/FileCoordination.h"

namespace pinnedLocationPresenterTests {

using namespace penvarro;
using filetree::PinnedLocationPresenter;
using platform::FileURL;
using test::runMainLoopUntil;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

struct PinnedLocationPresenterTests : ::testing::Test {
    TempDir dir;
    model::UUID id = model::UUID::random();
    std::mutex mutex;
    std::vector<std::string> calls;
    std::string urlSeenAtRecheck;
    std::shared_ptr<PinnedLocationPresenter> presenter;

    void SetUp() override {
        fs::create_directory(dir / "pin");
        auto record = [this](const char* what) {
            return [this, what](const model::UUID& pinID) {
                EXPECT_EQ(pinID, id);
                std::lock_guard lock(mutex);
                calls.push_back(what);
                // The URL is read inside the callback, because the rename test has to know what
                // the presenter reported at that moment, not what it reports once everything has
                // settled.
                if (std::string(what) == "recheck") urlSeenAtRecheck = presenter->presentedItemURL().path();
            };
        };
        presenter = std::make_shared<PinnedLocationPresenter>(id, FileURL(dir / "pin"), record("deleted"),
                                                              record("recheck"), record("attributes"));
        presenter->startWatching();
    }

    bool saw(const std::string& what) {
        // The lock is taken afresh for each poll and dropped in between, since a callback needs
        // the same mutex to append.
        return runMainLoopUntil([&] {
            std::lock_guard lock(mutex);
            return std::find(calls.begin(), calls.end(), what) != calls.end();
        });
    }
};

} // namespace

TEST_F(PinnedLocationPresenterTests, PresentsThePinsFolder) {
    EXPECT_TRUE(presenter->presentedItemURL().hasDirectoryPath());
    EXPECT_EQ(presenter->presentedItemURL().path(), (dir / "pin").string());
}

TEST_F(PinnedLocationPresenterTests, TagChangeIsAnAttributeChange) {
    ASSERT_EQ(::setxattr((dir / "pin").c_str(), "user.xdg.tags", "Red", 3, 0), 0);
    EXPECT_TRUE(saw("attributes"));
}

TEST_F(PinnedLocationPresenterTests, RenameUpdatesTheURLBeforeTheRecheck) {
    fs::rename(dir / "pin", dir / "moved");
    ASSERT_TRUE(saw("recheck"));
    std::lock_guard lock(mutex);
    EXPECT_EQ(urlSeenAtRecheck, fs::canonical(dir / "moved").string());
    EXPECT_EQ(presenter->presentedItemURL().path(), fs::canonical(dir / "moved").string());
}

TEST_F(PinnedLocationPresenterTests, DeletionIsConfirmed) {
    fs::remove(dir / "pin");
    EXPECT_TRUE(saw("deleted"));
}

TEST_F(PinnedLocationPresenterTests, CoordinatedWriteReachesAttributesChanged) {
    platform::FileCoordinator::addFilePresenter(presenter);
    platform::FileCoordinator coordinator;
    // The accessor leaves the folder untouched, so the awaited call has to come from the
    // coordination and not from a change on disk.
    auto result = coordinator.coordinateWriting(FileURL(dir / "pin"), platform::FileCoordinationWritingOptions::none,
                                                [](const FileURL&) {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(saw("attributes"));
    platform::FileCoordinator::removeFilePresenter(presenter.get());
}

TEST_F(PinnedLocationPresenterTests, NothingArrivesAfterThePresenterIsGone) {
    // The watch ends before the folder is removed; in the other order a "deleted" entry would be
    // legitimate. An absence cannot be polled for, hence the fixed wait.
    presenter->stopWatching();
    presenter.reset();
    fs::remove(dir / "pin");
    test::runMainLoopFor(std::chrono::milliseconds(200));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(calls.empty());
}

} // namespace pinnedLocationPresenterTests
