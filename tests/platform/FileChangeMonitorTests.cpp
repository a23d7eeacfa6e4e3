/*
 * Drives a monitor that watches one file by its path and calls back when that file changes. The
 * fixture counts callbacks in a shared counter. The tests change the file, often from a second
 * thread, and then run the main loop until the counter rises or a quiet wait has passed. A zero
 * after such a wait is the proof that a change was rightly passed over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "platform/FileChangeMonitor.h"

namespace fileChangeMonitorTests {

using namespace penvarro::platform;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;

namespace {

void writeInPlace(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct FileChangeMonitorTests : ::testing::Test {
    TempDir dir;
    std::filesystem::path path = dir.write("doc.md", "one");
    int notices = 0;
    // Declared last so that it is destroyed first: its callback increments the counter above and
    // it watches a file inside the temporary folder.
    std::unique_ptr<FileChangeMonitor> monitor;

    void SetUp() override {
        monitor = std::make_unique<FileChangeMonitor>(FileURL(path), [this] { ++notices; });
        ASSERT_TRUE(monitor->isWatching());
        // Notices still on their way from creating the file are let in here and then wiped, so
        // that a test counts only its own changes.
        runMainLoopFor(std::chrono::milliseconds(50));
        notices = 0;
    }
    bool noticed() {
        return runMainLoopUntil([&] { return notices > 0; }, std::chrono::seconds(5));
    }
};

} // namespace

TEST_F(FileChangeMonitorTests, WriteInPlaceByAnotherThreadIsReported) {
    std::thread([&] { writeInPlace(path, "two"); }).join();
    EXPECT_TRUE(noticed());
}

TEST_F(FileChangeMonitorTests, ReplacementByRenameIsReported) {
    auto temp = dir.write(".doc.md.tmp", "replaced");
    std::thread([&] { std::filesystem::rename(temp, path); }).join();
    EXPECT_TRUE(noticed());
}

TEST_F(FileChangeMonitorTests, DeletionAndMoveAwayAreReported) {
    std::filesystem::rename(path, dir / "elsewhere.md");
    EXPECT_TRUE(noticed());
    // noticed() only asks for a count above zero, so without this reset the notice for the rename
    // would satisfy the next wait.
    notices = 0;
    writeInPlace(path, "back");
    EXPECT_TRUE(noticed()) << "a file created again under the name is reported";
    notices = 0;
    std::filesystem::remove(path);
    EXPECT_TRUE(noticed());
}

TEST_F(FileChangeMonitorTests, OtherFilesInTheFolderAreIgnored) {
    dir.write("other.md", "x");
    std::filesystem::rename(dir / "other.md", dir / "other2.md");
    runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(notices, 0);
}

TEST_F(FileChangeMonitorTests, OwnWriteIsNotReportedButALaterForeignWriteIs) {
    auto temp = dir.write(".doc.md.penvarro-write-X", "ours");
    std::filesystem::rename(temp, path);
    monitor->noteOwnWrite();
    runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(notices, 0);

    // The new text has 14 bytes against the 4 of "ours", so the foreign write differs from the
    // noted one in size as well as in time.
    std::thread([&] { writeInPlace(path, "theirs, longer"); }).join();
    EXPECT_TRUE(noticed());
}

TEST_F(FileChangeMonitorTests, StopEndsReportsAndSetFileMovesTheWatch) {
    monitor->stop();
    writeInPlace(path, "two");
    runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_EQ(notices, 0);

    std::filesystem::create_directories(dir / "sub");
    auto other = dir.write("sub/b.md", "b");
    monitor->setFile(FileURL(other));
    runMainLoopFor(std::chrono::milliseconds(50));
    writeInPlace(path, "three");
    writeInPlace(other, "changed");
    EXPECT_TRUE(noticed());
}

} // namespace fileChangeMonitorTests
