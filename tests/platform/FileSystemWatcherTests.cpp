/*
 * Checks a watcher that gathers changes below a folder and hands them over as one set of URLs once
 * a quiet period has passed without further events. The fixture gives the watcher its own inotify
 * layer, whose watch counts show which folders are covered, and stores the reports in a vector.
 * Watches, events and reports advance while the main loop runs, so a test makes a change and then
 * runs the loop until a condition holds. Waits in which nothing may arrive last longer than the
 * quiet period. A table for path normalization follows at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "TestSupport.h"
#include "platform/FileSystemWatcher.h"
#include "platform/Log.h"

namespace fileSystemWatcherTests {

using namespace penvarro::platform;
using namespace std::chrono_literals;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path, const std::string& text = "x") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

struct FileSystemWatcherTests : ::testing::Test {
    TempDir dir;
    InotifyLayer layer;
    std::vector<std::unordered_set<FileURL>> reports;
    // Declared after the layer and the reports so that it is destroyed before them: it holds a
    // pointer to the one, and its callback appends to the other.
    std::unique_ptr<FileSystemWatcher> watcher;

    void SetUp() override { makeWatcher(100ms); }

    // Replaces the watcher with one that is not started yet, so this belongs before startOn. The
    // layer stays the same, and its counts go on covering whichever watcher is in use.
    void makeWatcher(std::chrono::milliseconds debounce) {
        watcher = std::make_unique<FileSystemWatcher>(debounce, FileSystemWatcher::Depth::tree, &layer);
        watcher->onDirectoryChanged = [this](const std::unordered_set<FileURL>& urls) { reports.push_back(urls); };
    }

    void startOn(const fs::path& folder) {
        watcher->start(FileURL(folder));
        ASSERT_TRUE(watcher->isWatching());
        // Starting does not finish at once. Changes made before the watcher is ready could be
        // missed or be taken for part of the initial state, so tests touch files only after this.
        ASSERT_TRUE(runMainLoopUntil([&] { return watcher->isReady(); }));
    }

    // Changes made close together may still be split over several reports on a slow machine, so
    // tests that care only whether a path came through look at the union.
    std::unordered_set<FileURL> allReported() const {
        std::unordered_set<FileURL> all;
        for (const auto& report : reports) all.insert(report.begin(), report.end());
        return all;
    }

    bool reported(const fs::path& path) {
        return runMainLoopUntil([&] { return allReported().count(FileURL(path)) > 0; });
    }
};

} // namespace

TEST_F(FileSystemWatcherTests, BurstGivesOneReportWithTheUnionAfterTheLastWrite) {
    // A second of quiet is far more than the 20 ms pause between the writes, so a busy machine is
    // unlikely to split the burst.
    makeWatcher(1000ms);
    startOn(dir.path());
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(dir / ("f" + std::to_string(i) + ".md"));
        touch(files.back());
        // Each event restarts the quiet period; wait until this one has been taken in.
        ASSERT_TRUE(runMainLoopUntil([&] { return watcher->hasPendingFlush(); }));
        EXPECT_TRUE(reports.empty()) << "no report while the burst goes on";
        runMainLoopFor(20ms);
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return !reports.empty(); }));
    runMainLoopFor(200ms);
    ASSERT_EQ(reports.size(), 1u);
    for (const auto& file : files) EXPECT_EQ(reports[0].count(FileURL(file)), 1u) << file;
}

TEST_F(FileSystemWatcherTests, ChangeReportedTwiceAppearsOnce) {
    startOn(dir.path());
    auto file = dir / "same.txt";
    touch(file, "1");
    touch(file, "2");
    touch(file, "3");
    ASSERT_TRUE(runMainLoopUntil([&] { return !reports.empty(); }));
    // Comparing the whole set also shows that nothing besides the file was reported, such as its
    // folder.
    EXPECT_EQ(reports[0], std::unordered_set<FileURL>{FileURL(file)});
}

TEST_F(FileSystemWatcherTests, FileInFreshlyMadeDeepFolderIsReported) {
    startOn(dir.path());
    fs::create_directories(dir / "a/b/c/d");
    // An inotify watch covers one folder and not those below it, so no event tells of this file.
    // It can be found only by listing the new folders once "a" is noticed.
    touch(dir / "a/b/c/d/note.md"); // before the watcher had any chance to add watches below "a"
    EXPECT_TRUE(reported(dir / "a/b/c/d/note.md"));
    EXPECT_TRUE(reported(dir / "a"));
    // The new folders are watched from now on.
    ASSERT_TRUE(runMainLoopUntil([&] { return layer.watchCount() == 5; }));
    // The five watches are the root, a, b, c and d. Having waited for them, the test knows that
    // this file is reported through a watch and not through the first listing.
    touch(dir / "a/b/later.md");
    EXPECT_TRUE(reported(dir / "a/b/later.md"));
}

TEST_F(FileSystemWatcherTests, FolderMovedInIsListedAndWatched) {
    TempDir outside;
    outside.write("incoming/sub/old.md", "x");
    startOn(dir.path());
    // Moving a folder in raises an event for the folder alone. The file inside already existed and
    // is found only by listing it.
    fs::rename(outside / "incoming", dir / "incoming");
    EXPECT_TRUE(reported(dir / "incoming/sub/old.md"));
    ASSERT_TRUE(runMainLoopUntil([&] { return layer.watchCount() == 3; }));
    // The three watches, on the root, incoming and incoming/sub, are in place by now, so this file
    // tests watching and not listing.
    touch(dir / "incoming/sub/new.md");
    EXPECT_TRUE(reported(dir / "incoming/sub/new.md"));
}

TEST_F(FileSystemWatcherTests, FolderRenamedInsideTheTreeKeepsReportingUnderItsNewName) {
    fs::create_directories(dir / "old/inner");
    startOn(dir.path());
    fs::rename(dir / "old", dir / "new");
    EXPECT_TRUE(reported(dir / "new"));
    // An inotify watch stays with the folder when it is renamed, so the paths kept for "old" and
    // everything below it must be changed to match. Otherwise later events would carry names that
    // no longer exist.
    ASSERT_TRUE(runMainLoopUntil([&] { return layer.referenceCount((dir / "new/inner").string()) == 1; }));
    // Clearing here makes the next wait depend on the new write alone.
    reports.clear();
    touch(dir / "new/inner/x.md");
    EXPECT_TRUE(reported(dir / "new/inner/x.md"));
    EXPECT_EQ(layer.referenceCount((dir / "old/inner").string()), 0u);
}

TEST_F(FileSystemWatcherTests, StartWithNoURLStops) {
    startOn(dir.path());
    watcher->start(std::nullopt);
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_EQ(layer.watchCount(), 0u);
    touch(dir / "ignored.md");
    runMainLoopFor(300ms);
    EXPECT_TRUE(reports.empty());
}

TEST_F(FileSystemWatcherTests, RestartOnAnotherFolderCancelsThePendingFlushButKeepsItsPaths) {
    TempDir other;
    makeWatcher(300ms);
    startOn(dir.path());
    touch(dir / "first.md");
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher->hasPendingFlush(); }));
    startOn(other.path());
    EXPECT_FALSE(watcher->hasPendingFlush());
    // 400 ms outlast the 300 ms quiet period, so the flush pending before the restart would have
    // fired by now had it survived.
    runMainLoopFor(400ms);
    EXPECT_TRUE(reports.empty()) << "the cancelled flush did not fire";
    touch(other / "second.md");
    ASSERT_TRUE(runMainLoopUntil([&] { return !reports.empty(); }));
    // Kept as designed: what was gathered before the restart goes out with the next report.
    EXPECT_EQ(reports[0].count(FileURL(dir / "first.md")), 1u);
    EXPECT_EQ(reports[0].count(FileURL(other / "second.md")), 1u);
}

TEST_F(FileSystemWatcherTests, SymbolicLinksToFoldersAreNotFollowed) {
    TempDir outside;
    fs::create_directories(dir / "real/deeper");
    // Following this link would lead back to the root and never end. The three watches expected
    // below show that neither link was entered.
    fs::create_directory_symlink(dir.path(), dir / "real/loop");
    fs::create_directory_symlink(outside.path(), dir / "out");
    startOn(dir.path());
    EXPECT_EQ(layer.watchCount(), 3u) << "root, real, real/deeper";
    EXPECT_EQ(layer.referenceCount(outside.path().string()), 0u);
    touch(outside / "elsewhere.md");
    runMainLoopFor(300ms);
    EXPECT_TRUE(reports.empty()) << "nothing outside the tree is watched";
}

TEST_F(FileSystemWatcherTests, RootGivenAsSymbolicLinkIsWatchedUnderItsOwnName) {
    TempDir target;
    fs::create_directory_symlink(target.path(), dir / "link");
    startOn(dir / "link");
    // The file is written through the target's real path but must be reported under the link, the
    // name by which the caller knows the folder.
    touch(target / "a.md");
    EXPECT_TRUE(reported(dir / "link/a.md"));
}

TEST_F(FileSystemWatcherTests, BadInputWatchesNothingAndLogsOneLine) {
    auto file = dir.write("plain.txt", "x");
    for (const auto& path : {dir / "missing", file}) {
        // A new capture for each path keeps the count at one line per failed start.
        LogCapture capture;
        watcher->start(FileURL(path));
        EXPECT_FALSE(watcher->isWatching()) << path;
        EXPECT_EQ(capture.lines("FileSystemWatcher").size(), 1u) << path;
        EXPECT_EQ(layer.watchCount(), 0u);
    }
    touch(dir / "x.md");
    runMainLoopFor(250ms);
    EXPECT_TRUE(reports.empty());
}

TEST_F(FileSystemWatcherTests, NamesThatAreNotUTF8AreReportedAsTheirBytes) {
    startOn(dir.path());
    // A lone byte E9 is not valid UTF-8, and FF never occurs in it. Linux file names are plain
    // bytes, so the watcher must pass them on without converting or replacing them.
    std::string name = "caf\xe9-\xff.md";
    touch(dir / name);
    EXPECT_TRUE(reported(dir / name));
}

TEST_F(FileSystemWatcherTests, FoldersAreReportedAsDirectoryURLs) {
    startOn(dir.path());
    fs::create_directory(dir / "folder");
    ASSERT_TRUE(reported(dir / "folder"));
    auto all = allReported();
    // find returns the element that the watcher reported, so the check concerns that URL and not
    // the one built here for the search.
    EXPECT_TRUE(all.find(FileURL(dir / "folder"))->hasDirectoryPath());
}

TEST_F(FileSystemWatcherTests, EntriesDepthIgnoresSubfolders) {
    fs::create_directories(dir / "sub");
    watcher = std::make_unique<FileSystemWatcher>(100ms, FileSystemWatcher::Depth::entries, &layer);
    watcher->onDirectoryChanged = [this](const std::unordered_set<FileURL>& urls) { reports.push_back(urls); };
    startOn(dir.path());
    // Written first, so an event for it would have come ahead of the one for top.md. The extra 200
    // ms then leave room for a second report after the 100 ms quiet period.
    touch(dir / "sub/deep.md");
    touch(dir / "top.md");
    ASSERT_TRUE(reported(dir / "top.md"));
    runMainLoopFor(200ms);
    EXPECT_EQ(allReported().count(FileURL(dir / "sub/deep.md")), 0u);
}

TEST_F(FileSystemWatcherTests, DefaultDebounceWaitsHalfASecondAfterTheLastEvent) {
    // No arguments, so this watcher uses the default quiet period and not the fixture's layer.
    watcher = std::make_unique<FileSystemWatcher>();
    watcher->onDirectoryChanged = [this](const std::unordered_set<FileURL>& urls) { reports.push_back(urls); };
    startOn(dir.path());
    touch(dir / "a.md");
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher->hasPendingFlush(); }));
    // Taken when the pending flush is noticed, slightly after the event itself. The measured wait
    // can thus fall a little short of half a second, hence the bound of 450 ms.
    auto taken = std::chrono::steady_clock::now();
    ASSERT_TRUE(runMainLoopUntil([&] { return !reports.empty(); }));
    // A lower bound only: a busy machine may make it later, never earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - taken, 450ms);
    EXPECT_EQ(reports[0].count(FileURL(dir / "a.md")), 1u);
}

TEST_F(FileSystemWatcherTests, DestroyingAWatcherWithAPendingFlushIsSafe) {
    startOn(dir.path());
    touch(dir / "a.md");
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher->hasPendingFlush(); }));
    watcher.reset();
    // Long enough for the 100 ms flush to fire if it had outlived the watcher, whose members it
    // would then use after their destruction.
    runMainLoopFor(250ms);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(layer.watchCount(), 0u);
}

// Normalization works on the text of the path. A ".." removes the part before it and is dropped
// when there is none, even in a relative path: "a/./b/../../.." loses b, then a, and the last ".."
// has nothing left to remove. An empty result becomes ".", or "/" for an absolute path.
TEST(NormalizedPathTests, Table) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"/Users/a/notes/./x/../y.md", "/Users/a/notes/y.md"},
        {"//a//b/", "/a/b"},
        {"/../a", "/a"},
        {"../a", "a"},
        {"", "."},
        {"/", "/"},
        {"/private/var/x", "/private/var/x"},
        {"a/./b/../../..", "."},
        {"/a/b/..", "/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizedPath(c.input), c.expected) << '"' << c.input << '"';
}

} // namespace fileSystemWatcherTests
