/*
 * Checks that tag names and the colour label derived from them survive storage in the
 * user.xdg.tags extended attribute. The first tests work on values in memory; the later ones
 * create real files, set the attribute through FinderTagSet or directly by system call, and read
 * it back. Not every file system stores user attributes, so the tests that depend on them try one
 * first and skip when it is refused. The last test needs the opposite and looks for a place that
 * cannot store them.
 */
#include "model/FinderTagSet.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/FileNode.h"

using penvarro::model::FinderTagColor;
using penvarro::model::FinderTagSet;

TEST(FinderTagSetTests, EqualityAndEmpty) {
    EXPECT_EQ(FinderTagSet::empty(), FinderTagSet());
    EXPECT_TRUE(FinderTagSet::empty().names().empty());
    EXPECT_FALSE(FinderTagSet::empty().primaryLabelNumber());
    // a and b are built alike, c swaps the names and d lacks the label number. The colour is the
    // same in all four, so it cannot be what tells them apart.
    FinderTagSet a({"Red", "Work"}, 6, FinderTagColor::forLabelNumber(6));
    FinderTagSet b({"Red", "Work"}, 6, FinderTagColor::forLabelNumber(6));
    FinderTagSet c({"Work", "Red"}, 6, FinderTagColor::forLabelNumber(6));
    FinderTagSet d({"Red", "Work"}, std::nullopt, FinderTagColor::forLabelNumber(6));
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(c));
    EXPECT_FALSE(a.isEqual(d));
    EXPECT_EQ(FinderTagSet::fromResourceValues(std::nullopt), FinderTagSet::empty());
    EXPECT_EQ(FinderTagSet::labelNumbersInMenuOrder(), (std::array<int, 7>{6, 7, 5, 2, 4, 3, 1}));
    using Key = FinderTagSet::ResourceKey;
    // Arrays compare element by element, so the order of the keys is fixed here as well as their
    // choice.
    EXPECT_EQ(FinderTagSet::resourceKeys(), (std::array<Key, 3>{Key::tagNames, Key::labelNumber, Key::labelColor}));
}

TEST(FinderTagSetTests, LabelNames) {
    EXPECT_FALSE(FinderTagSet::systemLabelName(0));
    EXPECT_FALSE(FinderTagSet::systemLabelName(8));
    EXPECT_EQ(FinderTagSet::systemLabelName(1), "Gray");
    EXPECT_EQ(FinderTagSet::systemLabelName(6), "Red");
    EXPECT_EQ(FinderTagSet::systemLabelName(7), "Orange");
    // Case is ignored, and two spellings of one colour collapse into a single number in the set.
    EXPECT_EQ(FinderTagSet::labelNumbersForTagNames({"red", "RED"}), (std::set<int>{6}));
    EXPECT_EQ(FinderTagSet::labelNumbersForTagNames({"Work", "blue", "Gray"}), (std::set<int>{4, 1}));
    EXPECT_TRUE(FinderTagSet::labelNumbersForTagNames({"Project"}).empty());
    // Names read from a file may hold bytes that are not UTF-8 (here an overlong "E", and a
    // name ending inside a sequence); they name no label.
    EXPECT_TRUE(FinderTagSet::labelNumbersForTagNames({"R\xC1\x85"
                                                       "d"})
                    .empty());
    // Adjacent literals keep the d out of the \xE9 escape, which would otherwise read it as
    // another hex digit. The valid name at the end must still be found after the malformed ones.
    EXPECT_EQ(FinderTagSet::labelNumbersForTagNames({"a long tag name \xF0",
                                                     "R\xE9"
                                                     "d",
                                                     "Blue"}),
              (std::set<int>{4}));
}

TEST(FinderTagSetTests, ParseAttribute) {
    EXPECT_EQ(FinderTagSet::parseTagAttribute("Red,Work"), (std::vector<std::string>{"Red", "Work"}));
    EXPECT_EQ(FinderTagSet::parseTagAttribute(""), std::vector<std::string>{});
    // A view of length 5 includes the final NUL, which a plain literal argument would lose.
    EXPECT_EQ(FinderTagSet::parseTagAttribute(std::string_view("A,,B\0", 5)), (std::vector<std::string>{"A", "B"}));
}

TEST(FinderTagSetTests, ReadsTheXattrOfARealFile) {
    penvarro::test::TempDir dir;
    auto path = dir.write("tagged.md", "x");
    // Setting the attribute by system call tests reading without relying on the write function.
    // The length 10 covers "Work,Green" without its terminating NUL.
    if (::setxattr(path.c_str(), "user.xdg.tags", "Work,Green", 10, 0) != 0)
        GTEST_SKIP() << "no user xattrs on this file system";
    // Work is no colour, so the label comes from the second name, Green, which is number 2.
    auto tags = penvarro::model::FileNode::refreshFinderTags(penvarro::platform::FileURL(path));
    EXPECT_EQ(tags.names(), (std::vector<std::string>{"Work", "Green"}));
    EXPECT_EQ(tags.primaryLabelNumber(), 2);
    EXPECT_EQ(tags.primaryColor(), FinderTagColor::forLabelNumber(2));

    auto plain = dir.write("plain.md", "x");
    // A file without the attribute gives label number 0, while the missing file below gives the
    // empty set, whose label number has no value at all. Callers can tell the two apart, so the
    // results must not be merged.
    auto none = FinderTagSet::read(plain.string());
    EXPECT_TRUE(none.names().empty());
    EXPECT_EQ(none.primaryLabelNumber(), 0);
    EXPECT_FALSE(none.primaryColor());

    EXPECT_EQ(FinderTagSet::read((dir / "missing").string()), FinderTagSet::empty());
}

namespace {

// True when the folder's file system stores user extended attributes.
bool supportsUserXattrs(const std::string& path) {
    // The probe needs an existing file, since setting an attribute on a missing one fails too. It
    // takes its attribute off again so that later checks see the file as it was.
    if (::setxattr(path.c_str(), "user.penvarro.probe", "1", 1, 0) != 0) return false;
    ::removexattr(path.c_str(), "user.penvarro.probe");
    return true;
}

} // namespace

TEST(FinderTagSetTests, WriteRoundTripsThroughTheAttribute) {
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
    // All cases share one file, so each write must replace the earlier names completely for the
    // comparison below to hold.
    for (const auto& c : cases) {
        ASSERT_TRUE(FinderTagSet::write(path, c.names)) << c.names.front();
        char raw[256];
        // Asking the system directly proves that the names sit in this very attribute, which a
        // round trip through write and read alone would not show.
        auto length = ::getxattr(path.c_str(), "user.xdg.tags", raw, sizeof raw);
        ASSERT_GT(length, 0);
        auto tags = FinderTagSet::read(path);
        EXPECT_EQ(tags.names(), c.names);
        EXPECT_EQ(tags.primaryLabelNumber(), c.label) << c.names.front();
        EXPECT_EQ(tags.primaryColor(), FinderTagColor::forLabelNumber(c.label));
    }
    EXPECT_EQ(penvarro::test::readFile(path), "x"); // the content is untouched

    // No names: the attribute goes away; twice is fine.
    ASSERT_TRUE(FinderTagSet::write(path, {}));
    // The second call finds no attribute to remove, and that must still count as success.
    ASSERT_TRUE(FinderTagSet::write(path, {}));
    // A size of 0 asks just for the length. A negative result means the attribute is gone, where
    // an empty one would give 0.
    EXPECT_LT(::getxattr(path.c_str(), "user.xdg.tags", nullptr, 0), 0);
    EXPECT_TRUE(FinderTagSet::read(path).names().empty());

    // An empty attribute reads as no names.
    ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.tags", "", 0, 0), 0);
    EXPECT_TRUE(FinderTagSet::read(path).names().empty());
    // An attribute that is present but empty gives 0, the same as a file that has none.
    EXPECT_EQ(FinderTagSet::read(path).primaryLabelNumber(), 0);
}

TEST(FinderTagSetTests, WriteRefusesNamesTheAttributeCannotCarry) {
    penvarro::test::TempDir dir;
    auto path = dir.write("note.md", "x").string();
    if (!supportsUserXattrs(path)) GTEST_SKIP() << "no user xattrs on this file system";
    // A known name is stored first, so that a refused write that changed the attribute after all
    // would show up.
    ASSERT_TRUE(FinderTagSet::write(path, {"Keep"}));

    // A comma separates names in the attribute, so "a,b" would come back as two. The length 8
    // carries the embedded NUL into the string, which would otherwise end at "nul".
    const std::vector<std::string> refused{"", "a,b", "line\nbreak", "carriage\rreturn", std::string("nul\0byte", 8)};
    for (const auto& name : refused) {
        // The bad name stands behind a good one, so the whole list has to be checked before
        // anything is written.
        auto result = FinderTagSet::write(path, {"Fine", name});
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().code, EINVAL);
        EXPECT_FALSE(result.error().message.empty());
        // Nothing was written.
        EXPECT_EQ(FinderTagSet::read(path).names(), std::vector<std::string>{"Keep"});
    }
}

TEST(FinderTagSetTests, WriteReportsTheErrorOfTheFileSystem) {
    penvarro::test::TempDir dir;
    auto missing = FinderTagSet::write((dir / "missing.md").string(), {"Work"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);

    // A file system without user attributes (tmpfs on many kernels, else procfs): reads are
    // empty there and a write reports ENOTSUP.
    const std::string shm = "/dev/shm/penvarro-tags-" + std::to_string(::getpid());
    { std::ofstream(shm) << "x"; }
    // If shared memory does accept user attributes, a procfs entry takes its place as the target
    // that refuses them.
    std::string path = supportsUserXattrs(shm) ? "/proc/self/comm" : shm;
    auto result = FinderTagSet::write(path, {"Work"});
    auto read = FinderTagSet::read(path);
    // The file lies outside the temporary folder and must be removed by hand. Doing so before the
    // checks matters because a failed ASSERT leaves the test at once; both results are already
    // held in variables.
    std::filesystem::remove(shm);
    EXPECT_EQ(read, FinderTagSet::empty());
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().code, ENOTSUP);
    EXPECT_EQ(result.error().message, "This file system cannot store tags.");
}
