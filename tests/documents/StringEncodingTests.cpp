/*
 * Checks the conversion between UTF-8 and other text encodings at its edges. Strict decoding and
 * encoding give no value for input they cannot represent, while lossy decoding puts U+FFFD in
 * place of bad bytes and yields valid UTF-8. Further tests cover the numbers and IANA names by
 * which encodings are looked up. The last test compares the single-byte encodings with iconv, byte
 * by byte and character by character, using two small helpers.
 */
#include "documents/StringEncoding.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <optional>
#include <string>

namespace stringEncodingTests {

using namespace penvarro::documents;

TEST(StringEncoding, Utf8ValidationRejectsOverlongsSurrogatesAndTruncation) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // Strings with an inner NUL need an explicit length, or the literal would end there. The runs
    // of 40 letters place the interesting bytes behind a long ASCII stretch, where the check has
    // to leave its fast path at the right spot.
    const Case cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"\xC2\x80", true},
        {"\xEF\xBF\xBF", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC0\x80", false},         // overlong NUL
        {"\xC1\xBF", false},         // overlong
        {"\xE0\x9F\xBF", false},     // overlong three-byte
        {"\xF0\x8F\xBF\xBF", false}, // overlong four-byte
        {"\xED\xA0\x80", false},     // U+D800
        {"\xED\xBF\xBF", false},     // U+DFFF
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},                    // truncated
        {"\x80", false},                        // lone continuation
        {std::string(40, 'a') + "\xFF", false}, // after the ASCII fast path
        {std::string(40, 'a') + "\xC3\xA9" + std::string(20, 'b'), true},
    };
    for (const auto& c : cases) {
        // PrintToString escapes the bytes, so a failure message stays readable for invalid input.
        EXPECT_EQ(isValidUTF8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    }
}

TEST(StringEncoding, LossyDecodingReplacesMaximalSubparts) {
    EXPECT_EQ(decodeUTF8Lossy("ok"), "ok");
    // The literal is split because b is a hex digit: "\xFFb" would be read as one long escape. The
    // split before "A" further down has the same cause.
    EXPECT_EQ(decodeUTF8Lossy("a\xFF"
                              "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A truncated three-byte sequence is one replacement, the next byte starts fresh.
    EXPECT_EQ(decodeUTF8Lossy("\xE2\x82"
                              "A"),
              "\xEF\xBF\xBD"
              "A");
    // Surrogate: the lead byte alone is the maximal subpart, then each continuation byte.
    EXPECT_EQ(decodeUTF8Lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // Three bytes of an unfinished four-byte sequence are still one valid beginning, so they
    // become one replacement and not three.
    EXPECT_EQ(decodeUTF8Lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
    // Only the validity of the result is asserted here, not the number of replacements.
    EXPECT_TRUE(isValidUTF8(decodeUTF8Lossy("\xC0\xAF\xE0\x80\xF8")));
    // Past the eight-byte ASCII steps.
    EXPECT_EQ(decodeUTF8Lossy(std::string(21, 'a') + "\xFF\xC3\xA9" + std::string(19, 'b')),
              std::string(21, 'a') + "\xEF\xBF\xBD\xC3\xA9" + std::string(19, 'b'));
}

TEST(StringEncoding, Windows1252RejectsItsUndefinedBytes) {
    // These five bytes have no character in windows-1252, so strict decoding gives nothing. ISO
    // Latin-1 maps each byte to the code point of the same number and accepts them all.
    for (int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_FALSE(decodeStrictly(std::string(1, static_cast<char>(undefined)), StringEncoding::windowsCP1252))
            << undefined;
        EXPECT_TRUE(decodeStrictly(std::string(1, static_cast<char>(undefined)), StringEncoding::isoLatin1));
    }
    // The same kind of byte means different things per table: 0x80 is the euro sign U+20AC in
    // windows-1252, and 0xA5 is the bullet U+2022 in Mac OS Roman.
    EXPECT_EQ(decodeStrictly("\x80", StringEncoding::windowsCP1252), "\xE2\x82\xAC");
    EXPECT_EQ(decodeStrictly("\xA5", StringEncoding::macOSRoman), "\xE2\x80\xA2");
}

TEST(StringEncoding, StrictUnicodeForms) {
    // The explicit lengths keep the NUL bytes that a plain literal would cut off.
    EXPECT_FALSE(decodeStrictly(std::string("\x00", 1), StringEncoding::utf16BigEndian));             // odd length
    EXPECT_FALSE(decodeStrictly(std::string("\xD8\x00", 2), StringEncoding::utf16BigEndian));         // lone surrogate
    EXPECT_FALSE(decodeStrictly(std::string("\x00\x11\x00\x00", 4), StringEncoding::utf32BigEndian)); // > U+10FFFF
    EXPECT_EQ(decodeStrictly(std::string("\x00\x41", 2), StringEncoding::utf16), "A"); // no mark: big-endian
    EXPECT_EQ(decodeStrictly(std::string("\xFF\xFE\x41\x00", 4), StringEncoding::utf16), "A");
    // The byte-order-neutral form is written big-endian without a mark, so it reads back the same.
    auto encoded = encodeStrictly("A\xF0\x9F\x98\x80", StringEncoding::utf16);
    ASSERT_TRUE(encoded);
    // "A" becomes 00 41. U+1F600 lies 0xF600 above 0x10000, which splits into the surrogates D83D
    // and DE00. No byte-order mark comes first.
    EXPECT_EQ(*encoded, std::string("\x00\x41\xD8\x3D\xDE\x00", 6));
    EXPECT_EQ(decodeStrictly(*encoded, StringEncoding::utf16), "A\xF0\x9F\x98\x80");
    // Encoding to UTF-8 is no plain copy: input that is not valid UTF-8 is rejected.
    EXPECT_FALSE(encodeStrictly("\xFF", StringEncoding::utf8));
}

TEST(StringEncoding, StatefulEncodingsRoundTrip) {
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC abc"; // "日本 abc"
    // ISO-2022-JP switches character sets with escape sequences, so mixing Japanese with ASCII
    // exercises a switch in both directions.
    auto encoded = encodeStrictly(text, StringEncoding::iso2022JP);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(decodeStrictly(*encoded, StringEncoding::iso2022JP), text);
}

TEST(StringEncoding, AttributeNumberingAndIanaNames) {
    EXPECT_EQ(stringEncodingFromAttributeNumber(0x08000100), StringEncoding::utf8);
    EXPECT_EQ(stringEncodingFromAttributeNumber(0x0500), StringEncoding::windowsCP1252);
    EXPECT_EQ(stringEncodingFromAttributeNumber(0x0201), StringEncoding::isoLatin1);
    // Zero is a real encoding number, so a missing one needs the separate
    // kInvalidAttributeEncoding value.
    EXPECT_EQ(stringEncodingFromAttributeNumber(0), StringEncoding::macOSRoman);
    EXPECT_EQ(stringEncodingFromAttributeNumber(0x14000100), StringEncoding::utf16LittleEndian);
    EXPECT_EQ(stringEncodingFromAttributeNumber(kInvalidAttributeEncoding), std::nullopt);
    EXPECT_EQ(stringEncodingFromAttributeNumber(0x7777), std::nullopt);
    // Encodings without a classic identifier carry their number with the high bit.
    auto gb18030 = stringEncodingFromAttributeNumber(0x0632);
    ASSERT_TRUE(gb18030);
    // The high bit is added to the number: 0x80000000 | 0x0632 = 0x80000632.
    EXPECT_EQ(static_cast<std::uint64_t>(*gb18030), 0x80000632u);
    EXPECT_EQ(localizedEncodingName(*gb18030), "Chinese (GB 18030)");

    EXPECT_EQ(attributeNumberFromIANACharSetName("UTF-8"), 0x08000100u);
    EXPECT_EQ(attributeNumberFromIANACharSetName("windows-1252"), 0x0500u);
    EXPECT_EQ(attributeNumberFromIANACharSetName("Shift_JIS"), 0x0A01u);
    EXPECT_EQ(attributeNumberFromIANACharSetName("no-such-charset"), kInvalidAttributeEncoding);
    EXPECT_EQ(attributeNumberFromIANACharSetName(""), kInvalidAttributeEncoding);
}

TEST(StringEncoding, UnknownEncodingNeitherDecodesNorEncodes) {
    auto unknown = static_cast<StringEncoding>(0x12345);
    EXPECT_FALSE(decodeStrictly("abc", unknown));
    EXPECT_FALSE(encodeStrictly("abc", unknown));
}

namespace {

// Gives no value when the converter cannot be opened or refuses the input, which lets the result
// be compared directly with the optional from the strict functions.
std::optional<std::string> viaIconv(const std::string& input, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Four output bytes per input byte plus 16 spare leave ample room for the one-character inputs
    // used here, so a failure does not come from a full buffer.
    std::string out(input.size() * 4 + 16, '\0');
    // iconv takes a non-const pointer for its input, hence the cast; it advances the pointer and
    // does not modify the text.
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size(), outLeft = out.size();
    char* o = out.data();
    size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) {
        return std::nullopt;
    }
    // outLeft counts the unused bytes, so this cuts the buffer down to what was written.
    out.resize(out.size() - outLeft);
    return out;
}

// Builds one to three bytes, so it is valid only up to U+FFFF. For U+20AC the three parts are 0x2,
// 0x02 and 0x2C, which give E2 82 AC.
std::string utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

} // namespace

// The own tables of the two common legacy encodings agree with the system converter.
TEST(StringEncoding, SingleByteTablesMatchTheSystemConverter) {
    for (auto [encoding, name] :
         {std::pair{StringEncoding::windowsCP1252, "CP1252"}, std::pair{StringEncoding::isoLatin1, "ISO-8859-1"}}) {
        // The counter is an int because an 8-bit one could never reach 256. Bytes without a
        // character must be refused by both sides.
        for (int b = 0; b < 256; ++b) {
            std::string byte(1, static_cast<char>(b));
            EXPECT_EQ(decodeStrictly(byte, encoding), viaIconv(byte, "UTF-8", name)) << name << " byte " << b;
        }
        // The range takes in U+20AC and U+2122, the highest character of windows-1252, along with
        // many that neither encoding has and both sides must refuse.
        for (char32_t c = 0; c < 0x2200; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                continue;
            }
            auto text = utf8Of(c);
            EXPECT_EQ(encodeStrictly(text, encoding), viaIconv(text, name, "UTF-8"))
                << name << " U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

} // namespace stringEncodingTests
