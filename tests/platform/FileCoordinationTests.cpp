#include "platform/FileCoordination.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fileCoordinationTests {

using namespace penvarro::platform;
using namespace std::chrono_literals;

namespace {

class CountingPresenter : public FilePresenter {
public:
    explicit CountingPresenter(std::string path) : url_(FileURL(path)) {}
    FileURL presentedItemURL() const override { return url_; }
    void presentedItemDidChange() override { ++changes; }
    std::atomic<int> changes{0};

private:
    FileURL url_;
};

// Starts `second` on another thread while `first` runs its accessor, and reports whether the
// second access overlapped the first. The first access lasts until the second has run, or
// `patience` at most: a second access that may overlap ends the wait as soon as its thread gets
// its turn, however busy the machine; one that must wait for the first keeps it the whole time.
bool overlaps(const std::function<void(const FileCoordinator::Accessor&)>& first,
              const std::function<void(const FileCoordinator::Accessor&)>& second, std::chrono::milliseconds patience) {
    std::atomic<bool> firstRunning{false}, overlapped{false};
    bool secondRan = false;
    std::mutex mutex;
    std::condition_variable ran;
    std::thread other;
    first([&](const FileURL&) {
        firstRunning = true;
        other = std::thread([&] {
            second([&](const FileURL&) {
                overlapped = firstRunning.load();
                std::lock_guard lock(mutex);
                secondRan = true;
                ran.notify_all();
            });
        });
        std::unique_lock lock(mutex);
        ran.wait_for(lock, patience, [&] { return secondRan; });
        firstRunning = false;
    });
    other.join();
    std::lock_guard lock(mutex);
    EXPECT_TRUE(secondRan);
    return overlapped.load();
}

// Accesses that may overlap are given all the time a busy machine needs; for accesses that must
// not, a tenth of a second is long enough for a wrongly overlapping one to show.
constexpr std::chrono::milliseconds mayOverlap{30s};
constexpr std::chrono::milliseconds mustNotOverlap{100ms};

auto reading(const std::string& path) {
    return [path](const FileCoordinator::Accessor& accessor) {
        FileCoordinator c;
        EXPECT_TRUE(c.coordinateReading(FileURL(path), FileCoordinationReadingOptions::withoutChanges, accessor));
    };
}

auto writing(const std::string& path) {
    return [path](const FileCoordinator::Accessor& accessor) {
        FileCoordinator c;
        EXPECT_TRUE(c.coordinateWriting(FileURL(path), FileCoordinationWritingOptions::none, accessor));
    };
}

} // namespace

TEST(FileCoordination, ReadersShareWritersRunAlone) {
    EXPECT_TRUE(overlaps(reading("/fc/a.md"), reading("/fc/a.md"), mayOverlap));
    EXPECT_FALSE(overlaps(reading("/fc/a.md"), writing("/fc/a.md"), mustNotOverlap));
    EXPECT_FALSE(overlaps(writing("/fc/a.md"), reading("/fc/a.md"), mustNotOverlap));
    EXPECT_FALSE(overlaps(writing("/fc/a.md"), writing("/fc/a.md"), mustNotOverlap));
    EXPECT_TRUE(overlaps(writing("/fc/a.md"), writing("/fc/b.md"), mayOverlap));
}

TEST(FileCoordination, FolderAndItemsInsideConflict) {
    EXPECT_FALSE(overlaps(writing("/fc/folder"), reading("/fc/folder/inner/x.md"), mustNotOverlap));
    EXPECT_FALSE(overlaps(reading("/fc/folder/x.md"), writing("/fc/folder"), mustNotOverlap));
    EXPECT_TRUE(overlaps(writing("/fc/folder"), writing("/fc/folder2/x.md"), mayOverlap)); // a sibling, not inside
}

TEST(FileCoordination, AccessesNestOnOneThread) {
    FileCoordinator outer, inner;
    bool innerRan = false;
    auto done = outer.coordinateWriting(
        FileURL("/fc/n.md"), FileCoordinationWritingOptions::forReplacing, [&](const FileURL& url) {
            EXPECT_EQ(url, FileURL("/fc/n.md"));
            EXPECT_TRUE(inner.coordinateReading(url, FileCoordinationReadingOptions::withoutChanges,
                                                [&](const FileURL&) { innerRan = true; }));
        });
    EXPECT_TRUE(done);
    EXPECT_TRUE(innerRan);
}

TEST(FileCoordination, EmptyURLFailsWithoutRunningTheAccessor) {
    FileCoordinator fresh;
    auto empty = fresh.coordinateReading(FileURL(), FileCoordinationReadingOptions::none, [](const FileURL&) {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, EINVAL);
}

TEST(FileCoordination, PresentersHearOtherWritersOnly) {
    auto own = std::make_shared<CountingPresenter>("/fc/p/doc.md");
    auto other = std::make_shared<CountingPresenter>("/fc/p/doc.md");
    auto elsewhere = std::make_shared<CountingPresenter>("/fc/p/else.md");
    FileCoordinator::addFilePresenter(own);
    FileCoordinator::addFilePresenter(other);
    FileCoordinator::addFilePresenter(other); // once only
    FileCoordinator::addFilePresenter(elsewhere);

    FileCoordinator mine(own.get());
    ASSERT_TRUE(mine.coordinateWriting(FileURL("/fc/p/doc.md"), FileCoordinationWritingOptions::forReplacing,
                                       [](const FileURL&) {}));
    EXPECT_EQ(own->changes.load(), 0);
    EXPECT_EQ(other->changes.load(), 1);
    EXPECT_EQ(elsewhere->changes.load(), 0);

    // A write of the folder reaches presenters of items inside it; reads reach no one.
    FileCoordinator anyone;
    ASSERT_TRUE(
        anyone.coordinateWriting(FileURL("/fc/p"), FileCoordinationWritingOptions::none, [](const FileURL&) {}));
    ASSERT_TRUE(
        anyone.coordinateReading(FileURL("/fc/p/doc.md"), FileCoordinationReadingOptions::none, [](const FileURL&) {}));
    EXPECT_EQ(own->changes.load(), 1);
    EXPECT_EQ(other->changes.load(), 2);
    EXPECT_EQ(elsewhere->changes.load(), 1);

    FileCoordinator::removeFilePresenter(own.get());
    FileCoordinator::removeFilePresenter(other.get());
    FileCoordinator::removeFilePresenter(elsewhere.get());
    ASSERT_TRUE(
        anyone.coordinateWriting(FileURL("/fc/p/doc.md"), FileCoordinationWritingOptions::none, [](const FileURL&) {}));
    EXPECT_EQ(other->changes.load(), 2);
}

TEST(FileCoordination, RegistryHoldsPresentersWeakly) {
    auto before = FileCoordinator::filePresenters().size();
    {
        auto temporary = std::make_shared<CountingPresenter>("/fc/w.md");
        FileCoordinator::addFilePresenter(temporary);
        EXPECT_EQ(FileCoordinator::filePresenters().size(), before + 1);
    }
    EXPECT_EQ(FileCoordinator::filePresenters().size(), before);
    FileCoordinator anyone;
    EXPECT_TRUE(
        anyone.coordinateWriting(FileURL("/fc/w.md"), FileCoordinationWritingOptions::none, [](const FileURL&) {}));
}

} // namespace fileCoordinationTests
