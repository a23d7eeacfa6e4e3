/*
 * Builds small folder trees on disk and checks how far diskCompactSignature follows a run of
 * folders that hold nothing but one more folder.
 */
#include "filetree/CompactSignature.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace compactSignatureTests {

using penvarro::filetree::diskCompactSignature;
using penvarro::model::FileNode;
using penvarro::platform::FileURL;

TEST(CompactSignatureTests, ReadsTheChainOfOneFolderEntries) {
    penvarro::test::TempDir dir;
    const auto& excluded = FileNode::excludedNames();
    dir.write("only-ds/.DS_Store", "x");
    auto onlyDS = diskCompactSignature(FileURL(dir / "only-ds"), true, excluded, 5);
    EXPECT_EQ(onlyDS.size(), 1u);

    // The flag that shows hidden entries is on here, so .git stays out of the count through the
    // excluded names, and sub is the sole entry that remains.
    std::filesystem::create_directories(dir / "chain/.git");
    dir.write("chain/sub/deeper/file.md", "x");
    auto chain = diskCompactSignature(FileURL(dir / "chain"), true, excluded, 5);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1], FileURL(dir / "chain/sub"));
    EXPECT_EQ(chain[2], FileURL(dir / "chain/sub/deeper"));

    // The last argument bounds the steps below the start: 0 leaves one URL, 1 gives two of the
    // three. A missing folder still gives one.
    EXPECT_EQ(diskCompactSignature(FileURL(dir / "chain"), true, excluded, 0).size(), 1u);
    EXPECT_EQ(diskCompactSignature(FileURL(dir / "chain"), true, excluded, 1).size(), 2u);
    EXPECT_EQ(diskCompactSignature(FileURL(dir / "missing"), true, excluded, 5).size(), 1u);

    // Hidden entries count only when asked for.
    std::filesystem::create_directories(dir / "hid/visible");
    std::filesystem::create_directories(dir / "hid/.hidden");
    // Shown, .hidden makes two entries and the run stops at once; left out, visible stands alone
    // and is followed.
    EXPECT_EQ(diskCompactSignature(FileURL(dir / "hid"), true, excluded, 5).size(), 1u);
    EXPECT_EQ(diskCompactSignature(FileURL(dir / "hid"), false, excluded, 5).size(), 2u);

    // A symbolic link to a folder is not a folder.
    std::filesystem::create_directories(dir / "lnk");
    std::filesystem::create_directory_symlink(dir / "chain", dir / "lnk/to");
    EXPECT_EQ(diskCompactSignature(FileURL(dir / "lnk"), true, excluded, 5).size(), 1u);
}

} // namespace compactSignatureTests
