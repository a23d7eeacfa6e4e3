/*
 * Checks how FileTagStore keeps tag names in the user.xdg.tags extended attribute of a real file.
 * The attribute holds the names joined by commas; reading it gives back the names, and the first
 * name that is a colour gives the label number. Tests put values in with setxattr or
 * FileTagStore::write, then look again with FileTagStore::read or getxattr. Tests that need user
 * attributes probe for them first and skip where the file system has none.
 */
#include "filetree/FileTagStore.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace fileTagStoreTests {

using penvarro::filetree::FileTagStore;
using penvarro::model::FileTagColor;
using penvarro::model::FileTagSet;

TEST(FileTagStoreTests, ReadsTheXattrOfARealFile) {
    penvarro::test::TempDir dir;
    auto path = dir.write("tagged.md", "x");
    // The size is 10 because "Work,Green" is 4 + 1 + 5 bytes; the terminating nul must not become
    // part of the last name.
    if (::setxattr(path.c_str(), "user.xdg.tags", "Work,Green", 10, 0) != 0)
        GTEST_SKIP() << "no user xattrs on this file system";
    auto tags = FileTagStore::read(path.string());
    EXPECT_EQ(tags.names(), (std::vector<std::string>{"Work", "Green"}));
    EXPECT_EQ(tags.primaryLabelNumber(), 2);
    EXPECT_EQ(tags.primaryColor(), FileTagColor::forLabelNumber(2));

    auto plain = dir.write("plain.md", "x");
    auto none = FileTagStore::read(plain.string());
    EXPECT_TRUE(none.names().empty());
    EXPECT_EQ(none.primaryLabelNumber(), 0);
    EXPECT_FALSE(none.primaryColor());

    // A missing file has no error channel here: read answers with the same empty set as an
    // untagged file would.
    EXPECT_EQ(FileTagStore::read((dir / "missing").string()), FileTagSet::empty());
}

namespace {

// True when the folder's file system stores user extended attributes.
bool supportsUserXattrs(const std::string& path) {
    // Storing a throwaway attribute is the test itself, so the path must name a file that exists
    // and can be written.
    if (::setxattr(path.c_str(), "user.penvarro.probe", "1", 1, 0) != 0) return false;
    ::removexattr(path.c_str(), "user.penvarro.probe");
    return true;
}

} // namespace

TEST(FileTagStoreTests, WriteRoundTripsThroughTheAttribute) {
    penvarro::test::TempDir dir;
    auto path = dir.write("note.md", "x").string();
    if (!supportsUserXattrs(path)) GTEST_SKIP() << "no user xattrs on this file system";

    struct Case {
        std::vector<std::string> names;
        int label;
    };
    const std::vector<Case> cases{
        {{"Work"}, 0},
        {{"Work", "green", "Red"}, 2}, // first colour name counts, in any case
        {{"RED"}, 6},
        {{"Ünïcode", "Blue"}, 4},
        {{std::string("\xff\xfe"), "Orange"}, 7}, // not UTF-8: kept, never a colour
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(FileTagStore::write(path, c.names)) << c.names.front();
        // The raw attribute is looked at as well, so a round trip that bypassed user.xdg.tags
        // would not pass.
        char raw[256];
        auto length = ::getxattr(path.c_str(), "user.xdg.tags", raw, sizeof raw);
        ASSERT_GT(length, 0);
        auto tags = FileTagStore::read(path);
        EXPECT_EQ(tags.names(), c.names);
        EXPECT_EQ(tags.primaryLabelNumber(), c.label) << c.names.front();
        EXPECT_EQ(tags.primaryColor(), FileTagColor::forLabelNumber(c.label));
    }
    EXPECT_EQ(penvarro::test::readFile(path), "x"); // the content is untouched

    // No names: the attribute goes away; twice is fine.
    ASSERT_TRUE(FileTagStore::write(path, {}));
    // The attribute is already gone at this point, so removing an absent one has to count as
    // success.
    ASSERT_TRUE(FileTagStore::write(path, {}));
    EXPECT_LT(::getxattr(path.c_str(), "user.xdg.tags", nullptr, 0), 0);
    EXPECT_TRUE(FileTagStore::read(path).names().empty());

    // An empty attribute reads as no names.
    ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.tags", "", 0, 0), 0);
    EXPECT_TRUE(FileTagStore::read(path).names().empty());
    EXPECT_EQ(FileTagStore::read(path).primaryLabelNumber(), 0);
}

TEST(FileTagStoreTests, WriteRefusesNamesTheAttributeCannotCarry) {
    penvarro::test::TempDir dir;
    auto path = dir.write("note.md", "x").string();
    if (!supportsUserXattrs(path)) GTEST_SKIP() << "no user xattrs on this file system";
    ASSERT_TRUE(FileTagStore::write(path, {"Keep"}));

    // The length 8 keeps the embedded nul (3 + 1 + 4 bytes); without it the string would end after
    // "nul".
    const std::vector<std::string> refused{"", "a,b", "line\nbreak", "carriage\rreturn", std::string("nul\0byte", 8)};
    for (const auto& name : refused) {
        // A good name comes first, so a write that stored names before checking the rest would
        // replace "Keep" and be noticed.
        auto result = FileTagStore::write(path, {"Fine", name});
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().code, EINVAL);
        EXPECT_FALSE(result.error().message.empty());
        // Nothing was written.
        EXPECT_EQ(FileTagStore::read(path).names(), std::vector<std::string>{"Keep"});
    }
}

TEST(FileTagStoreTests, WriteReportsTheErrorOfTheFileSystem) {
    penvarro::test::TempDir dir;
    auto missing = FileTagStore::write((dir / "missing.md").string(), {"Work"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);

    // A file system without user attributes (tmpfs on many kernels, else procfs): reads are
    // empty there and a write reports ENOTSUP.
    const std::string shm = "/dev/shm/penvarro-tags-" + std::to_string(::getpid());
    { std::ofstream(shm) << "x"; }
    // /proc/self/comm stands in when shared memory does store user attributes, so the unsupported
    // case is reached either way.
    std::string path = supportsUserXattrs(shm) ? "/proc/self/comm" : shm;
    auto result = FileTagStore::write(path, {"Work"});
    auto read = FileTagStore::read(path);
    // Both results are taken before the file goes and checked after, so a failing assertion leaves
    // nothing behind in /dev/shm.
    std::filesystem::remove(shm);
    EXPECT_EQ(read, FileTagSet::empty());
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().code, ENOTSUP);
    EXPECT_EQ(result.error().message, "This file system cannot store tags.");
}

} // namespace fileTagStoreTests
