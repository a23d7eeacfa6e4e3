#include "model/FinderTagSet.h"

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/FileNode.h"

using penvarro::model::FinderTagColor;
using penvarro::model::FinderTagSet;

TEST(FinderTagSetTests, EqualityAndEmpty)
{
    EXPECT_EQ(FinderTagSet::empty(), FinderTagSet());
    EXPECT_TRUE(FinderTagSet::empty().names().empty());
    EXPECT_FALSE(FinderTagSet::empty().primaryLabelNumber());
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
    EXPECT_EQ(FinderTagSet::resourceKeys(), (std::array<Key, 3>{Key::tagNames, Key::labelNumber, Key::labelColor}));
}

TEST(FinderTagSetTests, LabelNames)
{
    EXPECT_FALSE(FinderTagSet::systemLabelName(0));
    EXPECT_FALSE(FinderTagSet::systemLabelName(8));
    EXPECT_EQ(FinderTagSet::systemLabelName(1), "Gray");
    EXPECT_EQ(FinderTagSet::systemLabelName(6), "Red");
    EXPECT_EQ(FinderTagSet::systemLabelName(7), "Orange");
    EXPECT_EQ(FinderTagSet::labelNumbersForTagNames({"red", "RED"}), (std::set<int>{6}));
    EXPECT_EQ(FinderTagSet::labelNumbersForTagNames({"Work", "blue", "Gray"}), (std::set<int>{4, 1}));
    EXPECT_TRUE(FinderTagSet::labelNumbersForTagNames({"Project"}).empty());
    // Names read from a file may hold bytes that are not UTF-8 (here an overlong "E", and a
    // name ending inside a sequence); they name no label.
    EXPECT_TRUE(FinderTagSet::labelNumbersForTagNames({"R\xC1\x85" "d"}).empty());
    EXPECT_EQ(FinderTagSet::labelNumbersForTagNames({"a long tag name \xF0", "R\xE9" "d", "Blue"}),
              (std::set<int>{4}));
}

TEST(FinderTagSetTests, ParseAttribute)
{
    EXPECT_EQ(FinderTagSet::parseTagAttribute("Red,Work"), (std::vector<std::string>{"Red", "Work"}));
    EXPECT_EQ(FinderTagSet::parseTagAttribute(""), std::vector<std::string>{});
    EXPECT_EQ(FinderTagSet::parseTagAttribute(std::string_view("A,,B\0", 5)), (std::vector<std::string>{"A", "B"}));
}

TEST(FinderTagSetTests, ReadsTheXattrOfARealFile)
{
    penvarro::test::TempDir dir;
    auto path = dir.write("tagged.md", "x");
    if (::setxattr(path.c_str(), "user.xdg.tags", "Work,Green", 10, 0) != 0)
        GTEST_SKIP() << "no user xattrs on this file system";
    auto tags = penvarro::model::FileNode::refreshFinderTags(penvarro::platform::FileURL(path));
    EXPECT_EQ(tags.names(), (std::vector<std::string>{"Work", "Green"}));
    EXPECT_EQ(tags.primaryLabelNumber(), 2);
    EXPECT_EQ(tags.primaryColor(), FinderTagColor::forLabelNumber(2));

    auto plain = dir.write("plain.md", "x");
    auto none = FinderTagSet::read(plain.string());
    EXPECT_TRUE(none.names().empty());
    EXPECT_EQ(none.primaryLabelNumber(), 0);
    EXPECT_FALSE(none.primaryColor());

    EXPECT_EQ(FinderTagSet::read((dir / "missing").string()), FinderTagSet::empty());
}
