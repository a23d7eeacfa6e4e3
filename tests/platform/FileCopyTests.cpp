/*
 * Checks that copying a file tree keeps content, permissions, times, extended attributes and
 * links, and that a refused, cancelled or failed copy leaves nothing behind. Trees are built in
 * temporary folders, copied, and then examined through the file system. Counting the entries
 * beside the target is what exposes leftovers, whatever name they have. A hook in the copy
 * options, called with a path as the copy proceeds, lets tests cancel or fail it midway.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/FileCopy.h"

namespace fileCopyTests {

using namespace penvarro::platform;
using penvarro::test::readFile;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Counts direct children only, hidden names included, so a temporary file with a leading dot is
// counted too.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(FileCopyTests, CopiesFilesWithMetadataAndLinksAsLinks) {
    TempDir dir, outside;
    dir.write("src/a.md", "A");
    dir.write("src/sub/b.md", "B");
    fs::create_symlink(outside.path(), dir / "src/out");             // pointing outside
    // Following this link would descend into src again without end, and following the one above
    // would leave the tree. Both must therefore arrive as links.
    fs::create_directory_symlink(dir / "src", dir / "src/sub/loop"); // a loop
    ::chmod((dir / "src/a.md").c_str(), 0600);
    ::setxattr((dir / "src/a.md").c_str(), "user.xdg.tags", "Red", 3, 0);
    // Access and modification time are set to a fixed moment in the past, so a copy that merely
    // got the current time fails the check below.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (dir / "src/a.md").c_str(), times, 0);

    ASSERT_TRUE(FileCopy::copy((dir / "src").string(), (dir / "dst").string()));
    EXPECT_EQ(readFile(dir / "dst/a.md"), "A");
    EXPECT_EQ(readFile(dir / "dst/sub/b.md"), "B");
    EXPECT_TRUE(fs::is_symlink(dir / "dst/out"));
    EXPECT_EQ(fs::read_symlink(dir / "dst/out"), outside.path());
    EXPECT_TRUE(fs::is_symlink(dir / "dst/sub/loop"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst/a.md").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    char tags[16] = {};
    EXPECT_EQ(::getxattr((dir / "dst/a.md").c_str(), "user.xdg.tags", tags, sizeof tags), 3);
    EXPECT_EQ(entriesIn(dir.path()), 2u) << "no temporary left beside the copy";
    EXPECT_EQ(entriesIn(outside.path()), 0u);
}

TEST(FileCopyTests, CopyIntoItselfIsRefused) {
    TempDir dir;
    dir.write("src/sub/a.md", "A");
    fs::create_directory_symlink(dir / "src/sub", dir / "into");
    // The third target lies inside the source only once the link "into" is resolved to src/sub.
    // Comparing the path texts alone would let it through, and the copy would then grow within its
    // own source.
    for (const auto& target : {dir / "src/copy", dir / "src/sub/copy", dir / "into/copy"}) {
        auto result = FileCopy::copy((dir / "src").string(), target.string());
        ASSERT_FALSE(result) << target;
        EXPECT_EQ(result.error().code, EINVAL) << target;
    }
    EXPECT_EQ(entriesIn(dir / "src/sub"), 1u);
}

TEST(FileCopyTests, TargetThatExistsOrMissingSourceIsRefused) {
    TempDir dir;
    dir.write("a.md", "A");
    dir.write("b.md", "B");
    auto exists = FileCopy::copy((dir / "a.md").string(), (dir / "b.md").string());
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().code, EEXIST);
    EXPECT_EQ(readFile(dir / "b.md"), "B");
    auto missing = FileCopy::copy((dir / "none").string(), (dir / "c.md").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(FileCopyTests, CancellationLeavesNoTargetUnderAnyName) {
    TempDir dir;
    for (int i = 0; i < 20; ++i) dir.write("src/f" + std::to_string(i), "x");
    FileCopy::Options options;
    int seen = 0;
    options.faultForTesting = [&](const std::string&) {
        // The hook cancels on its eighth call, with part of the 20 files handled, yet returns 0.
        // The ECANCELED below therefore comes from the token and not from an injected error.
        if (++seen == 8) options.token.cancel();
        return 0;
    };
    auto result = FileCopy::copy((dir / "src").string(), (dir / "dst").string(), options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ECANCELED);
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "only the source";
    EXPECT_EQ(entriesIn(dir / "src"), 20u);
}

TEST(FileCopyTests, ReadOnlyFoldersInAFailedCopyAreStillCleanedUp) {
    TempDir dir;
    dir.write("src/a/locked/x", "x");
    dir.write("src/b/y", "y");
    ::chmod((dir / "src/a/locked").c_str(), 0500);
    FileCopy::Options options;
    // Only y fails. If src/a/locked has been copied by then, its copy may carry mode 0500, and an
    // ordinary user cannot delete x from a folder without write permission. Cleanup has to deal
    // with that to leave just the source behind.
    options.faultForTesting = [&](const std::string& path) { return path.ends_with("/y") ? EIO : 0; };
    auto result = FileCopy::copy((dir / "src").string(), (dir / "dst").string(), options);
    ASSERT_FALSE(result);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

} // namespace fileCopyTests
