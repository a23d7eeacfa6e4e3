/*
 * Exercises reading a text file into UTF-8 content plus its encoding and line ending, and writing
 * that content back as bytes. Tests that pass bytes straight to the decoder pin the order in which
 * encodings are tried; the others write real files into a temporary folder, optionally tag them
 * with an extended attribute, and read them through the same path. Read results are then fed to
 * the save functions, so the encoding, mark and line ending recorded on reading have to be enough
 * to rebuild the bytes. Tests that need extended attributes check for support first and are
 * skipped where it is absent, after the file has been created but before the attribute is set.
 */
#include "documents/TextFileReader.h"
#include "platform/Log.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

namespace textFileReaderTests {

using namespace penvarro;
using namespace penvarro::documents;
using BOM = FileEncoding::ByteOrderMark;

namespace {

// Takes ints so that character literals and values above 0x7F can share one braced list without a
// narrowing error. Zero bytes are kept, which a plain string literal would lose: {'h', 0} gives a
// string of size 2.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// An encoding with no byte-order mark and no lossy flag. Equality covers the mark as well, so utf8
// from here differs from utf8 built by marked().
FileEncoding plain(StringEncoding encoding) {
    return FileEncoding{encoding, std::nullopt, false};
}
// The mark is given separately from the encoding, and nothing here checks that the two belong
// together; callers have to pass a matching pair.
FileEncoding marked(StringEncoding encoding, BOM mark) {
    return FileEncoding{encoding, mark, false};
}

// True when user extended attributes work on the test folder's file system.
bool userXattrsSupported(const std::filesystem::path& file) {
    // Writes a one-byte attribute to the file itself, so the file must exist already: a missing
    // file also gives false. The probe is removed again to leave just the attributes a test sets.
    if (::setxattr(file.c_str(), "user.penvarro.probe", "1", 1, 0) != 0) {
        return false;
    }
    ::removexattr(file.c_str(), "user.penvarro.probe");
    return true;
}

// Writes exactly value.size() bytes with no terminator, so the reader has to rely on the returned
// length. A failed ASSERT leaves just this helper; the calling test carries on with the failure
// recorded.
void setEncodingAttribute(const std::filesystem::path& file, const std::string& value) {
    ASSERT_EQ(::setxattr(file.c_str(), kTextEncodingAttributeName, value.data(), value.size(), 0), 0)
        << "setxattr failed: " << errno;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the helper and the test would go on. Expectations placed before it still run on file
// systems without attributes.
#define SKIP_WITHOUT_XATTRS(file)                                                                                      \
    if (!userXattrsSupported(file)) {                                                                                  \
        GTEST_SKIP() << "user extended attributes are not supported on " << (file).parent_path();                      \
    }

} // namespace

// ---- decodeTextData: the detection order ----

struct DecodeCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* name;
    std::string data;
    // Expected text in UTF-8, without the byte-order mark.
    std::string text;
    // Compared whole: the encoding, the mark and the lossy flag all have to match.
    FileEncoding encoding;
};

class DecodeOrderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeOrderTest, FirstApplicableRuleDecides) {
    const auto& c = GetParam();
    // Neither an attribute nor a fallback is given, so the bytes alone decide the result.
    auto decoded = decodeTextData(c.data, "file.txt", std::nullopt, std::nullopt);
    EXPECT_EQ(decoded.text, c.text);
    EXPECT_EQ(decoded.encoding, c.encoding);
}

// Worked values: after FE FF, the pair D834 DD1E is 0x10000 + (0x34 << 10) + 0x11E = U+1D11E, or
// F0 9D 84 9E in UTF-8. In utf32MarkFallsToUtf16 two bytes remain after the four-byte mark, too
// few for a UTF-32 unit; after the two-byte mark, 00 00 41 00 reads as NUL and A. C0 AF is an
// overlong slash and ED A0 80 a surrogate, so strict UTF-8 rejects both and each byte is read as
// Windows-1252.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeOrderTest,
    ::testing::Values(
        DecodeCase{"utf8Mark", bytes({0xEF, 0xBB, 0xBF, 'h', 'i'}), "hi", marked(StringEncoding::utf8, BOM::utf8)},
        DecodeCase{"utf32BigEndianMark", bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'h', 0, 0, 0, 'i'}), "hi",
                   marked(StringEncoding::utf32BigEndian, BOM::utf32BigEndian)},
        DecodeCase{"utf32LittleEndianMark", bytes({0xFF, 0xFE, 0, 0, 'h', 0, 0, 0, 'i', 0, 0, 0}), "hi",
                   marked(StringEncoding::utf32LittleEndian, BOM::utf32LittleEndian)},
        DecodeCase{"utf16BigEndianMark", bytes({0xFE, 0xFF, 0, 'h', 0xD8, 0x34, 0xDD, 0x1E}), "h\xF0\x9D\x84\x9E",
                   marked(StringEncoding::utf16BigEndian, BOM::utf16BigEndian)},
        DecodeCase{"utf16LittleEndianMark", bytes({0xFF, 0xFE, 'h', 0, 'i', 0}), "hi",
                   marked(StringEncoding::utf16LittleEndian, BOM::utf16LittleEndian)},
        // Not valid UTF-32 LE after the four-byte mark: the two-byte UTF-16 LE mark is tried next.
        DecodeCase{"utf32MarkFallsToUtf16", bytes({0xFF, 0xFE, 0, 0, 'A', 0}), std::string("\0A", 2),
                   marked(StringEncoding::utf16LittleEndian, BOM::utf16LittleEndian)},
        DecodeCase{"onlyUtf8Mark", bytes({0xEF, 0xBB, 0xBF}), "", marked(StringEncoding::utf8, BOM::utf8)},
        DecodeCase{"onlyUtf16Mark", bytes({0xFE, 0xFF}), "",
                   marked(StringEncoding::utf16BigEndian, BOM::utf16BigEndian)},
        // A UTF-8 mark followed by an invalid byte: no mark, the whole data as Windows-1252.
        DecodeCase{"brokenUtf8MarkIsWindows1252", bytes({0xEF, 0xBB, 0xBF, 0xFF}), "\xC3\xAF\xC2\xBB\xC2\xBF\xC3\xBF",
                   plain(StringEncoding::windowsCP1252)},
        DecodeCase{"strictUtf8", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", FileEncoding::utf8()},
        DecodeCase{"utf8WithNul", std::string("a\0b", 3), std::string("a\0b", 3), FileEncoding::utf8()},
        DecodeCase{"overlongIsNotUtf8", bytes({'a', 0xC0, 0xAF}), "a\xC3\x80\xC2\xAF",
                   plain(StringEncoding::windowsCP1252)},
        DecodeCase{"surrogateIsNotUtf8", bytes({0xED, 0xA0, 0x80}), "\xC3\xAD\xC2\xA0\xE2\x82\xAC",
                   plain(StringEncoding::windowsCP1252)},
        DecodeCase{"windows1252", bytes({'c', 'a', 'f', 0xE9, ' ', 0x80}), "caf\xC3\xA9 \xE2\x82\xAC",
                   plain(StringEncoding::windowsCP1252)},
        // 0x81 is undefined in Windows-1252; ISO Latin 1 takes every byte.
        DecodeCase{"isoLatin1", bytes({'x', 0x81}), "x\xC2\x81", plain(StringEncoding::isoLatin1)}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// With no bytes to judge, the hints decide: attribute first, then fallback, then plain UTF-8. The
// fallback comes back whole, mark included, while the attribute names an encoding only and so
// yields no mark.
TEST(DecodeTextData, EmptyDataTakesAttributeThenFallbackThenUtf8) {
    auto utf16 = marked(StringEncoding::utf16LittleEndian, BOM::utf16LittleEndian);
    EXPECT_EQ(decodeTextData("", "f", std::nullopt, std::nullopt).encoding, FileEncoding::utf8());
    EXPECT_EQ(decodeTextData("", "f", std::nullopt, utf16).encoding, utf16);
    // Both hints are present here. The result must not borrow the mark of the losing fallback.
    auto withAttribute = decodeTextData("", "f", StringEncoding::windowsCP1251, utf16);
    EXPECT_EQ(withAttribute.text, "");
    EXPECT_EQ(withAttribute.encoding, plain(StringEncoding::windowsCP1251));
}

TEST(DecodeTextData, AttributeEncodingWinsOverUtf8AndIsSkippedWhenItCannotDecode) {
    // "При" in Windows-1251 is not valid UTF-8 and would otherwise read as Windows-1252.
    auto cyrillic = decodeTextData(bytes({0xCF, 0xF0, 0xE8}), "f", StringEncoding::windowsCP1251, std::nullopt);
    // CF F0 E8 map to U+041F, U+0440 and U+0438, two UTF-8 bytes each.
    EXPECT_EQ(cyrillic.text, "\xD0\x9F\xD1\x80\xD0\xB8");
    EXPECT_EQ(cyrillic.encoding, plain(StringEncoding::windowsCP1251));

    // ASCII cannot hold "é": strict UTF-8 is tried next.
    auto utf8 = decodeTextData("caf\xC3\xA9", "f", StringEncoding::ascii, std::nullopt);
    EXPECT_EQ(utf8.text, "caf\xC3\xA9");
    EXPECT_EQ(utf8.encoding, FileEncoding::utf8());

    // A byte-order mark still comes first.
    auto mark = decodeTextData(bytes({0xEF, 0xBB, 0xBF, 'a'}), "f", StringEncoding::windowsCP1251, std::nullopt);
    // The attribute would decode these four bytes too, so only the order of the steps makes the
    // mark win.
    EXPECT_EQ(mark.encoding, marked(StringEncoding::utf8, BOM::utf8));
}

TEST(DecodeTextData, LaterStepsInOrderThroughASubstituteDecoder) {
    // The decoder captures both containers by reference. Changing refused later alters what it
    // rejects without rebuilding it, and tried keeps growing across calls until it is cleared.
    std::vector<StringEncoding> tried;
    std::set<StringEncoding> refused;
    StrictDecoder decoder = [&](std::string_view data, StringEncoding encoding) -> std::optional<std::string> {
        tried.push_back(encoding);
        if (refused.count(encoding)) {
            return std::nullopt;
        }
        // Returns the input unchanged, since this test looks at which encodings are asked and in
        // what order rather than at real conversion.
        return std::string(data);
    };

    // Everything up to ISO Latin 1 refuses: Mac OS Roman decides.
    refused = {StringEncoding::windowsCP1251, StringEncoding::utf8, StringEncoding::windowsCP1252,
               StringEncoding::isoLatin1};
    // The attribute's encoding is asked first, then UTF-8, then the three legacy encodings. The
    // data has no mark and no NUL bytes, so no other encoding shows up in the list.
    auto roman = decodeTextData("abc", "f", StringEncoding::windowsCP1251, std::nullopt, decoder);
    EXPECT_EQ(roman.encoding, plain(StringEncoding::macOSRoman));
    EXPECT_EQ(tried, (std::vector<StringEncoding>{StringEncoding::windowsCP1251, StringEncoding::utf8,
                                                  StringEncoding::windowsCP1252, StringEncoding::isoLatin1,
                                                  StringEncoding::macOSRoman}));

    // Everything refuses: lossy UTF-8, flagged, and logged once with the file name.
    tried.clear();
    refused.insert(StringEncoding::macOSRoman);
    // Has to exist before the call below, because the warning is logged while decoding.
    platform::LogCapture capture;
    auto lossy = decodeTextData(bytes({'o', 'k', 0xFF, 0xC3}), "notes.md", std::nullopt, std::nullopt, decoder);
    // FF cannot occur in UTF-8 and C3 is a lead byte with nothing after it. Each becomes one
    // U+FFFD, which is EF BF BD. This text does not come from the substitute decoder, which
    // refused every encoding it was asked for.
    EXPECT_EQ(lossy.text, "ok\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(lossy.encoding, (FileEncoding{StringEncoding::utf8, std::nullopt, true}));
    EXPECT_EQ(tried.size(), 4u); // UTF-8 and the three legacy encodings
    auto lines = capture.lines("TextFileReader");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Falling back to lossy UTF-8 decoding for notes.md");
    EXPECT_EQ(lines[0].level, platform::LogLevel::Default);
    EXPECT_EQ(lines[0].subsystem, "com.penvarro.app");
}

TEST(DecodeTextData, MarkDetectionUsesTheDecoderToo) {
    std::vector<StringEncoding> tried;
    // Real decoding with one encoding blocked. The data below is valid UTF-32 LE, so it is the
    // refusal alone that pushes detection on to the next mark.
    StrictDecoder refuseUtf32 = [&](std::string_view data, StringEncoding encoding) -> std::optional<std::string> {
        tried.push_back(encoding);
        if (encoding == StringEncoding::utf32LittleEndian) {
            return std::nullopt;
        }
        return decodeStrictly(data, encoding);
    };
    // FF FE 00 00 starts with both the UTF-32 LE mark and the UTF-16 LE mark. Once the longer one
    // is refused, the remaining 00 00 61 00 00 00 still decodes as UTF-16 LE. Marks whose bytes do
    // not match never reach the decoder, which is why tried holds two entries.
    auto result = detectByteOrderMark(bytes({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0}), refuseUtf32);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->encoding.byteOrderMark, BOM::utf16LittleEndian);
    EXPECT_EQ(tried,
              (std::vector<StringEncoding>{StringEncoding::utf32LittleEndian, StringEncoding::utf16LittleEndian}));
    // Without a decoder argument the default one applies. Data with no mark gives an empty result,
    // leaving the later steps to decide.
    EXPECT_FALSE(detectByteOrderMark("plain"));
}

// ---- the encoding attribute ----

struct AttributeCase {
    const char* name;
    // Raw attribute value, stored as it stands, including values that should not parse.
    std::string value;
    // Empty when the value must be ignored altogether, as if the file had no attribute.
    std::optional<StringEncoding> expected;
};

class EncodingAttributeTest : public ::testing::TestWithParam<AttributeCase> {};

// Goes through a real file, so both fetching the attribute and parsing it are covered.
TEST_P(EncodingAttributeTest, ParsesStrictly) {
    test::TempDir dir;
    auto file = dir.write("a.txt", "x");
    SKIP_WITHOUT_XATTRS(file);
    setEncodingAttribute(file, GetParam().value);
    EXPECT_EQ(encodingFromExtendedAttribute(file.string()), GetParam().expected);
}

// The value is a name, optionally followed by a semicolon and a number. When a number is present
// it decides: "utf-8;1280" gives Windows-1252, and a bad number gives nothing rather than falling
// back to the valid name, as "utf-8;-4" shows. Empty pieces are dropped before counting, so
// ";;windows-1251;;" is a lone name. 4294967296 is one past the unsigned 32-bit range and must not
// wrap to 0, since 0 is itself a valid number here, for Mac OS Roman.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodingAttributeTest,
    ::testing::Values(AttributeCase{"nameAndNumber", "utf-8;134217984", StringEncoding::utf8},
                      AttributeCase{"nameOnly", "utf-8", StringEncoding::utf8},
                      AttributeCase{"spaceBeforeNumber", "utf-8; 134217984", std::nullopt},
                      AttributeCase{"letterForNumber", "utf-8;x", std::nullopt},
                      AttributeCase{"onlySemicolons", ";;;", std::nullopt},
                      AttributeCase{"numberDecidesNotName", "utf-8;1280", StringEncoding::windowsCP1252},
                      AttributeCase{"plusSign", "x;+1280", StringEncoding::windowsCP1252},
                      AttributeCase{"emptyPiecesDropped", ";;windows-1251;;", StringEncoding::windowsCP1251},
                      AttributeCase{"invalidEncodingValue", "utf-8;4294967295", std::nullopt},
                      AttributeCase{"overflow", "utf-8;4294967296", std::nullopt},
                      AttributeCase{"negative", "utf-8;-4", std::nullopt},
                      AttributeCase{"unknownNumber", "x;99999", std::nullopt},
                      AttributeCase{"macRomanIsZero", "macintosh;0", StringEncoding::macOSRoman},
                      AttributeCase{"caseInsensitiveName", "Windows-1252", StringEncoding::windowsCP1252},
                      AttributeCase{"unknownName", "klingon", std::nullopt},
                      AttributeCase{"nonAscii", "utf-8\xC3\xA9", std::nullopt}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

// No path, no attribute and no file all look the same to the caller. No support check is needed,
// as none of these cases sets an attribute.
TEST(EncodingAttribute, AbsentPathOrAttributeGivesNone) {
    test::TempDir dir;
    auto file = dir.write("a.txt", "x");
    EXPECT_EQ(encodingFromExtendedAttribute(std::nullopt), std::nullopt);
    EXPECT_EQ(encodingFromExtendedAttribute(file.string()), std::nullopt);
    EXPECT_EQ(encodingFromExtendedAttribute((dir / "missing").string()), std::nullopt);
}

TEST(EncodingAttribute, ReadingFollowsSymbolicLinks) {
    test::TempDir dir;
    auto file = dir.write("a.txt", "x");
    SKIP_WITHOUT_XATTRS(file);
    setEncodingAttribute(file, "windows-1252");
    // The link target is relative and resolves against the folder of the link, so it names the
    // file just written.
    std::filesystem::create_symlink("a.txt", dir / "link.txt");
    char buffer[64] = {};
    // The call takes the buffer first, then path, name and size, and returns the number of bytes
    // read. "windows-1252" has 12 characters; a larger count would mean a terminator had been
    // stored.
    EXPECT_EQ(readExtendedAttribute(buffer, (dir / "link.txt").c_str(), kTextEncodingAttributeName, sizeof buffer), 12);
    EXPECT_EQ(std::string(buffer, 12), "windows-1252");
}

// ---- readTextFile ----

TEST(ReadTextFile, UsesTheAttributeOfTheFile) {
    test::TempDir dir;
    auto file = dir.write("ru.txt", bytes({0xCF, 0xF0, 0xE8, '\r', '\n'}));
    SKIP_WITHOUT_XATTRS(file);
    setEncodingAttribute(file, "windows-1251;1282");
    // The same three letters as in the decoding test, now followed by CRLF. The content holds a
    // single LF, and the CRLF survives only in the lineEnding field, which a save needs to restore
    // it.
    auto result = readTextFile(platform::FileURL(file));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (TextFileReadResult{"\xD0\x9F\xD1\x80\xD0\xB8\n", plain(StringEncoding::windowsCP1251),
                                           LineEnding::crlf}));
}

TEST(ReadTextFile, EmptyFileWithAttributeBeatsFallback) {
    test::TempDir dir;
    auto file = dir.write("e.txt", "");
    auto fallback = marked(StringEncoding::utf16LittleEndian, BOM::utf16LittleEndian);
    // Runs before the support check, so the fallback half is tested on file systems without
    // attributes too. An empty file has no break to inspect and reports LF.
    auto noAttribute = readTextFile(platform::FileURL(file), fallback);
    ASSERT_TRUE(noAttribute);
    EXPECT_EQ(*noAttribute, (TextFileReadResult{"", fallback, LineEnding::lf}));
    SKIP_WITHOUT_XATTRS(file);
    setEncodingAttribute(file, "windows-1252");
    auto withAttribute = readTextFile(platform::FileURL(file), fallback);
    ASSERT_TRUE(withAttribute);
    // The attribute replaces the fallback entirely, mark included: saving this empty file would
    // not add FF FE.
    EXPECT_EQ(withAttribute->encoding, plain(StringEncoding::windowsCP1252));
}

// The error carries the errno value, so callers can tell a missing file from a folder.
TEST(ReadTextFile, FailsWithTheReadError) {
    test::TempDir dir;
    auto missing = readTextFile(platform::FileURL(dir / "missing.md"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), ENOENT);
    auto folder = readTextFile(platform::FileURL(dir.path()));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code(), EISDIR);
}

TEST(ReadTextFile, RefusesFilesOverTheSizeLimit) {
    test::TempDir dir;
    auto file = dir / "huge.txt";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // One byte over the limit is the smallest size that must be refused. Extending with ftruncate
    // writes no data, so the test needs neither the disk space nor the time for a file of that
    // size.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaximumTextFileSize + 1)), 0); // sparse
    ::close(fd);
    auto result = readTextFile(platform::FileURL(file));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), EFBIG);
    // The limit is spelled out in this message, so changing kMaximumTextFileSize means changing
    // the text as well.
    EXPECT_EQ(result.error().description(),
              "The file is too large to open. Files larger than 512 MB are not supported.");
}

// ---- line endings ----

struct LineCase {
    const char* name;
    // Bytes as they lie on disk; content is the same text after each break has become LF.
    std::string file;
    std::string content;
    LineEnding ending;
};

class LineEndingTest : public ::testing::TestWithParam<LineCase> {};

// Two results come from one read: the first break sets the reported ending, while normalising
// applies to breaks of all three kinds.
TEST_P(LineEndingTest, FirstBreakDecidesAndContentIsNormalised) {
    test::TempDir dir;
    auto file = dir.write("t.txt", GetParam().file);
    auto result = readTextFile(platform::FileURL(file));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->content, GetParam().content);
    EXPECT_EQ(result->lineEnding, GetParam().ending);
}

// In "a\r\r\nb" the first CR is not followed by LF, so the ending is CR; the next CR and LF form
// one break, giving two LFs rather than three. In "abc\r" the CR is the last byte, so the check
// for a following LF must stop at the end of the data. Text without a break counts as LF.
INSTANTIATE_TEST_SUITE_P(Table, LineEndingTest,
                         ::testing::Values(LineCase{"crlf", "a\r\nb\nc", "a\nb\nc", LineEnding::crlf},
                                           LineCase{"cr", "a\rb", "a\nb", LineEnding::cr},
                                           LineCase{"trailingCr", "abc\r", "abc\n", LineEnding::cr},
                                           LineCase{"lf", "a\nb\r\nc\rd", "a\nb\nc\nd", LineEnding::lf},
                                           LineCase{"crThenCrlf", "a\r\r\nb", "a\n\nb", LineEnding::cr},
                                           LineCase{"none", "abc", "abc", LineEnding::lf},
                                           LineCase{"empty", "", "", LineEnding::lf}),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Each ending has to be recoverable from its raw value. The reversed pair "\n\r" and the empty
// string are not endings and must give nothing rather than a default.
TEST(LineEnding, RawValuesRoundTrip) {
    for (auto ending : allLineEndings()) {
        EXPECT_EQ(penvarro::platform::fromRawValue<LineEnding>(rawValue(ending)), ending);
    }
    EXPECT_EQ(penvarro::platform::fromRawValue<LineEnding>("\n\r"), std::nullopt);
    EXPECT_EQ(penvarro::platform::fromRawValue<LineEnding>(""), std::nullopt);
}

TEST(ReadTextFile, MixedEndingsAreRewrittenOnSave) {
    test::TempDir dir;
    auto file = dir.write("mixed.txt", "one\r\ntwo\nthree\rfour");
    auto read = readTextFile(platform::FileURL(file));
    ASSERT_TRUE(read);
    auto saved = encodeTextForSave(read->content, read->encoding, read->lineEnding);
    ASSERT_TRUE(saved);
    // The content read is "one\ntwo\nthree\nfour" and the recorded ending is the first one, CRLF.
    // A save therefore writes CRLF three times, which changes two of the original breaks.
    EXPECT_EQ(*saved, "one\r\ntwo\r\nthree\r\nfour");
}

// ---- Whether a save gives the bytes back ----

struct FidelityCase {
    // Serves as the test suffix and also as the file name, so it must be valid for both.
    const char* name;
    std::string bytes;
    TextFileFidelity::Kind kind;
};

class FidelityTest : public ::testing::TestWithParam<FidelityCase> {};

// Reads content and fidelity in one call, then compares the claimed kind with what a save really
// produces. A kind of exact is a promise about bytes, so it is checked against the bytes rather
// than against the flag.
TEST_P(FidelityTest, OnlyFilesWhoseBytesComeBackAreEditable) {
    const auto& c = GetParam();
    test::TempDir dir;
    auto file = dir.write(std::string(c.name) + ".txt", c.bytes);
    auto read = readTextFileAndState(platform::FileURL(file));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fidelity.kind, c.kind);
    // Computed for each case, but inspected for exact files alone; the other kinds make no promise
    // about the outcome.
    auto saved = encodeTextForSave(read->read.content, read->read.encoding, read->read.lineEnding);
    // Exactly the files a save would change are read-only (mixed endings are told instead).
    if (c.kind == TextFileFidelity::Kind::exact) {
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, c.bytes);
    } else if (c.kind == TextFileFidelity::Kind::mixedLineEndings) {
        EXPECT_FALSE(read->fidelity.isReadOnly());
    } else {
        EXPECT_TRUE(read->fidelity.isReadOnly());
    }
}

// NUL is judged after decoding: the utf16 case is full of zero bytes yet exact, while the nul case
// is not text. Several binary cases also mix line endings, and there notText takes precedence. A
// few controls are tolerated in proportion to the text: one 0x01 among 402 bytes stays exact,
// whereas in controlBytes they make up much of the 14 bytes. The nul case passes its length of 16
// because the literal would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, FidelityTest,
    ::testing::Values(
        FidelityCase{"utf8", "plain\ntext \xC3\xA9\n", TextFileFidelity::Kind::exact},
        FidelityCase{"empty", "", TextFileFidelity::Kind::exact},
        FidelityCase{"crlf", "one\r\ntwo\r\n", TextFileFidelity::Kind::exact},
        FidelityCase{"cr", "one\rtwo\r", TextFileFidelity::Kind::exact},
        FidelityCase{"utf8bom", "\xEF\xBB\xBFmarked\r\n", TextFileFidelity::Kind::exact},
        FidelityCase{"utf16", bytes({0xFF, 0xFE, 'h', 0, 'i', 0, '\r', 0, '\n', 0}), TextFileFidelity::Kind::exact},
        FidelityCase{"latin", bytes({'c', 'a', 'f', 0xE9, '\n'}), TextFileFidelity::Kind::exact},
        FidelityCase{"mixed", "one\r\ntwo\nthree\rfour", TextFileFidelity::Kind::mixedLineEndings},
        FidelityCase{"crlfThenLf", "a\r\nb\n", TextFileFidelity::Kind::mixedLineEndings},
        // A binary file: NUL bytes between bytes of every value, its first break a lone CR.
        FidelityCase{"binary", bytes({0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, '\r', 0x89, '\n', 0xFF, '\n', 0x00, 0x10}),
                     TextFileFidelity::Kind::notText},
        FidelityCase{"nul", std::string("text\0with a NUL\n", 16), TextFileFidelity::Kind::notText},
        // Binary data without a NUL byte, which a legacy encoding reads whole: known by its type,
        // or by its control characters.
        FidelityCase{"pngWithoutNul", bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 0xFF, '\n'}),
                     TextFileFidelity::Kind::notText},
        FidelityCase{"gzipWithoutNul", bytes({0x1F, 0x8B, 0x08, 0x08, 0x9A, 0x3C, 0x51, 0x65, 0x02, 0x03, 'x', 0xC9}),
                     TextFileFidelity::Kind::notText},
        FidelityCase{"controlBytes", bytes({'a', 1, 2, 3, 0x80, 0xF3, 0x11, 'b', 0x1C, '\r', 0x7F, 0x05, '\n', 0x90}),
                     TextFileFidelity::Kind::notText},
        // Text with the controls text does hold: escapes of a coloured log, a page break.
        FidelityCase{"colouredLog", "\x1B[31merror\x1B[0m: it broke\n", TextFileFidelity::Kind::exact},
        FidelityCase{"pageBreak", "int a;\n\f\nint b;\n", TextFileFidelity::Kind::exact},
        FidelityCase{"oneStrayControlInText", std::string(400, 'x') + "\x01\n", TextFileFidelity::Kind::exact}),
    [](const ::testing::TestParamInfo<FidelityCase>& info) { return std::string(info.param.name); });

// The function receives the original bytes beside the decoded text and encoding, so mismatches can
// be set up directly. U+FFFD would be saved as EF BF BD in place of the single byte 81. In the
// second check the text holds U+00E8, which encodes to E8 while the file has E9.
TEST(TextFileFidelity, LossyDecodingAndBytesAnEncodingDoesNotMapBackAreNotRoundTrip) {
    // Bytes that no encoding takes whole become U+FFFD: a save could never write them back.
    EXPECT_EQ(
        assessTextFileFidelity("\x81", "\xEF\xBF\xBD", FileEncoding{StringEncoding::utf8, std::nullopt, true}).kind,
        TextFileFidelity::Kind::notRoundTrip);
    // A text that does not encode to the bytes it came from.
    EXPECT_EQ(assessTextFileFidelity("caf\xE9", "caf\xC3\xA8", plain(StringEncoding::isoLatin1)).kind,
              TextFileFidelity::Kind::notRoundTrip);
    // Same bytes and encoding as the check above but with the matching text, which shows that the
    // mismatch caused that result and not the encoding.
    EXPECT_EQ(assessTextFileFidelity("caf\xE9", "caf\xC3\xA9", plain(StringEncoding::isoLatin1)).kind,
              TextFileFidelity::Kind::exact);
}

TEST(TextFileFidelity, LineEndingNames) {
    EXPECT_EQ(lineEndingDisplayName(LineEnding::lf), "LF (Unix)");
    EXPECT_EQ(lineEndingDisplayName(LineEnding::crlf), "CRLF (Windows)");
    EXPECT_EQ(lineEndingDisplayName(LineEnding::cr), "CR (classic Mac)");
    // Works on text whose breaks are not yet normalised. CRLF counts as one break, so "a\r\nb\r\n"
    // is uniform and not a mix of CR and LF.
    EXPECT_FALSE(hasMixedLineEndings("a\nb\n"));
    EXPECT_FALSE(hasMixedLineEndings("a\r\nb\r\n"));
    EXPECT_TRUE(hasMixedLineEndings("a\rb\n"));
}

// ---- encodeTextForSave ----

TEST(EncodeTextForSave, LineEndingsReplaceOnlyLf) {
    auto utf8 = FileEncoding::utf8();
    EXPECT_EQ(*encodeTextForSave("a\nb", utf8, LineEnding::crlf), "a\r\nb");
    EXPECT_EQ(*encodeTextForSave("a\nb", utf8, LineEnding::cr), "a\rb");
    EXPECT_EQ(*encodeTextForSave("a\nb", utf8, LineEnding::lf), "a\nb");
    // An existing CR is left alone and just the LF is expanded, giving CR CR LF. Callers must
    // therefore pass content with LF breaks, as readTextFile returns it; passing raw CRLF text
    // doubles the CR.
    EXPECT_EQ(*encodeTextForSave("a\r\nb", utf8, LineEnding::crlf), "a\r\r\nb");
    // Empty text with a marked encoding still writes the mark, so the file is two bytes long here
    // and three for UTF-8.
    EXPECT_EQ(*encodeTextForSave("", marked(StringEncoding::utf16LittleEndian, BOM::utf16LittleEndian), LineEnding::lf),
              bytes({0xFF, 0xFE}));
    EXPECT_EQ(*encodeTextForSave("", marked(StringEncoding::utf8, BOM::utf8), LineEnding::crlf),
              bytes({0xEF, 0xBB, 0xBF}));
}

// A character the encoding lacks makes the whole save fail instead of being replaced. The euro
// sign does fit, as the single byte 80.
TEST(EncodeTextForSave, UnrepresentableCharacterNeedsConversion) {
    auto cp1252 = plain(StringEncoding::windowsCP1252);
    EXPECT_EQ(*encodeTextForSave("caf\xC3\xA9 \xE2\x82\xAC", cp1252, LineEnding::lf),
              bytes({'c', 'a', 'f', 0xE9, ' ', 0x80}));
    auto failed = encodeTextForSave("\xC5\x91", cp1252, LineEnding::lf); // U+0151 is not in Windows-1252
    ASSERT_FALSE(failed);
    // The error carries the refused encoding, which also supplies the name shown in the message.
    EXPECT_EQ(failed.error(), TextFileEncodingError::needsEncodingConversion(cp1252));
    EXPECT_EQ(failed.error().description(),
              "The document contains characters that cannot be saved as Western (Windows Latin 1).");

    // The failing encoding is carried unchanged, mark included.
    auto latin1 = plain(StringEncoding::isoLatin1);
    auto emoji = encodeTextForSave("\xF0\x9F\x98\x80", latin1, LineEnding::lf);
    ASSERT_FALSE(emoji);
    EXPECT_EQ(emoji.error().encoding(), latin1);
    EXPECT_EQ(TextFileEncodingError::conversionCancelled().description(), "Encoding conversion was cancelled.");
}

// Text that needs no conversion is written as it is; everything else gives exactly the bytes
// encodeTextForSave gives, and the same failures.
TEST(ConvertTextForSave, OnlyPlainUtf8WithItsOwnBreaksSkipsTheCopy) {
    struct Case {
        std::string text;
        FileEncoding encoding;
        LineEnding lineEnding;
        // True when the result must hold no bytes, meaning the caller writes its own text
        // unchanged.
        bool asItIs;
    };
    // The shortcut needs UTF-8, no mark, and either LF as the ending or no break to replace. "no
    // breaks" with CRLF qualifies because it contains no LF; "a\nb" with CRLF does not.
    const Case cases[] = {
        {"a\nb\n", FileEncoding::utf8(), LineEnding::lf, true},
        {"no breaks", FileEncoding::utf8(), LineEnding::crlf, true},
        {"", FileEncoding::utf8(), LineEnding::cr, true},
        {"a\nb", FileEncoding::utf8(), LineEnding::crlf, false},
        {"a\nb", FileEncoding::utf8(), LineEnding::cr, false},
        {"a\nb", marked(StringEncoding::utf8, BOM::utf8), LineEnding::lf, false},
        {"a\nb", plain(StringEncoding::utf16LittleEndian), LineEnding::lf, false},
        {"caf\xC3\xA9", plain(StringEncoding::windowsCP1252), LineEnding::lf, false},
    };
    for (const auto& c : cases) {
        auto converted = convertTextForSave(c.text, c.encoding, c.lineEnding);
        ASSERT_TRUE(converted) << c.text;
        // Two layers are tested: the outer result says whether the conversion succeeded, the inner
        // optional whether there are new bytes. An empty inner value is a success and must not be
        // taken for an empty file.
        EXPECT_EQ(!converted->has_value(), c.asItIs) << c.text;
        const std::string written = converted->has_value() ? **converted : c.text;
        EXPECT_EQ(written, *encodeTextForSave(c.text, c.encoding, c.lineEnding)) << c.text;
    }
    // Encoding and ending alone would qualify for the shortcut, but FF is not valid UTF-8. The
    // text must be validated even when nothing is to be converted, or broken bytes would reach the
    // disk.
    auto invalid = convertTextForSave("a\xFF", FileEncoding::utf8(), LineEnding::lf);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), TextFileEncodingError::needsEncodingConversion(FileEncoding::utf8()));
    EXPECT_FALSE(encodeTextForSave("a\xFF", FileEncoding::utf8(), LineEnding::lf));
    auto unrepresentable = convertTextForSave("\xC5\x91", plain(StringEncoding::windowsCP1252), LineEnding::lf);
    ASSERT_FALSE(unrepresentable);
}

TEST(EncodeTextForSave, LossyTextIsWrittenAsUtf8) {
    FileEncoding lossy{StringEncoding::utf8, std::nullopt, true};
    // The lossy flag neither blocks encoding nor adds a mark. The replacement character is written
    // as its own three bytes; the byte it once stood for is gone.
    EXPECT_EQ(*encodeTextForSave("a\xEF\xBF\xBD", lossy, LineEnding::lf), "a\xEF\xBF\xBD");
}

class UnicodeRoundTripTest : public ::testing::TestWithParam<BOM> {};

// Goes from text to bytes, to a file, to text and to bytes again, so an error in either direction
// shows up.
TEST_P(UnicodeRoundTripTest, MarkedFilesComeBackIdentical) {
    test::TempDir dir;
    // Holds characters of two, four and three UTF-8 bytes. U+1D11E lies above U+FFFF and so needs
    // a surrogate pair in UTF-16 but a single unit in UTF-32.
    const std::string text = "h\xC3\xA9llo \xF0\x9D\x84\x9E\nw\xE4\xB8\x96rld\n";
    // The encoding is derived from the mark, which keeps the pair consistent for each parameter.
    auto encoding = marked(FileEncoding::encodingAfter(GetParam()), GetParam());
    auto encoded = encodeTextForSave(text, encoding, LineEnding::crlf);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->substr(0, FileEncoding::bytes(GetParam()).size()), FileEncoding::bytes(GetParam()));
    auto file = dir.write("u.txt", *encoded);
    auto read = readTextFile(platform::FileURL(file));
    ASSERT_TRUE(read);
    // Equality with the unmarked text also shows that the mark was stripped on reading and not
    // left as a leading U+FEFF.
    EXPECT_EQ(*read, (TextFileReadResult{text, encoding, LineEnding::crlf}));
    EXPECT_EQ(*encodeTextForSave(read->content, read->encoding, read->lineEnding), *encoded);
}

INSTANTIATE_TEST_SUITE_P(AllMarks, UnicodeRoundTripTest,
                         ::testing::Values(BOM::utf8, BOM::utf16BigEndian, BOM::utf16LittleEndian, BOM::utf32BigEndian,
                                           BOM::utf32LittleEndian));

TEST(ReadTextFile, LegacyFilesRoundTripByteForByte) {
    test::TempDir dir;
    // Windows-1252 defines each byte of the first input. The second contains 81, which it does
    // not, so that one is read as ISO Latin 1. Together they cover both legacy steps that real
    // data can reach, with CRLF and with LF.
    for (const auto& original : {bytes({'a', 0xE9, '\r', '\n', 0x80, 0x9F}), bytes({'x', 0x81, 0xFF, '\n'})}) {
        auto file = dir.write("legacy.txt", original);
        auto read = readTextFile(platform::FileURL(file));
        ASSERT_TRUE(read);
        auto saved = encodeTextForSave(read->content, read->encoding, read->lineEnding);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, original);
    }
}

// ---- names ----

TEST(FileEncoding, DisplayNames) {
    EXPECT_EQ(FileEncoding::utf8().displayName(), "Unicode (UTF-8)");
    EXPECT_EQ(marked(StringEncoding::utf8, BOM::utf8).displayName(), "Unicode (UTF-8) with BOM");
    EXPECT_EQ(marked(StringEncoding::utf16LittleEndian, BOM::utf16LittleEndian).displayName(),
              "Unicode (UTF-16 LE) with BOM");
    EXPECT_EQ(marked(StringEncoding::utf16BigEndian, BOM::utf16BigEndian).displayName(),
              "Unicode (UTF-16 BE) with BOM");
    EXPECT_EQ(marked(StringEncoding::utf32LittleEndian, BOM::utf32LittleEndian).displayName(),
              "Unicode (UTF-32 LE) with BOM");
    EXPECT_EQ(marked(StringEncoding::utf32BigEndian, BOM::utf32BigEndian).displayName(),
              "Unicode (UTF-32 BE) with BOM");
    // The lossy state is part of the name, so such a file is not shown as ordinary UTF-8.
    EXPECT_EQ((FileEncoding{StringEncoding::utf8, std::nullopt, true}).displayName(),
              "Unicode (UTF-8) (lossy fallback)");
    EXPECT_EQ(plain(StringEncoding::windowsCP1252).displayName(), "Western (Windows Latin 1)");
}

// Order matters because FF FE 00 00 begins with FF FE: with UTF-16 LE first, UTF-32 LE files would
// be taken for UTF-16 starting with a NUL. Likewise ISO Latin 1 accepts each byte, so Windows-1252
// has to come before it to be chosen at all.
TEST(FileEncoding, MarkTableInDetectionOrder) {
    const auto& marks = FileEncoding::allByteOrderMarks();
    EXPECT_EQ(std::vector<BOM>(marks.begin(), marks.end()),
              (std::vector<BOM>{BOM::utf8, BOM::utf32BigEndian, BOM::utf32LittleEndian, BOM::utf16BigEndian,
                                BOM::utf16LittleEndian}));
    EXPECT_EQ(legacyFallbackEncodings(),
              (std::vector<StringEncoding>{StringEncoding::windowsCP1252, StringEncoding::isoLatin1,
                                           StringEncoding::macOSRoman}));
    // The two values differ in the mark alone, so this fails if the hash leaves the mark out.
    EXPECT_NE(std::hash<FileEncoding>()(FileEncoding::utf8()),
              std::hash<FileEncoding>()(marked(StringEncoding::utf8, BOM::utf8)));
}

TEST(ReadTextFile, AttributeNamedFilesRoundTripByteForByte) {
    test::TempDir dir;
    struct Case {
        std::string attribute;
        std::string bytes;
    };
    // The first case stores its units high byte first and has no mark; D83D DE00 is the surrogate
    // pair for U+1F600. The other two would also be accepted as Windows-1252, so only the
    // attribute leads to the right encoding.
    const Case cases[] = {
        {"utf-16", bytes({0, 'A', 0, '\r', 0, '\n', 0xD8, 0x3D, 0xDE, 0x00})},
        {"shift_jis", bytes({0x93, 0xFA, 0x96, 0x7B, '\n'})}, // 日本
        {"koi8-r;2562", bytes({0xF0, 0xD2, 0xC9, '\n'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        auto file = dir.write("attr.txt", c.bytes);
        // Inside the loop, but skipping leaves the whole test and not just this case.
        SKIP_WITHOUT_XATTRS(file);
        setEncodingAttribute(file, c.attribute);
        auto read = readTextFile(platform::FileURL(file));
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->encoding.isLossyFallback);
        // Guards against a false pass: Windows-1252 can also return bytes unchanged, so the round
        // trip alone would not prove that the attribute was used.
        EXPECT_NE(read->encoding.encoding, StringEncoding::windowsCP1252);
        auto saved = encodeTextForSave(read->content, read->encoding, read->lineEnding);
        ASSERT_TRUE(saved);
        // The data had no mark, so a mark added on saving would fail here.
        EXPECT_EQ(*saved, c.bytes);
    }
}

// Opening a pipe for reading normally waits for a writer, and /dev/zero has no end. A regression
// would therefore tend to show as a hang or runaway memory use rather than a failed expectation.
// Which error is returned is left open.
TEST(ReadTextFile, PipesAndDevicesAreRefusedWithoutBlocking) {
    test::TempDir dir;
    auto fifo = dir.path() / "pipe.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& path : {fifo, std::filesystem::path("/dev/zero")}) {
        auto result = readTextFile(platform::FileURL::fromPath(path));
        ASSERT_FALSE(result) << path;
    }
}

// ---- UTF-16 without a byte-order mark ----

TEST(ReadTextFile, UnmarkedUtf16IsTakenAsUtf16AndWrittenBackWithoutAMark) {
    test::TempDir dir;
    struct Case {
        const char* name;
        // Keeps the file's own line breaks, CRLF included, since it is encoded directly and not
        // through the save path.
        std::string text; // UTF-8, as the file's text
        StringEncoding encoding;
        LineEnding lineEnding;
    };
    const Case cases[] = {
        {"little-endian CRLF", "first line\r\nsecond \xC3\xA9t\xC3\xA9\r\n", StringEncoding::utf16LittleEndian,
         LineEnding::crlf},
        {"big-endian LF", "caf\xC3\xA9\nnext", StringEncoding::utf16BigEndian, LineEnding::lf},
        {"short", "hi", StringEncoding::utf16LittleEndian, LineEnding::lf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Encodes without adding a mark or touching line breaks, so the result stands for the
        // file's exact bytes.
        auto encoded = encodeStrictly(c.text, c.encoding);
        ASSERT_TRUE(encoded);
        auto file = dir.write("utf16.txt", *encoded);
        auto read = readTextFile(platform::FileURL(file));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->encoding, (FileEncoding{c.encoding, std::nullopt, false}));
        EXPECT_EQ(read->lineEnding, c.lineEnding);
        // "hi" in little-endian form is 68 00 69 00, which is also valid UTF-8 with NULs in it.
        // The UTF-16 check must therefore come before strict UTF-8 is accepted; a NUL in the
        // content would mean it did not.
        EXPECT_EQ(read->content.find('\0'), std::string::npos);
        auto saved = encodeTextForSave(read->content, read->encoding, read->lineEnding);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, *encoded) << "written back byte for byte, without a mark";
    }
}

TEST(ReadTextFile, TextThatOnlyLooksHalfNulIsNotUtf16) {
    test::TempDir dir;
    // All NUL (no text bytes), an odd length, and UTF-16 that does not decode (a lone high
    // surrogate) keep the earlier answers.
    for (const auto& data : {std::string(8, '\0'), bytes({'a', 0, 'b', 0, 'c'}),
                             bytes({'a', 0, 'b', 0, 'c', 0, 0x00, 0xD8, 'd', 0, 'e', 0, 'f', 0, 'g', 0})}) {
        auto file = dir.write("data.bin", data);
        auto read = readTextFile(platform::FileURL(file));
        ASSERT_TRUE(read);
        // Only UTF-16 is ruled out, in both byte orders; which encoding is chosen instead is not
        // fixed by this test.
        EXPECT_NE(read->encoding.encoding, StringEncoding::utf16LittleEndian);
        EXPECT_NE(read->encoding.encoding, StringEncoding::utf16BigEndian);
    }
}

} // namespace textFileReaderTests
