/*
 * Pins down how a tag set compares with another and how tag text turns into names, label numbers
 * and colours. All input is built in memory, so no file or extended attribute is involved. The
 * same colour lookup is tested from both ends: on lists of names, and on the comma-separated
 * attribute text that is first split into such a list. Bytes that are not valid UTF-8 run through
 * several cases, because names can come from outside the program.
 */
#include "model/FileTagSet.h"

#include <gtest/gtest.h>

namespace fileTagSetTests {

using penvarro::model::FileTagColor;
using penvarro::model::FileTagSet;

TEST(FileTagSetTests, EqualityAndEmpty) {
    EXPECT_EQ(FileTagSet::empty(), FileTagSet());
    EXPECT_TRUE(FileTagSet::empty().names().empty());
    EXPECT_FALSE(FileTagSet::empty().primaryLabelNumber());
    FileTagSet a({"Red", "Work"}, 6, FileTagColor::forLabelNumber(6));
    FileTagSet b({"Red", "Work"}, 6, FileTagColor::forLabelNumber(6));
    FileTagSet c({"Work", "Red"}, 6, FileTagColor::forLabelNumber(6));
    // Each variant differs from a in one respect: c in the order of the names, d in having no
    // label number. Equality must therefore compare names as a sequence and the number on its own,
    // even when the colours agree.
    FileTagSet d({"Red", "Work"}, std::nullopt, FileTagColor::forLabelNumber(6));
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(c));
    EXPECT_FALSE(a.isEqual(d));
    EXPECT_EQ(FileTagSet::fromResourceValues(std::nullopt), FileTagSet::empty());
    // Menu order is not numeric: Red (6) and Orange (7) lead and Gray (1) comes last.
    EXPECT_EQ(FileTagSet::labelNumbersInMenuOrder(), (std::array<int, 7>{6, 7, 5, 2, 4, 3, 1}));
}

TEST(FileTagSetTests, LabelNames) {
    EXPECT_FALSE(FileTagSet::systemLabelName(0));
    EXPECT_FALSE(FileTagSet::systemLabelName(8));
    EXPECT_EQ(FileTagSet::systemLabelName(1), "Gray");
    EXPECT_EQ(FileTagSet::systemLabelName(6), "Red");
    EXPECT_EQ(FileTagSet::systemLabelName(7), "Orange");
    EXPECT_EQ(FileTagSet::labelNumbersForTagNames({"red", "RED"}), (std::set<int>{6}));
    EXPECT_EQ(FileTagSet::labelNumbersForTagNames({"Work", "blue", "Gray"}), (std::set<int>{4, 1}));
    EXPECT_TRUE(FileTagSet::labelNumbersForTagNames({"Project"}).empty());
    // Names read from a file may hold bytes that are not UTF-8 (here an overlong "E", and a
    // name ending inside a sequence); they name no label.
    EXPECT_TRUE(FileTagSet::labelNumbersForTagNames({"R\xC1\x85"
                                                     "d"})
                    .empty());
    // The literal is split after \xE9 because a hex escape takes in all hex digits behind it, and
    // d is one. Blue still yields 4 after two malformed names, so a bad name must not end the
    // scan.
    EXPECT_EQ(FileTagSet::labelNumbersForTagNames({"a long tag name \xF0",
                                                   "R\xE9"
                                                   "d",
                                                   "Blue"}),
              (std::set<int>{4}));
}

TEST(FileTagSetTests, ParseAttribute) {
    EXPECT_EQ(FileTagSet::parseTagAttribute("Red,Work"), (std::vector<std::string>{"Red", "Work"}));
    EXPECT_EQ(FileTagSet::parseTagAttribute(""), std::vector<std::string>{});
    // The explicit length 5 keeps the trailing NUL in the view. Neither that NUL nor the empty
    // piece between the commas may turn up in the names.
    EXPECT_EQ(FileTagSet::parseTagAttribute(std::string_view("A,,B\0", 5)), (std::vector<std::string>{"A", "B"}));
}

TEST(FileTagSetTests, ValuesOfTheAttributeText) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
        // 0 means that none of the names is a colour.
        int label;
    };
    const std::vector<Case> cases{
        {"", {}, 0},
        {"Work", {"Work"}, 0},
        {"Work,green,Red", {"Work", "green", "Red"}, 2}, // the first colour name counts, in any case
        {std::string("\xff\xfe,Orange"), {std::string("\xff\xfe"), "Orange"}, 7}, // not UTF-8: never a colour
    };
    for (const auto& c : cases) {
        auto values = FileTagSet::valuesOfAttribute(c.text);
        EXPECT_EQ(values.tagNames, c.names) << c.text;
        EXPECT_EQ(values.labelNumber, c.label) << c.text;
        EXPECT_EQ(values.labelColor, FileTagColor::forLabelNumber(c.label)) << c.text;
    }
}

} // namespace fileTagSetTests
