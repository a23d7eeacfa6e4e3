/*
 * These tests check a text that is addressed in UTF-16 code units but read and written as UTF-8.
 * Edits name a range by its start and its end, the end not included, and positions may fall inside
 * a surrogate pair. Fixed cases cover counting, lone surrogates, invalid bytes and a pair split
 * over two chunks. A long run of random edits is then compared with a plain std::u16string that
 * receives the same changes.
 */
#include "editor/Utf16Text.h"

#include <gtest/gtest.h>

#include <random>

using namespace penvarro::editor;

TEST(Utf16Text, CountsUtf16CodeUnits) {
    struct Case {
        const char* utf8;
        std::int64_t units;
    };
    // The counts are neither bytes nor characters: the emoji takes four bytes in UTF-8 and two
    // units here, and a carriage return with its line feed counts as two.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 4},
        {"\xC3\xA9", 1},              // é
        {"\xE2\x82\xAC", 1},          // €
        {"\xF0\x9F\x98\x80", 2},      // an emoji outside the BMP
        {"x\xF0\x9F\x98\x80y", 4},
    };
    for (const auto& c : cases) {
        auto text = Utf16Text::fromUtf8(c.utf8);
        EXPECT_EQ(text.length(), c.units) << c.utf8;
        // The static count must agree with the length of a built text, so callers can use either
        // for positions.
        EXPECT_EQ(Utf16Text::utf16Length(c.utf8), c.units) << c.utf8;
        EXPECT_EQ(text.toUtf8(), c.utf8);
    }
}

TEST(Utf16Text, LoneSurrogatesBecomeReplacementCharactersInUtf8) {
    // Splitting an emoji's pair leaves two lone halves; the UTF-16 length stays exact and the UTF-8
    // form replaces each half, never producing invalid UTF-8.
    auto text = Utf16Text::fromUtf8("a\xF0\x9F\x98\x80" "b");
    // The units are a at 0, the emoji's halves at 1 and 2, and b at 3. An empty range at 2
    // therefore inserts between the halves and gives five units.
    text.replace(2, 2, u"|");
    EXPECT_EQ(text.length(), 5);
    EXPECT_EQ(text.toUtf8(), "a\xEF\xBF\xBD|\xEF\xBF\xBD" "b");

    Utf16Text lone(std::u16string(1, char16_t(0xD800)));
    EXPECT_EQ(lone.toUtf8(), "\xEF\xBF\xBD");
    Utf16Text low(std::u16string(1, char16_t(0xDC00)) + u"x");
    EXPECT_EQ(low.toUtf8(), "\xEF\xBF\xBDx");
    // Rejoining the halves restores the character.
    text.replace(2, 3, u"");
    EXPECT_EQ(text.toUtf8(), "a\xF0\x9F\x98\x80" "b");
}

TEST(Utf16Text, InvalidUtf8DecodesToReplacementCharacters) {
    // In order: a byte that never occurs in UTF-8, a sequence cut short, an encoded surrogate, an
    // overlong slash, and a code point above U+10FFFF.
    const std::string cases[] = {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"};
    for (const auto& bytes : cases) {
        auto text = Utf16Text::fromUtf8(bytes);
        // How many replacement characters a bad sequence yields is left open; only that there is
        // at least one and nothing else.
        EXPECT_GE(text.length(), 1);
        for (std::int64_t i = 0; i < text.length(); ++i) EXPECT_EQ(text.at(i), char16_t(0xFFFD));
    }
}

TEST(Utf16Text, SurrogatePairAcrossChunksEncodesAsOneCharacter) {
    // With 2047 letters in front, the high half is unit 2047 and the low half unit 2048. Each
    // letter is one byte in UTF-8, so the emoji's four bytes also begin at 2047.
    std::u16string big(2047, u'a');
    big += u"\xD83D\xDE00";  // the pair straddles the first chunk boundary
    big += std::u16string(3000, u'b');
    Utf16Text text(big);
    std::string utf8 = text.toUtf8();
    EXPECT_EQ(utf8.substr(2047, 4), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16Text::utf16Length(utf8), text.length());
}

TEST(Utf16Text, RandomEditsMatchAPlainString) {
    // Edits of every size against a reference string: small typing, deletions across chunks, large
    // pastes that split chunks, and deletions of nearly everything.
    std::mt19937 random(12345);
    std::u16string reference;
    for (int i = 0; i < 20000; ++i) reference.push_back(static_cast<char16_t>(u'a' + i % 26));
    Utf16Text text(reference);
    // The kinds repeat every seven steps: 1 replaces up to one unit, 2 deletes up to 6000, 4
    // pastes up to 9000, and the others insert up to three. Every seventieth step, from step 3 on,
    // replaces the whole text with at most three units.
    for (int step = 0; step < 4000; ++step) {
        std::int64_t length = static_cast<std::int64_t>(reference.size());
        // The upper bound is included, so an edit can also land at the very end of the text.
        std::uniform_int_distribution<std::int64_t> position(0, length);
        std::int64_t from = position(random);
        std::int64_t to = from;
        int kind = step % 7;
        if (kind == 1) to = std::min(length, from + 1);
        if (kind == 2) to = std::min(length, from + std::uniform_int_distribution<std::int64_t>(0, 6000)(random));
        if (kind == 3 && step % 70 == 3) {
            from = 0;
            to = length;
        }
        std::size_t insertSize = kind == 4 ? std::uniform_int_distribution<std::size_t>(0, 9000)(random)
                                 : kind == 2 ? 0
                                             : std::uniform_int_distribution<std::size_t>(0, 3)(random);
        std::u16string insert(insertSize, static_cast<char16_t>(u'A' + step % 26));
        reference.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), insert);
        text.replace(from, to, insert);
        ASSERT_EQ(text.length(), static_cast<std::int64_t>(reference.size())) << "step " << step;
        // The length is checked at every step, the content only at every fiftieth, which keeps
        // 4000 steps affordable.
        if (step % 50 == 0) {
            ASSERT_TRUE(text == reference) << "step " << step;
            if (!reference.empty()) {
                // The position was drawn for the length before the edit, so the remainder brings
                // it inside the present text. The check for an empty reference above prevents a
                // division by zero.
                std::int64_t probe = position(random) % static_cast<std::int64_t>(reference.size());
                ASSERT_EQ(text.at(probe), reference[static_cast<std::size_t>(probe)]);
                std::int64_t end = std::min<std::int64_t>(probe + 5000, static_cast<std::int64_t>(reference.size()));
                ASSERT_EQ(text.substr(probe, end), reference.substr(static_cast<std::size_t>(probe),
                                                                    static_cast<std::size_t>(end - probe)));
            }
        }
    }
    EXPECT_TRUE(text == reference);
    EXPECT_EQ(text.toUtf16(), reference);
}

TEST(Utf16Text, EmptyTextTakesInsertionsAndDeletions) {
    Utf16Text text;
    EXPECT_TRUE(text.empty());
    // A range may touch the end of the text, so the empty range at 0 is valid even when there is
    // nothing to address.
    EXPECT_TRUE(text.isValidRange(0, 0));
    EXPECT_FALSE(text.isValidRange(0, 1));
    EXPECT_FALSE(text.isValidRange(-1, 0));
    // Five units and six more make the eleven that are deleted next. The last insertion shows that
    // a text emptied by edits still takes new ones.
    text.replaceUtf8(0, 0, "hello");
    text.replaceUtf8(5, 5, " world");
    text.replace(0, 11, u"");
    EXPECT_TRUE(text.empty());
    text.replaceUtf8(0, 0, "again");
    EXPECT_EQ(text.toUtf8(), "again");
}
