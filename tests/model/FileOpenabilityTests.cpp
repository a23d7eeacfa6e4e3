/*
 * Checks how a file is assigned to the text editor, the image viewer, the PDF viewer or an
 * external program. The name is tried alone by fromFileName, which returns nothing when it cannot
 * decide; classify can then use a given content type, and failing that it tests the first bytes of
 * the file. The URL entry points also report whether the item is a folder or a package, since a
 * plain folder counts as text whatever its name. Many temporary files end in zzqq, an extension
 * that decides nothing, so that the later steps are reached.
 */
#include "model/FileOpenability.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace fileOpenabilityTests {

using penvarro::model::FileOpenability;
using penvarro::platform::FileURL;

namespace {

// Makes a URL from a path alone, for cases where the file need not exist.
FileURL url(const std::string& path) {
    return FileURL(std::filesystem::path(path));
}

} // namespace

TEST(FileOpenabilityTests, SetsHaveTheDocumentedSizesAndDoNotOverlap) {
    EXPECT_EQ(FileOpenability::textExtensions().size(), 222u);
    EXPECT_EQ(FileOpenability::imageExtensions().size(), 11u);
    EXPECT_EQ(FileOpenability::pdfExtensions().size(), 1u);
    EXPECT_EQ(FileOpenability::externalExtensions().size(), 39u);
    const FileOpenability::NameSet* sets[] = {&FileOpenability::textExtensions(), &FileOpenability::imageExtensions(),
                                              &FileOpenability::pdfExtensions(),
                                              &FileOpenability::externalExtensions()};
    // With j starting at i + 1, each pair of sets is compared once, six pairs in all. An extension
    // found in two sets would have two conflicting answers.
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            for (auto e : *sets[i]) EXPECT_EQ(sets[j]->count(e), 0u) << e;
        }
    }
    EXPECT_EQ(FileOpenability::markdownExtensions().size(), 5u);
    EXPECT_EQ(FileOpenability::proseExtensions().size(), 7u);
}

TEST(FileOpenabilityTests, FromFileNameTable) {
    struct Case {
        const char* path;
        std::optional<FileOpenability> expected;
    };
    // Whole names are matched with case and extensions without it: Makefile is known and makefile
    // is not, while README.MD and photo.JPEG are. A nullopt means undecided, which is not the same
    // as external.
    const Case cases[] = {
        {"/p/Makefile", FileOpenability::textEditor},
        {"/p/makefile", std::nullopt},
        {"/p/.gitignore", FileOpenability::textEditor},
        {"/p/Dockerfile", FileOpenability::textEditor},
        {"/p/WORKSPACE", FileOpenability::textEditor},
        {"/p/LICENSE", FileOpenability::textEditor},
        {"/p/CONTRIBUTORS", FileOpenability::textEditor},
        {"/p/License", std::nullopt},
        {"/p/README.MD", FileOpenability::textEditor},
        {"/p/a.tar.gz", FileOpenability::external},
        {"/p/.env", FileOpenability::textEditor},
        {"/p/x.env", FileOpenability::textEditor},
        {"/p/CMakeLists.txt", FileOpenability::textEditor},
        {"/p/photo.JPEG", FileOpenability::imageViewer},
        {"/p/doc.pdf", FileOpenability::pdfViewer},
        {"/p/Tool.app", FileOpenability::external},
        {"/p/noext", std::nullopt},
        {"/p/.bashrc", std::nullopt},
        {"/p/file.unknownext", std::nullopt},
        {"/p/file.averyveryverylongextension", std::nullopt},
        {"/p/x.xcworkspacedata", FileOpenability::textEditor},
    };
    for (const auto& c : cases) EXPECT_EQ(FileOpenability::fromFileName(url(c.path)), c.expected) << c.path;
}

TEST(FileOpenabilityTests, LooksLikeTextByteTable) {
    auto repeat = [](std::size_t n, char c) { return std::string(n, c); };
    struct Case {
        std::string bytes;
        bool expected;
        const char* what;
    };
    // Control characters are tolerated up to one per hundred bytes. One in 100 and three in 300
    // pass, while two in 99 (97 letters and two escapes) and four in 300 do not.
    std::string escapes99 = repeat(97, 'a') + "\x1b\x1b";
    std::string escape100 = repeat(99, 'a') + "\x1b";
    std::string three300 = repeat(297, 'a') + "\x1b\x1b\x1b";
    std::string four300 = repeat(296, 'a') + "\x1b\x1b\x1b\x1b";
    // Some literals are split because a hex escape swallows every hex digit after it: "\x0bb"
    // would be a single escape. The zero byte case passes its length, as the string would
    // otherwise end at the zero. In the UTF-8 cases, C0 AF is a two-byte form of a character that
    // fits in one byte, and ED A0 80 encodes the surrogate U+D800.
    const Case cases[] = {
        {"", true, "empty"},
        {"\xEF\xBB\xBF", true, "BOM alone"},
        {"hello\tworld\f\r\n", true, "tab, form feed, CR, LF"},
        {escapes99, false, "99 bytes, two escapes"},
        {escape100, true, "100 bytes, one escape"},
        {three300, true, "300 bytes, three escapes"},
        {four300, false, "300 bytes, four escapes"},
        {std::string("ab\0cd", 5), false, "zero byte"},
        {"a\x0b"
         "b\x0b",
         false, "two vertical tabs"},
        {"a\x7f"
         "b\x7f",
         false, "two DEL"},
        {"a\x08"
         "b\x08",
         false, "two backspaces"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true, "valid UTF-8"},
        {"caf\xe9", false, "lone Latin-1 byte"},
        {"\xc0\xaf", false, "overlong"},
        {"\xed\xa0\x80", false, "surrogate"},
        {"abc\xe2\x82", false, "truncated sequence"},
    };
    for (const auto& c : cases) {
        // The span does not own its bytes; it looks into c.bytes, which outlives the call.
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(FileOpenability::looksLikeText(bytes), c.expected) << c.what;
    }
}

TEST(FileOpenabilityTests, ClassifyFallsBackToTheByteTest) {
    penvarro::test::TempDir dir;
    auto empty = dir.write("empty.zzqq", "");
    auto bom = dir.write("bom.zzqq", "\xEF\xBB\xBF");
    // The length of 4 keeps the zero byte and what follows it in the string.
    auto binary = dir.write("binary.zzqq", std::string("\x01\x02\0\x03", 4));
    // E9 would open a three-byte sequence in UTF-8, but the space after it is no continuation
    // byte, so the content is not valid text.
    auto latin1 = dir.write("latin.zzqq", "caf\xe9 au lait");
    EXPECT_EQ(FileOpenability::classify(FileURL(empty), false, false), FileOpenability::textEditor);
    EXPECT_EQ(FileOpenability::classify(FileURL(bom), false, false), FileOpenability::textEditor);
    EXPECT_EQ(FileOpenability::classify(FileURL(binary), false, false), FileOpenability::external);
    EXPECT_EQ(FileOpenability::classify(FileURL(latin1), false, false), FileOpenability::external);
    // A name without extension decides nothing; the content does.
    auto lowerMake = dir.write("zzmakefileqq", "all:\n\techo hi\n");
    EXPECT_EQ(FileOpenability::classify(FileURL(lowerMake), false, false), FileOpenability::textEditor);
    // A folder is text whatever its name; a package goes by name.
    EXPECT_EQ(FileOpenability::classify(url("/p/x.png"), true, false), FileOpenability::textEditor);
    // The second flag marks a package and takes it out of the folder rule, so the app extension
    // decides.
    EXPECT_EQ(FileOpenability::classify(url("/p/x.app"), true, true), FileOpenability::external);
    // A content type that is text, image or PDF decides before the bytes are read.
    EXPECT_EQ(FileOpenability::classify(url("/p/missing.zzqq"), false, false, std::string("text/x-csrc")),
              FileOpenability::textEditor);
    EXPECT_EQ(FileOpenability::classify(url("/p/missing.zzqq"), false, false, std::string("image/x-xcf")),
              FileOpenability::imageViewer);
    EXPECT_EQ(FileOpenability::classify(url("/p/missing.zzqq"), false, false, std::string("application/pdf")),
              FileOpenability::pdfViewer);
    // The same missing file without a content type is external, so the three results above can
    // only come from the type.
    EXPECT_EQ(FileOpenability::classify(url("/p/missing.zzqq"), false, false), FileOpenability::external);
}

TEST(FileOpenabilityTests, SniffingStopsAtTheFirst8192Bytes) {
    penvarro::test::TempDir dir;
    // A longer file is cut after 8192 bytes; a character the cut falls inside still reads as text.
    struct Case {
        const char* what;
        std::string bytes;
        bool text;
    };
    // These characters take two, three and four bytes in UTF-8, and the cases place them around
    // the cut by varying the number of letters before them.
    const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac", face = "\xf0\x9f\x99\x82";
    // With 8191 letters before the euro sign, E2 is the last byte read and 82 AC lie beyond the
    // cut, which is forgiven. With 8190 letters, E9 and then "a" both lie before the cut, so that
    // is a real error. A file of exactly 8192 bytes is not cut, so half a character at its end
    // counts as broken.
    const std::vector<Case> cases{
        {"two-byte character cut after its first byte", std::string(8191, 'a') + e + "tail", true},
        {"three-byte character cut after one byte", std::string(8191, 'a') + euro + "tail", true},
        {"three-byte character cut after two bytes", std::string(8190, 'a') + euro + "tail", true},
        {"four-byte character cut after three bytes", std::string(8189, 'a') + face + "tail", true},
        {"four-byte character cut after one byte", std::string(8191, 'a') + face + "tail", true},
        {"character ending exactly at the cut", std::string(8190, 'a') + e + std::string(5000, 'b'), true},
        {"a zero byte after the first 8192 bytes is never seen", std::string(9000, 'a') + std::string("\0", 1), true},
        {"Latin-1 byte two bytes before the cut", std::string(8190, 'a') + "\xe9" + "atail", false},
        {"broken sequence before the cut", std::string(8188, 'a') + "\xc3" + "a" + e + "tail", false},
        {"file of exactly 8192 bytes ending in half a character", std::string(8191, 'a') + "\xc3", false},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case; its name decides nothing and does not matter
        // to sniffContent.
        auto path = dir.write("case.zzqq", c.bytes);
        EXPECT_EQ(FileOpenability::sniffContent(FileURL(path)), c.text) << c.what;
    }
}

TEST(FileOpenabilityTests, SniffingNeverBlocksOnSpecialFiles) {
    penvarro::test::TempDir dir;
    auto fifo = dir / "pipe.zzqq";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and there is none, so an ordinary
    // blocking open would hang the test here.
    EXPECT_FALSE(FileOpenability::sniffContent(FileURL(fifo)));
    EXPECT_EQ(FileOpenability::classify(FileURL(fifo), false, false), FileOpenability::external);

    auto socketPath = dir / "s.zzqq";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array, and snprintf cuts a longer path to fit while keeping the
    // terminating zero.
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socketPath.c_str());
    // A path that was cut would name another file, so the check runs only if the whole path and
    // its terminator fit and the bind succeeds.
    if (socketPath.string().size() < sizeof(address.sun_path) &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        EXPECT_FALSE(FileOpenability::sniffContent(FileURL(socketPath)));
    }
    ::close(fd);

    // A device that never reaches its end and a path that does not exist both give a plain false,
    // with no exception.
    EXPECT_FALSE(FileOpenability::sniffContent(url("/dev/zero")));
    EXPECT_FALSE(FileOpenability::sniffContent(url("/nonexistent/file.zzqq")));
}

TEST(FileOpenabilityTests, UnreadableFileIsExternal) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    penvarro::test::TempDir dir;
    // The content would pass as text, so the external result below has to come from the failed
    // read.
    auto locked = dir.write("locked.zzqq", "plain text");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(FileOpenability::classify(FileURL(locked), false, false), FileOpenability::external);
}

TEST(FileOpenabilityTests, ClassifyURLReadsTheDiskOnlyForFolderURLsOrUndecidedNames) {
    penvarro::test::TempDir dir;
    std::filesystem::create_directory(dir / "notes.md");
    // The URL says this is not a folder and the name is decisive, so the disk is not asked and
    // isDirectory stays false despite the real directory.
    auto byName = FileOpenability::classifyURL(FileURL(dir / "notes.md", false));
    EXPECT_EQ(byName, (penvarro::model::FileClassification{FileOpenability::textEditor, false, false}));
    // A folder URL makes the call look at the disk, which confirms the directory.
    auto asFolder = FileOpenability::classifyURL(FileURL(dir / "notes.md", true));
    EXPECT_EQ(asFolder, (penvarro::model::FileClassification{FileOpenability::textEditor, true, false}));

    std::filesystem::create_directory(dir / "photos.png");
    auto folder = FileOpenability::classifyURL(FileURL(dir / "photos.png", true));
    // The folder rule wins over the png extension, which alone would give the image viewer.
    EXPECT_EQ(folder.openability, FileOpenability::textEditor);
    EXPECT_TRUE(folder.isDirectory);

    // The name is undecided, so the bytes are read here. FileItem::forFile would give the text
    // editor for the same name, as it does not open the file.
    auto binary = dir.write("blob", std::string("\0\1\2", 3));
    auto blob = FileOpenability::classifyURL(FileURL(binary));
    EXPECT_EQ(blob, (penvarro::model::FileClassification{FileOpenability::external, false, false}));
}

TEST(FileOpenabilityTests, ClassifyWithResourceValuesTreatsMissingFlagsAsFalse) {
    penvarro::test::TempDir dir;
    auto text = dir.write("plain", "just words\n");
    // With no resource values, the item counts as neither folder nor package, and its content then
    // decides.
    auto result = FileOpenability::classifyWithResourceValues(FileURL(text), std::nullopt);
    EXPECT_EQ(result, (penvarro::model::FileClassification{FileOpenability::textEditor, false, false}));
    FileOpenability::ResourceValues folder;
    // Only the folder flag is set. The unset package flag counts as false, so the folder rule
    // applies and the mp4 extension is ignored.
    folder.isDirectory = true;
    auto asFolder = FileOpenability::classifyWithResourceValues(url("/p/x.mp4"), folder);
    EXPECT_EQ(asFolder, (penvarro::model::FileClassification{FileOpenability::textEditor, true, false}));
}

} // namespace fileOpenabilityTests
