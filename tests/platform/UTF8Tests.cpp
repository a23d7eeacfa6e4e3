/*
 * Checks the UTF-8 helpers by comparing their results with hand-written bytes and scalars. One
 * table of well-formed and broken inputs goes through validation, lossy decoding and scalar
 * iteration, so the three have to agree on every row. Further tests take the opposite direction,
 * from scalar to bytes, then surrogate arithmetic, the stricter notion of text that GLib uses, and
 * the names shown to the user. The tests share only constants and a table built afresh on each
 * call, so they can run in any order.
 */
#include "platform/UTF8.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace uTF8Tests {

using namespace penvarro::platform;

namespace {

// A std::string rather than a literal, because `R + R` and `"a" + R` need a string operand to
// concatenate.
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// One input with all its expected results. `valid` is also the expected return value of
// forEachUTF8Scalar, and each replacement in `lossy` has its own 0xFFFD in `scalars`, so change
// the two together.
struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    std::string lossy;             // what decodeUTF8Lossy makes of it
    std::vector<char32_t> scalars; // what forEachUTF8Scalar visits
};

// The number of replacements follows from how far a sequence could still have become valid. After
// E0 the next byte must be A0 to BF, so in E0 80 AF nothing joins up and three bytes give three
// replacements; E2 82 is a good start cut short and gives one. Literals are split before "b" or
// "A" because a hex escape swallows every hex digit after it, and the row with NUL passes its
// length because the plain constructor would stop at the NUL.
std::vector<Case> cases() {
    return {
        {"empty", "", true, "", {}},
        {"ASCII with NUL", std::string("a\0b", 3), true, std::string("a\0b", 3), {'a', 0, 'b'}},
        {"two bytes, lowest", "\xC2\x80", true, "\xC2\x80", {0x80}},
        {"two bytes, highest", "\xDF\xBF", true, "\xDF\xBF", {0x7FF}},
        {"three bytes, lowest", "\xE0\xA0\x80", true, "\xE0\xA0\x80", {0x800}},
        {"last before the surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF", {0xD7FF}},
        {"first after the surrogates", "\xEE\x80\x80", true, "\xEE\x80\x80", {0xE000}},
        {"byte-order mark", "\xEF\xBB\xBF", true, "\xEF\xBB\xBF", {0xFEFF}},
        {"four bytes, lowest", "\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80", {0x10000}},
        {"emoji", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", {0x1F600}},
        {"highest scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"lone continuation",
         "a\x80"
         "b",
         false,
         "a" + R + "b",
         {'a', 0xFFFD, 'b'}},
        {"invalid lead FF", "\xFF", false, R, {0xFFFD}},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false, R + R + R + R + R, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"overlong slash, two bytes", "\xC0\xAF", false, R + R, {0xFFFD, 0xFFFD}},
        {"overlong C1", "\xC1\xBF", false, R + R, {0xFFFD, 0xFFFD}},
        {"overlong, three bytes", "\xE0\x80\xAF", false, R + R + R, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"overlong, four bytes", "\xF0\x80\x80\xAF", false, R + R + R + R, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"high surrogate", "\xED\xA0\x80", false, R + R + R, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"low surrogate", "\xED\xBF\xBF", false, R + R + R, {0xFFFD, 0xFFFD, 0xFFFD}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, R + R + R + R, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"lead F5", "\xF5\x80\x80\x80", false, R + R + R + R, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        // A truncated sequence is one maximal subpart: one replacement, then what follows.
        {"truncated two bytes at the end", "ab\xC3", false, "ab" + R, {'a', 'b', 0xFFFD}},
        {"truncated three bytes at the end", "\xE2\x82", false, R, {0xFFFD}},
        {"truncated four bytes at the end", "\xF0\x9F\x98", false, R, {0xFFFD}},
        {"truncated before ASCII",
         "\xE2\x82"
         "A",
         false,
         R + "A",
         {0xFFFD, 'A'}},
        {"truncated before a lead", "\xF0\x9F\xC3\xA9", false, R + "\xC3\xA9", {0xFFFD, 0xE9}},
    };
}

// Bad bytes reach the callback as 0xFFFD, just as a genuine U+FFFD would, so the list alone can't
// tell whether the input was well-formed; the return value, handed out through the optional
// `wellFormed`, can.
std::vector<char32_t> scalarsOf(const std::string& bytes, bool* wellFormed = nullptr) {
    std::vector<char32_t> out;
    bool ok = forEachUTF8Scalar(bytes, [&](char32_t c) { out.push_back(c); });
    if (wellFormed) *wellFormed = ok;
    return out;
}

} // namespace

TEST(UTF8, ValidatesDecodesAndRepairsEachCase) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
        EXPECT_EQ(decodeUTF8Lossy(c.bytes), c.lossy);
        // Repaired output has to pass validation itself, whatever the input was.
        EXPECT_TRUE(isValidUTF8(decodeUTF8Lossy(c.bytes)));
        // Starts as false, so a valid row passes only if the call really reports true.
        bool wellFormed = false;
        EXPECT_EQ(scalarsOf(c.bytes, &wellFormed), c.scalars);
        EXPECT_EQ(wellFormed, c.valid);
    }
}

// With eight-byte words, prefixes 0 to 19 put the sequence at every offset of two words and into a
// third. Prefix 7, for example, leaves C3 as the last byte of one word and A9 as the first of the
// next.
TEST(UTF8, ChecksTheBytesAfterALongASCIIRun) {
    // The ASCII run is skipped a word at a time: the fault must be found wherever it sits in
    // the word, and in the short tail after the last whole word.
    for (std::size_t prefix = 0; prefix < 20; ++prefix) {
        SCOPED_TRACE(prefix);
        const std::string ascii(prefix, 'a');
        EXPECT_TRUE(isValidUTF8(ascii + "\xC3\xA9" + std::string(9, 'z')));
        EXPECT_FALSE(isValidUTF8(ascii + "\xC3" + std::string(9, 'z')));
        // Here the lead byte is the last byte of the input, so the missing continuation has to be
        // noticed from the length.
        EXPECT_FALSE(isValidUTF8(ascii + "\xC3"));
        // The runs on both sides must come through whole, with exactly one replacement between
        // them.
        EXPECT_EQ(decodeUTF8Lossy(ascii + "\xFF" + ascii), ascii + R + ascii);
    }
}

TEST(UTF8, EncodesEveryLengthAndRoundTrips) {
    // Holds both sides of each change in length: 7F and 80, 7FF and 800, FFFF and 10000. NUL is
    // written as a counted string because "" would expect no byte at all.
    const std::vector<std::pair<char32_t, std::string>> table = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [scalar, bytes] : table) {
        std::string out;
        appendUTF8(out, scalar);
        EXPECT_EQ(out, bytes) << std::hex << static_cast<unsigned>(scalar);
        // The braces make a vector holding this one scalar; parentheses would make one of that
        // many zeros.
        EXPECT_EQ(scalarsOf(out), std::vector<char32_t>{scalar});
    }
}

// Takes both ends of each surrogate half, the first value past U+10FFFF and the largest 32-bit
// value. Each must append one replacement, not nothing and not an encoded surrogate.
TEST(UTF8, NeverEncodesANonScalar) {
    for (char32_t c : {char32_t(0xD800), char32_t(0xDBFF), char32_t(0xDC00), char32_t(0xDFFF), char32_t(0x110000),
                       char32_t(0xFFFFFFFF)}) {
        std::string out;
        appendUTF8(out, c);
        EXPECT_EQ(out, R) << std::hex << static_cast<unsigned>(c);
    }
}

// The values sit on the edges of the ranges: DBFF is the last high half, DC00 the first low one,
// and E000 is already past both.
TEST(UTF8, SurrogateClassification) {
    EXPECT_TRUE(isHighSurrogate(0xD800));
    EXPECT_TRUE(isHighSurrogate(0xDBFF));
    EXPECT_FALSE(isHighSurrogate(0xDC00));
    EXPECT_TRUE(isLowSurrogate(0xDC00));
    EXPECT_TRUE(isLowSurrogate(0xDFFF));
    EXPECT_FALSE(isLowSurrogate(0xE000));
    EXPECT_TRUE(isUnicodeScalar(0xD7FF));
    EXPECT_FALSE(isUnicodeScalar(0xDABC));
    EXPECT_FALSE(isUnicodeScalar(0x110000));
}

// A pair of surrogates and the scalar it stands for, both ways, at the ends of the range.
TEST(UTF8, SurrogatePairsCombineAndSplit) {
    struct Case {
        char16_t high;
        char16_t low;
        char32_t scalar;
    };
    // The middle row worked through: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits are 0x3D and
    // lower ten 0x200, giving D800 + 3D = D83D and DC00 + 200 = DE00.
    const Case cases[] = {{0xD800, 0xDC00, 0x10000}, {0xD83D, 0xDE00, 0x1F600}, {0xDBFF, 0xDFFF, 0x10FFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.scalar));
        EXPECT_EQ(combineSurrogates(c.high, c.low), c.scalar);
        EXPECT_EQ(highSurrogateOf(c.scalar), c.high);
        EXPECT_EQ(lowSurrogateOf(c.scalar), c.low);
    }
}

// Text as GLib's validation takes it: well-formed and without NUL.
TEST(UTF8, TextIsWellFormedWithoutNul) {
    struct Case {
        std::string_view bytes;
        bool text;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of each literal, so "a\0b" arrives with its NUL and all three
    // bytes. The last row, U+FFFF, is a noncharacter but still a scalar, and so counts as text.
    const Case cases[] = {
        {""sv, true},      {"plain"sv, true},         {"caf\xC3\xA9"sv, true},  {"a\0b"sv, false},
        {"\xC3"sv, false}, {"\xED\xA0\x80"sv, false}, {"\xEF\xBF\xBF"sv, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes));
        EXPECT_EQ(isUTF8Text(c.bytes), c.text);
        // Asks GLib itself, so the table can't drift from what it accepts. The explicit size
        // matters: with -1 GLib would stop at the NUL and accept "a\0b".
        EXPECT_EQ(isUTF8Text(c.bytes),
                  g_utf8_validate(c.bytes.data(), static_cast<gssize>(c.bytes.size()), nullptr) != 0);
    }
}

// File names as menus, titles and the sidebar show them.
TEST(UTF8, DisplayNamesShowBadBytesBidiControlsAndLineBreaksVisibly) {
    // Each pair is a name and how it is shown. A rejected character becomes one U+FFFD however
    // many bytes it had: the three bytes E2 80 AE and the single byte 7F each give one.
    const std::pair<std::string, std::string> cases[] = {
        {"notes.md", "notes.md"},
        {"caf\xC3\xA9.md", "caf\xC3\xA9.md"},
        {"latin1-caf\xE9.md", "latin1-caf\xEF\xBF\xBD.md"},
        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A right-to-left override would show "rtlgnp.md" as "rtldm.png".
        {"rtl\xE2\x80\xAEgnp.md", "rtl\xEF\xBF\xBDgnp.md"},
        {"a\xE2\x81\xA6"
         "b\xE2\x81\xA9"
         "c\xE2\x80\x8F.txt",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xEF\xBF\xBD.txt"},
        {"arabic-mark\xD8\x9C.md", "arabic-mark\xEF\xBF\xBD.md"},
        // Line breaks of any kind would split a menu row or a title in two.
        {"two\xE2\x80\xA8rows.md", "two\xEF\xBF\xBDrows.md"},
        {"para\xE2\x80\xA9graph.md", "para\xEF\xBF\xBDgraph.md"},
        {"new\nline\r.md", "new\xEF\xBF\xBDline\xEF\xBF\xBD.md"},
        {"next\xC2\x85line\x0B\x0C.md", "next\xEF\xBF\xBDline\xEF\xBF\xBD\xEF\xBF\xBD.md"},
        {"tab\tdel\x7F.md", "tab\xEF\xBF\xBD"
                            "del\xEF\xBF\xBD.md"},
        {"", ""},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(displayName(name), shown) << name;
        EXPECT_TRUE(isValidUTF8(displayName(name))) << name;
    }
    EXPECT_TRUE(isBidiControl(0x202E));
    // U+200B, the zero width space, is invisible but belongs to neither class, so both checks must
    // leave it alone.
    EXPECT_FALSE(isBidiControl(0x200B));
    EXPECT_TRUE(isControlOrSeparator(0x2028));
    EXPECT_FALSE(isControlOrSeparator(0x200B));
    EXPECT_FALSE(isControlOrSeparator(' '));
}

} // namespace uTF8Tests
