/*
 * Covers how a bookmark resolves after its folder stays, is renamed, vanishes or is made again,
 * and which error kind each failure gives. The usual path is to make an item in a temporary
 * folder, take its bookmark bytes, change the file system and resolve the same bytes. Where
 * staleness matters, the result's flag is checked, in some cases along with the number of log
 * lines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "platform/Bookmark.h"
#include "platform/Log.h"

namespace bookmarkTests {

using namespace penvarro::platform;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Returns a value, so it cannot use ASSERT. A failed create is recorded and gives empty bytes,
// which resolve as corrupted.
Bookmark::Bytes bookmarkOf(const fs::path& path) {
    auto data = Bookmark::create(path.string());
    EXPECT_TRUE(data);
    return data ? *data : Bookmark::Bytes{};
}

std::size_t staleLines(const LogCapture& capture) {
    std::size_t count = 0;
    for (const auto& line : capture.lines("URLBookmark")) {
        if (line.message.starts_with("Bookmark is stale, resolved to: ")) ++count;
    }
    return count;
}

} // namespace

TEST(BookmarkTests, ResolvesInPlaceWithoutBeingStale) {
    TempDir dir;
    fs::create_directory(dir / "pin");
    // The capture has to begin before the resolve, or a stale line would be missed and the count
    // of 0 would prove nothing.
    LogCapture capture;
    auto resolved = resolveBookmark(bookmarkOf(dir / "pin"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, (dir / "pin").string());
    EXPECT_FALSE(resolved->isStale);
    EXPECT_FALSE(resolved->didStartAccessingSecurityScope);
    EXPECT_EQ(staleLines(capture), 0u);
}

TEST(BookmarkTests, FolderRenamedInPlaceIsFoundAndStale) {
    TempDir dir;
    fs::create_directory(dir / "pin");
    // The siblings make the search pick the folder out by what the bookmark recorded, not by its
    // being the only one there.
    for (int i = 0; i < 20; ++i) fs::create_directory(dir / ("other" + std::to_string(i)));
    auto data = bookmarkOf(dir / "pin");
    fs::rename(dir / "pin", dir / "renamed");
    // A search by the old name's beginning would land on this folder; the expected result is the
    // renamed one.
    fs::create_directory(dir / "pin-not-it");
    LogCapture capture;
    auto resolved = resolveBookmark(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, (dir / "renamed").string());
    EXPECT_TRUE(resolved->isStale);
    EXPECT_EQ(staleLines(capture), 1u);
}

TEST(BookmarkTests, DeletedFolderIsNoSuchFile) {
    TempDir dir;
    fs::create_directory(dir / "pin");
    auto data = bookmarkOf(dir / "pin");
    fs::remove(dir / "pin");
    auto resolved = resolveBookmark(data);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().kind, BookmarkError::Kind::noSuchFile);
}

TEST(BookmarkTests, FolderDeletedAndMadeAgainFollowsTheNameAsStale) {
    TempDir dir;
    fs::create_directory(dir / "pin");
    auto data = bookmarkOf(dir / "pin");
    fs::remove(dir / "pin");
    fs::create_directory(dir / "placeholder"); // may take the freed inode
    fs::create_directory(dir / "pin");
    auto resolved = resolveBookmark(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, (dir / "pin").string()) << "never re-pointed at an unrelated folder";
    EXPECT_TRUE(resolved->isStale) << "the caller makes new data for the new folder";

    // A file made under the old folder's name is not the pinned folder.
    fs::remove(dir / "pin");
    dir.write("pin", "now a file");
    auto file = resolveBookmark(data);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, BookmarkError::Kind::noSuchFile);
}

TEST(BookmarkTests, UnmountedVolumeIsItsOwnError) {
    TempDir dir;
    fs::create_directory(dir / "pin");
    auto data = bookmarkOf(dir / "pin");
    fs::remove(dir / "pin");
    // The folder is gone just as in DeletedFolderIsNoSuchFile; the callback answering false is
    // what turns the error from noSuchFile into volumeNotAvailable.
    auto resolved = resolveBookmark(data, [](const std::string&) { return false; });
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().kind, BookmarkError::Kind::volumeNotAvailable);
    EXPECT_EQ(resolved.error().description(), "The volume is not available.");
}

TEST(BookmarkTests, CorruptOrUnknownDataIsItsOwnError) {
    TempDir dir;
    fs::create_directory(dir / "pin");
    auto good = bookmarkOf(dir / "pin");
    auto unknownVersion = good;
    // Only byte 4 differs from good data, so the rejection rests on that byte alone. `truncated`
    // keeps the start intact and loses its last three bytes.
    unknownVersion[4] = 99;
    auto truncated = Bookmark::Bytes(good.begin(), good.end() - 3);
    for (const auto& data : {Bookmark::Bytes{}, Bookmark::Bytes{'x', 'y'}, unknownVersion, truncated}) {
        auto resolved = resolveBookmark(data);
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().kind, BookmarkError::Kind::corrupted);
        EXPECT_EQ(resolved.error().description(), "The bookmark data is corrupted.");
    }
}

TEST(BookmarkTests, PathThatIsNotUTF8IsKeptAsBytes) {
    TempDir dir;
    // Byte E9 opens a three-byte sequence in UTF-8, and nothing follows it, so the name is invalid
    // text but a valid Linux file name. Keep the escape last in the literal: a hex digit after it
    // would be read as part of it.
    auto path = dir / "caf\xe9";
    fs::create_directory(path);
    auto data = bookmarkOf(path);
    auto resolved = resolveBookmark(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, path.string());
}

TEST(BookmarkTests, MissingItemCannotBeBookmarked) {
    TempDir dir;
    // The error comes from create itself, so a missing item never yields bytes to resolve.
    auto data = Bookmark::create((dir / "none").string());
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().kind, BookmarkError::Kind::noSuchFile);
}

} // namespace bookmarkTests
