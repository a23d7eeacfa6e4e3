#include "platform/Utf16Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace utf16TextTests {

using namespace penvarro::platform;

TEST(Utf16Text, CountsUtf16CodeUnits) {
    struct Case {
        const char* utf8;
        std::int64_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 4},
        {"\xC3\xA9", 1},         // é
        {"\xE2\x82\xAC", 1},     // €
        {"\xF0\x9F\x98\x80", 2}, // an emoji outside the BMP
        {"x\xF0\x9F\x98\x80y", 4},
    };
    for (const auto& c : cases) {
        auto text = Utf16Text::fromUtf8(c.utf8);
        EXPECT_EQ(text.length(), c.units) << c.utf8;
        EXPECT_EQ(Utf16Text::utf16Length(c.utf8), c.units) << c.utf8;
        EXPECT_EQ(text.toUtf8(), c.utf8);
    }
}

TEST(Utf16Text, LoneSurrogatesBecomeReplacementCharactersInUtf8) {
    // Splitting an emoji's pair leaves two lone halves; the UTF-16 length stays exact and the UTF-8
    // form replaces each half, never producing invalid UTF-8.
    auto text = Utf16Text::fromUtf8("a\xF0\x9F\x98\x80"
                                    "b");
    text.replace(2, 2, u"|");
    EXPECT_EQ(text.length(), 5);
    EXPECT_EQ(text.toUtf8(), "a\xEF\xBF\xBD|\xEF\xBF\xBD"
                             "b");

    Utf16Text lone(std::u16string(1, char16_t(0xD800)));
    EXPECT_EQ(lone.toUtf8(), "\xEF\xBF\xBD");
    Utf16Text low(std::u16string(1, char16_t(0xDC00)) + u"x");
    EXPECT_EQ(low.toUtf8(), "\xEF\xBF\xBDx");
    // Rejoining the halves restores the character.
    text.replace(2, 3, u"");
    EXPECT_EQ(text.toUtf8(), "a\xF0\x9F\x98\x80"
                             "b");
}

TEST(Utf16Text, InvalidUtf8DecodesToReplacementCharacters) {
    const std::string cases[] = {"\xFF", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"};
    for (const auto& bytes : cases) {
        auto text = Utf16Text::fromUtf8(bytes);
        EXPECT_GE(text.length(), 1);
        for (std::int64_t i = 0; i < text.length(); ++i) EXPECT_EQ(text.at(i), char16_t(0xFFFD));
    }
}

TEST(Utf16Text, SurrogatePairAcrossChunksEncodesAsOneCharacter) {
    std::u16string big(2047, u'a');
    big += u"\xD83D\xDE00"; // the pair straddles the first chunk boundary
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
    for (int step = 0; step < 4000; ++step) {
        std::int64_t length = static_cast<std::int64_t>(reference.size());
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
        std::size_t insertSize = kind == 4   ? std::uniform_int_distribution<std::size_t>(0, 9000)(random)
                                 : kind == 2 ? 0
                                             : std::uniform_int_distribution<std::size_t>(0, 3)(random);
        std::u16string insert(insertSize, static_cast<char16_t>(u'A' + step % 26));
        reference.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), insert);
        text.replace(from, to, insert);
        ASSERT_EQ(text.length(), static_cast<std::int64_t>(reference.size())) << "step " << step;
        if (step % 50 == 0) {
            ASSERT_TRUE(text == reference) << "step " << step;
            if (!reference.empty()) {
                std::int64_t probe = position(random) % static_cast<std::int64_t>(reference.size());
                ASSERT_EQ(text.at(probe), reference[static_cast<std::size_t>(probe)]);
                std::int64_t end = std::min<std::int64_t>(probe + 5000, static_cast<std::int64_t>(reference.size()));
                ASSERT_EQ(text.substr(probe, end),
                          reference.substr(static_cast<std::size_t>(probe), static_cast<std::size_t>(end - probe)));
            }
        }
    }
    EXPECT_TRUE(text == reference);
    EXPECT_EQ(text.substr(0, text.length()), reference);
}

TEST(Utf16Text, CopiesShareChunksButNotChanges) {
    // Copies taken between edits (snapshots for another thread) keep the text of their moment,
    // whatever the original does afterwards, and the original whatever they do.
    std::mt19937 random(777);
    std::u16string reference;
    for (int i = 0; i < 30000; ++i) reference.push_back(static_cast<char16_t>(u'a' + i % 26));
    Utf16Text text(reference);
    std::vector<std::pair<Utf16Text, std::u16string>> copies;
    for (int step = 0; step < 600; ++step) {
        if (step % 40 == 0) copies.emplace_back(text, reference);
        std::int64_t length = static_cast<std::int64_t>(reference.size());
        std::int64_t from = std::uniform_int_distribution<std::int64_t>(0, length)(random);
        std::int64_t to = std::min(length,
                                   from + std::uniform_int_distribution<std::int64_t>(0, step % 3 ? 2 : 5000)(random));
        std::u16string insert(std::uniform_int_distribution<std::size_t>(0, step % 5 ? 2 : 7000)(random), u'Z');
        reference.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), insert);
        text.replace(from, to, insert);
    }
    EXPECT_TRUE(text == reference);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_TRUE(copies[i].first == copies[i].second) << "copy " << i;
        EXPECT_EQ(copies[i].first.toUtf8(), Utf16Text(copies[i].second).toUtf8()) << "copy " << i;
    }
    // A copy that is changed leaves the original alone.
    Utf16Text copy = text;
    copy.replace(0, copy.length() / 2, u"changed");
    EXPECT_TRUE(text == reference);
}

TEST(Utf16Text, ASharedUtf8TextIsDecodedOnlyWhereItChanges) {
    // A long text in many parts: é and an emoji so that parts end next to multi-byte characters.
    std::string long_;
    for (int i = 0; i < 4000; ++i) long_ += "line \xC3\xA9 \xF0\x9F\x98\x80 " + std::to_string(i) + "\n";
    struct Case {
        std::string utf8;
    };
    const Case cases[] = {{""}, {"abc"}, {"\xF0\x9F\x98\x80"}, {long_}, {"bad \xFF byte"}, {long_ + "\xC3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8.substr(0, 20));
        const auto source = std::make_shared<const std::string>(c.utf8);
        Utf16Text shared;
        shared.assignShared(source);
        const Utf16Text converted = Utf16Text::fromUtf8(c.utf8);
        ASSERT_TRUE(shared == converted.substr(0, converted.length()));
        EXPECT_EQ(shared.toUtf8(), converted.toUtf8());
        EXPECT_EQ(shared.equalsUtf8(*source), converted.equalsUtf8(*source));
        EXPECT_EQ(shared.equalsUtf8(converted.toUtf8()), true);
        if (shared.length() < 2) continue;
        // A change and its undoing: equal to the text again; a change of the same size is not.
        const std::string expected = converted.toUtf8();
        const std::int64_t middle = shared.length() / 2;
        const std::u16string was = shared.substr(middle, middle + 1);
        shared.replace(middle, middle + 1, u"#");
        EXPECT_EQ(shared.equalsUtf8(expected), was == u"#");
        shared.replace(middle, middle + 1, was);
        EXPECT_TRUE(shared.equalsUtf8(expected));
        EXPECT_EQ(shared.equalsUtf8(*source), *source == expected);
        EXPECT_EQ(shared.toUtf8(), expected);
        EXPECT_FALSE(shared.equalsUtf8(expected + "x"));
        EXPECT_FALSE(shared.equalsUtf8(expected.substr(1)));
    }
    // An empty or absent source is the empty text.
    Utf16Text none = Utf16Text::fromUtf8("x");
    none.assignShared(nullptr);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(none.equalsUtf8(""));
}

// Once its UTF-8 is made, the text takes that string's bytes as its own parts (the edited parts
// too), so that comparing with it afterwards - as the saved text - looks only at what changes
// reach. The text stays the same whatever its parts were.
TEST(Utf16Text, TakingTheBytesOfItsOwnUtf8KeepsTheTextAndItsLaterChanges) {
    std::string long_;
    for (int i = 0; i < 4000; ++i) long_ += "line \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::u16string insert; // put in the middle before the UTF-8 is made
    };
    // A surrogate that is not part of a pair is kept as it is (its UTF-8 is U+FFFD).
    const Case cases[] = {
        {"plain edit", u"typed"},
        {"emoji typed", u"\U0001F600"},
        {"lone high surrogate", std::u16string(1, char16_t(0xD800))},
        {"lone low surrogate", std::u16string(1, char16_t(0xDC00))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Utf16Text text;
        text.assignShared(std::make_shared<const std::string>(long_));
        const std::int64_t middle = text.length() / 2;
        text.replace(middle, middle, c.insert);
        text.replace(10, 14, u"LINE"); // a second decoded part
        const std::u16string units = text.substr(0, text.length());
        const auto utf8 = std::make_shared<const std::string>(text.toUtf8());
        text.shareBytesOf(utf8);
        EXPECT_EQ(text.substr(0, text.length()), units);
        EXPECT_EQ(text.toUtf8(), *utf8);
        EXPECT_TRUE(text.equalsUtf8(*utf8));
        EXPECT_TRUE(text.equalsUtf8(std::string(*utf8)));
        // Typing and deleting it again is equal to the saved text again; other text is not.
        text.replace(middle + 3, middle + 3, u"x");
        EXPECT_FALSE(text.equalsUtf8(*utf8));
        text.replace(middle + 3, middle + 4, u"");
        EXPECT_TRUE(text.equalsUtf8(*utf8));
        text.replace(0, 1, u"L");
        EXPECT_FALSE(text.equalsUtf8(*utf8));
        std::u16string expected = units;
        expected[0] = u'L';
        EXPECT_EQ(text.substr(0, text.length()), expected);
    }
    // A pair split between two parts stays as it is, and stays one character.
    Utf16Text split;
    split.assignShared(std::make_shared<const std::string>(std::string(8192, 'a')));
    split.replace(8192, 8192, u"\U0001F600");
    split.replace(8191, 8192, u""); // the emoji's halves may now lie in two parts
    const auto utf8 = std::make_shared<const std::string>(split.toUtf8());
    split.shareBytesOf(utf8);
    EXPECT_EQ(split.toUtf8(), *utf8);
    EXPECT_TRUE(split.equalsUtf8(*utf8));
    // No text, nothing taken.
    Utf16Text none;
    none.shareBytesOf(std::make_shared<const std::string>());
    EXPECT_TRUE(none.empty());
    none.shareBytesOf(nullptr);
    EXPECT_TRUE(none.equalsUtf8(""));
}

TEST(Utf16Text, ItsUtf8ComesPieceByPieceAsTheWholeWouldBe) {
    std::string long_;
    for (int i = 0; i < 4000; ++i) long_ += "line \xC3\xA9 \xF0\x9F\x98\x80 " + std::to_string(i) + "\n";
    Utf16Text untouched;
    untouched.assignShared(std::make_shared<const std::string>(long_));
    // Edited here and there: decoded parts between parts still shared, one edit splitting an
    // emoji (a lone surrogate), one at each end.
    Utf16Text edited = untouched;
    edited.replace(0, 1, u"L");
    const std::int64_t emoji = static_cast<std::int64_t>(edited.substr(0, edited.length()).find(u'\xD83D', 20000));
    edited.replace(emoji + 1, emoji + 2, u"");
    edited.replace(40000, 40010, u"\x00E9\xD83D\xDE00 inserted");
    edited.replace(edited.length(), edited.length(), u"end");
    std::u16string straddling(2047, u'a');
    straddling += u"\xD83D\xDE00";
    straddling += std::u16string(3000, u'b');
    const Utf16Text cases[] = {Utf16Text(), Utf16Text(u"abc"),     untouched,
                               edited,      Utf16Text(straddling), Utf16Text(u"\xD83D")};
    for (const auto& text : cases) {
        for (std::size_t pieceBytes : {std::size_t{1}, std::size_t{5}, std::size_t{64} << 10}) {
            SCOPED_TRACE(pieceBytes);
            std::string joined;
            bool emptyPiece = false;
            text.forEachUtf8(
                [&](std::string_view piece) {
                    emptyPiece = emptyPiece || piece.empty();
                    joined += piece;
                },
                pieceBytes);
            EXPECT_EQ(joined, text.toUtf8());
            EXPECT_FALSE(emptyPiece);
        }
    }
    EXPECT_EQ(Utf16Text(u"\xD83D").toUtf8(), "\xEF\xBF\xBD");
}

TEST(Utf16Text, EmptyTextTakesInsertionsAndDeletions) {
    Utf16Text text;
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(text.isValidRange(0, 0));
    EXPECT_FALSE(text.isValidRange(0, 1));
    EXPECT_FALSE(text.isValidRange(-1, 0));
    text.replaceUtf8(0, 0, "hello");
    text.replaceUtf8(5, 5, " world");
    text.replace(0, 11, u"");
    EXPECT_TRUE(text.empty());
    text.replaceUtf8(0, 0, "again");
    EXPECT_EQ(text.toUtf8(), "again");
}

namespace {

// UTF-8 of UTF-16 text as the program must produce it: pairs joined, every lone half U+FFFD.
std::string referenceUtf8(const std::u16string& s) {
    std::string out;
    auto put = [&](char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            put(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else {
            put(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
        }
    }
    return out;
}

} // namespace

TEST(Utf16Text, RandomMixedEditsMatchAPlainString) {
    // Emoji, CRLF and lone halves in the text and the insertions; ranges that split pairs, cross
    // chunks, run to the end or start at 0; insertions at the very end; both the UTF-16 and the
    // UTF-8 entry. Checked against a std::u16string after every edit.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](std::int64_t lo, std::int64_t hi) {
            return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
        };
        auto mixed = [&](std::int64_t units, bool loneHalves) {
            std::u16string s;
            while (static_cast<std::int64_t>(s.size()) < units) {
                switch (pick(0, 9)) {
                case 0: s += u"\U0001F600"; break;
                case 1: s += u"\r\n"; break;
                case 2: s += loneHalves ? static_cast<char16_t>(0xD800 + pick(0, 0x7FF)) : u'\u00E9'; break;
                default: s += static_cast<char16_t>(u'a' + pick(0, 25));
                }
            }
            return s;
        };
        std::u16string reference = mixed(pick(0, 12000), false);
        // Every other seed edits a text that shares its UTF-8 source instead of converting it.
        const auto source = std::make_shared<const std::string>(referenceUtf8(reference));
        Utf16Text text;
        if (seed % 2) {
            text.assignShared(source);
        } else {
            text = Utf16Text::fromUtf8(*source);
        }
        ASSERT_TRUE(text == reference);
        ASSERT_TRUE(text.equalsUtf8(*source));
        for (int step = 0; step < 150; ++step) {
            const std::int64_t length = static_cast<std::int64_t>(reference.size());
            std::int64_t from = pick(0, length);
            std::int64_t to = from;
            switch (pick(0, 6)) {
            case 0: to = std::min(length, from + pick(0, 2)); break;
            case 1: to = std::min(length, from + pick(0, 9000)); break;
            case 2: to = length; break;
            case 3:
                from = 0;
                to = pick(0, length);
                break;
            case 4: from = to = length; break;
            default: break;
            }
            std::u16string insert = mixed(pick(0, 1) ? pick(0, 4) : pick(0, 10000), true);
            if (pick(0, 1)) {
                std::string utf8 = referenceUtf8(insert);
                std::u16string decoded = Utf16Text::utf8ToUtf16(utf8);
                ASSERT_EQ(Utf16Text::utf16Length(utf8), static_cast<std::int64_t>(decoded.size()));
                reference.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), decoded);
                text.replaceUtf8(from, to, utf8);
            } else {
                reference.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), insert);
                text.replace(from, to, insert);
            }
            ASSERT_EQ(text.length(), static_cast<std::int64_t>(reference.size())) << "step " << step;
            ASSERT_TRUE(text == reference) << "step " << step;
            if (!reference.empty()) {
                std::int64_t a = pick(0, static_cast<std::int64_t>(reference.size()) - 1);
                std::int64_t b = pick(a, static_cast<std::int64_t>(reference.size()));
                ASSERT_EQ(text.at(a), reference[static_cast<std::size_t>(a)]);
                ASSERT_EQ(text.substr(a, b),
                          reference.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
            }
            if (step % 10 == 0) {
                const std::string utf8 = referenceUtf8(reference);
                ASSERT_EQ(text.toUtf8(), utf8) << "step " << step;
                ASSERT_TRUE(text.equalsUtf8(utf8)) << "step " << step;
                ASSERT_EQ(text.equalsUtf8(*source), utf8 == *source) << "step " << step;
            }
        }
        EXPECT_EQ(text.substr(0, text.length()), reference);
    }
}

} // namespace utf16TextTests
