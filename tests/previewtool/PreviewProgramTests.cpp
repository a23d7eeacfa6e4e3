/*
 * Checks the helpers that turn a file into an HTML preview page, then the program built on them.
 * The first suites call languageForFile and javaScriptStringLiteral directly. The fixture tests
 * write files into a temporary directory, run the program through test::runPreviewProgram and
 * judge it by status, output and error text. Expected pages are built with the same encoders, so
 * those tests check what is placed where, while the literal tests check the escaping itself. The
 * appearance stores lie outside the temporary directory and are shared between tests, so SetUp has
 * to clear them first. The last test inspects the program's binary without running it.
 */
#include "model/FilePreviewAppearance.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"
#include "previewtool/PreviewProvider.h"
#include "ProgramSupport.h"
#include "TestSupport.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace previewProgramTests {

using namespace penvarro;
using namespace penvarro::previewtool;
namespace fs = std::filesystem;

namespace {

// Builds the call the page should hold for a record. The encoder's result is dereferenced without
// a check, so pass only records that can be encoded.
std::string appearanceBlock(const model::FilePreviewAppearance& a) {
    return "window.applyPreviewAppearance(" + *encodePreviewAppearanceForScript(a) + ");";
}

} // namespace

// Extensions match in any letter case, as notes.MD and main.RS show. A bare name such as
// Dockerfile, a dotfile, a trailing dot and an unknown extension give an empty string, not an
// error.
TEST(PreviewLanguage, Table) {
    struct Row {
        const char* name;
        const char* language;
    };
    // clang-format off
    for (const Row& row : std::vector<Row>{{"notes.MD", "markdown"}, {"script.mjs", "javascript"},
                                           {"photo.svg", "xml"}, {"Dockerfile", ""}, {"x.dockerfile", "dockerfile"},
                                           {".gitignore", ""}, {"a.env", ""}, {"x.unknown", ""}, {"main.RS", "rust"},
                                           {"run.fish", "shell"}, {"paper.tex", "latex"}, {"app.mm", "objcpp"},
                                           {"notes.", ""}, {"log.TXT", "plaintext"}, {"q.sql", "sql"}}) {
        // clang-format on
        EXPECT_EQ(languageForFile(row.name), row.language) << row.name;
    }
}

TEST(PreviewLiteral, EscapesWhatCouldCloseTheScriptAndKeepsEverythingElse) {
    EXPECT_EQ(*javaScriptStringLiteral("a</script><!--&b"), R"("a\u003C/script\u003E\u003C!--\u0026b")");
    EXPECT_EQ(*javaScriptStringLiteral("a\\/b"), R"("a\\/b")") << "a backslash before a slash stays";
    EXPECT_EQ(*javaScriptStringLiteral("a/b"), R"("a/b")");
    // These bytes are the UTF-8 forms of U+2028 and U+2029, which JavaScript before ES2019 treats
    // as line ends inside a string literal.
    EXPECT_EQ(*javaScriptStringLiteral("x\xE2\x80\xA8y\xE2\x80\xA9z"), R"("x\u2028y\u2029z")");
    // The explicit length of 3 keeps the zero byte and the l after it; a plain C string would stop
    // at n.
    EXPECT_EQ(*javaScriptStringLiteral(std::string("n\0l", 3)), R"("n\u0000l")");
    EXPECT_EQ(*javaScriptStringLiteral("\"q\"\n"), R"("\"q\"\n")");
    // The byte 0xFF cannot occur in UTF-8, so there is no literal to return and the caller gets an
    // error with code 261.
    auto bad = javaScriptStringLiteral("\xff");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 261);
}

TEST(PreviewLiteral, MatchesASerializerWithTheFiveEscapesOnRandomText) {
    // The literal is written by hand, sixteen bytes at a time: compare it with nlohmann-json's
    // string plus the script escapes, on texts dense with special characters at every offset.
    // clang-format off
    const std::vector<std::string> pieces = {"a", "bcdefghijklmnopq", "\n", "\"", "\\", "<", ">", "&", "/",
                                             "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x82\xAC", "\x01", std::string(1, '\0'),
                                             "\t", "\x7F", "\xC3\xA9", "0123456789abcdef0123456789"};
    // clang-format on
    std::mt19937 random(7);
    // The fixed seed repeats the same texts on each run, so a reported round can be reproduced.
    // The one-byte piece shifts what follows by one, while the sixteen-byte piece keeps the offset
    // within a block, so special characters fall at varied places. A count of 0 tests the empty
    // string.
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        // By default dump() adds the quotes and escapes quotes, backslashes and control
        // characters, but leaves other UTF-8 text as it is. Only the five script escapes remain to
        // be added below.
        std::string expected = nlohmann::json(text).dump();
        std::string escaped;
        for (size_t i = 0; i < expected.size(); ++i) {
            const char c = expected[i];
            if (c == '<')
                escaped += "\\u003C";
            else if (c == '>')
                escaped += "\\u003E";
            else if (c == '&')
                escaped += "\\u0026";
            else if (expected.compare(i, 3, "\xE2\x80\xA8") == 0) {
                escaped += "\\u2028";
                // Skips the second and third byte of the separator; the loop's own step passes the
                // first. The euro sign among the pieces also starts with 0xE2, so all three bytes
                // must be compared.
                i += 2;
            } else if (expected.compare(i, 3, "\xE2\x80\xA9") == 0) {
                escaped += "\\u2029";
                i += 2;
            } else
                escaped += c;
        }
        auto literal = javaScriptStringLiteral(text);
        ASSERT_TRUE(literal);
        ASSERT_EQ(*literal, escaped) << "round " << round;
    }
}

// Gives each test its own directory and cleared appearance stores, with helpers to run the program
// and to plant a record.
class PreviewProgramTest : public ::testing::Test {
protected:
    // A record left in either store would change the appearance in the page and break the tests
    // that expect defaults. Removing a file that does not exist is no error, so this also works on
    // a first run.
    void SetUp() override {
        fs::remove(platform::Defaults::suiteFile(model::FilePreviewAppearance::suiteName));
        fs::remove(platform::Defaults::standardFile());
    }
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. After a bad status the output is still returned, so the caller's own checks run too.
    std::string page(const fs::path& file, const std::map<std::string, std::string>& env = {}) {
        auto run = test::runPreviewProgram({file.string()}, env);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    // Writes the record's bytes into a store file as the application does.
    void store(const fs::path& file, const model::FilePreviewAppearance& record) {
        // The store object ends with this function and is not flushed explicitly. Callers run the
        // program right afterwards, so they depend on the record having reached the file by then.
        platform::Defaults defaults(file);
        std::string encoded = record.encode();
        defaults.set(model::FilePreviewAppearance::defaultsKey,
                     platform::Defaults::Bytes(encoded.begin(), encoded.end()));
    }
    test::TempDir dir;
};

TEST_F(PreviewProgramTest, WritesThePageWithTheTextAndLanguage) {
    // Mixes CRLF with a lone CR: each must arrive as a single newline, so CRLF must not turn into
    // two.
    auto notes = dir.write("notes.MD", "# Hi\r\nline two\rline three\r\n");
    const std::string out = page(notes);
    EXPECT_NE(out.find("<!doctype html>"), std::string::npos);
    // In the raw string, \n is a backslash and an n, which is how the newline looks in the page's
    // script.
    EXPECT_NE(test::injectedBlock(out).find(R"(window.setContent("# Hi\nline two\nline three\n", "markdown");)"),
              std::string::npos);
    auto script = dir.write("tool.mjs", "export const a = 1;\n");
    EXPECT_NE(test::injectedBlock(page(script)).find(R"(, "javascript");)"), std::string::npos);
    auto docker = dir.write("Dockerfile", "FROM x\n");
    EXPECT_NE(test::injectedBlock(page(docker)).find(R"(window.setContent("FROM x\n", "");)"), std::string::npos);
}

TEST_F(PreviewProgramTest, HostileTextReachesSetContentEscaped) {
    // The zero byte is added with an explicit length, since it would otherwise end the string and
    // drop the tail. The text's own closing body tag checks that file content is not taken for the
    // template's.
    const std::string text = std::string("</script><script>alert(1)</script> <!-- a\\/b \xE2\x80\xA8 \xE2\x80\xA9 ") +
                             std::string("\0", 1) + " </body>\n";
    auto file = dir.write("evil.txt", text);
    const std::string block = test::injectedBlock(page(file));
    auto literal = javaScriptStringLiteral(text);
    ASSERT_TRUE(literal);
    EXPECT_NE(block.find("window.setContent(" + *literal + ", \"plaintext\");</script></body>"), std::string::npos);
    EXPECT_EQ(block.find("</script><script>alert"), std::string::npos);
    // Only the block's own closing tags appear.
    size_t closes = 0;
    // Stepping one character past each hit lets the search move on; without it the loop would find
    // the same tag for ever.
    for (size_t at = 0; (at = block.find("</script>", at)) != std::string::npos; ++at) ++closes;
    EXPECT_EQ(closes, 1u);
}

TEST_F(PreviewProgramTest, InvalidBytesGiveALossyPage) {
    // 0xC3 opens a two-byte sequence that 0x28 cannot continue, and 0xFF and 0xFE are never valid.
    // The literal function refuses such bytes, yet the program must still give a page. Only the
    // text before the first bad byte is checked, which leaves the form of the replacement open.
    auto file = dir.write("bytes.txt", std::string("ok \xC3\x28 \xFF\xFE end", 12));
    auto run = test::runPreviewProgram({file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(test::injectedBlock(run.out).find("window.setContent(\"ok "), std::string::npos);
}

TEST_F(PreviewProgramTest, UnreadableInputsFailWithStatusOneAndNoOutput) {
    fs::create_directories(dir / "folder.md");
    // A plain blocking open of a FIFO without a writer waits for one, so a program that did this
    // would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
    auto locked = dir.write("locked.md", "x");
    fs::permissions(locked, fs::perms::none);
    std::vector<fs::path> inputs = {dir / "missing.md", dir / "folder.md", dir / "pipe.md"};
    // Root can read a file whatever its permission bits, so the locked file counts as unreadable
    // only for other users.
    if (::geteuid() != 0) inputs.push_back(locked);
    for (const auto& input : inputs) {
        auto run = test::runPreviewProgram({input.string()});
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_TRUE(run.out.empty()) << input;
        EXPECT_NE(run.err.find("POSIX error"), std::string::npos) << run.err;
    }
    fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(PreviewProgramTest, EveryBodyOfTheTemplateGetsTheBlockAndAnUppercaseOneIsNone) {
    auto file = dir.write("t.md", "t");
    test::TempDir resources;
    // Points the program at a template written by the test, so the whole output can be compared
    // exactly.
    const std::map<std::string, std::string> env{{"PENVARRO_RESOURCES", resources.path().string()}};
    resources.write("previewtool/preview.html", "<body>x</body><body>y</body>");
    const std::string
        block = "<style>html,body{overflow:auto!important;background:var(--editor-bg)!important}</style>\n"
                "<script>" +
                appearanceBlock(model::FilePreviewAppearance::defaults()) +
                "\nwindow.setContent(\"t\", \"markdown\");</script>";
    EXPECT_EQ(page(file, env), "<body>x" + block + "</body><body>y" + block + "</body>");
    // The search for the closing body tag is case-sensitive, so this template has no place for the
    // block: status 3, code 259 and no partial page.
    resources.write("previewtool/preview.html", "<html><BODY></BODY></html>");
    auto none = test::runPreviewProgram({file.string()}, env);
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.err.find("259"), std::string::npos);
    EXPECT_TRUE(none.out.empty());
}

TEST_F(PreviewProgramTest, TemplateFailuresHaveTheirStatus) {
    auto file = dir.write("n.md", "x");
    test::TempDir resources;
    auto missing = test::runPreviewProgram({file.string()}, {{"PENVARRO_RESOURCES", resources.path().string()}});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("260"), std::string::npos);
    EXPECT_TRUE(missing.out.empty());
    // This template does have a closing body tag, so status 2 rather than 3 shows that the invalid
    // byte is what stops it, as a template that cannot be loaded.
    resources.write("previewtool/preview.html", "<html>\xff</body></html>");
    EXPECT_EQ(test::runPreviewProgram({file.string()}, {{"PENVARRO_RESOURCES", resources.path().string()}}).status, 2);
    resources.write("previewtool/preview.html", "<html><p>no end</p></html>");
    auto noBody = test::runPreviewProgram({file.string()}, {{"PENVARRO_RESOURCES", resources.path().string()}});
    EXPECT_EQ(noBody.status, 3);
    EXPECT_NE(noBody.err.find("259"), std::string::npos);
}

TEST_F(PreviewProgramTest, UsageAndTitle) {
    EXPECT_EQ(test::runPreviewProgram({}).status, 64);
    EXPECT_EQ(test::runPreviewProgram({"--bogus", "x.md"}).status, 64);
    EXPECT_EQ(test::runPreviewProgram({"a.md", "b.md"}).status, 64);
    // The file is never created, so the title comes from the path alone. Only the last extension
    // is dropped: Report.final.md gives Report.final.
    auto title = test::runPreviewProgram({"--title", (dir / "Report.final.md").string()});
    EXPECT_EQ(title.status, 0);
    EXPECT_EQ(title.out, "Report.final\n");
}

TEST_F(PreviewProgramTest, TitleWritesControlCharactersEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b]0;owned\x07"
         "name.md",
         "\\x1b]0;owned\\x07name\n"},
        {"bell\x07\x1b[2J.md", "bell\\x07\\x1b[2J\n"},
        {"tab\there\x7f.md", "tab\\x09here\\x7f\n"},
        {"csi\xc2\x9b"
         "31m.md",
         "csi\\u009b31m\n"},
        {"raw\x9b.md", "raw\\x9b\n"},
        {"back\\slash.md", "back\\\\slash\n"},
        {"Caf\xc3\xa9 \xe2\x80\x94 notes.md", "Caf\xc3\xa9 \xe2\x80\x94 notes\n"},
    };
    for (const auto& [name, expected] : cases) {
        auto title = test::runPreviewProgram({"--title", (dir / name).string()});
        EXPECT_EQ(title.status, 0) << expected;
        EXPECT_EQ(title.out, expected);
        EXPECT_EQ(title.out.find('\x1b'), std::string::npos);
    }
    // Error messages name no raw control character either.
    auto bogus = test::runPreviewProgram({"--\x1b[31m", "x.md"});
    EXPECT_EQ(bogus.status, 64);
    EXPECT_EQ(bogus.err.find('\x1b'), std::string::npos);
    EXPECT_NE(bogus.err.find("\\x1b[31m"), std::string::npos);
}

TEST_F(PreviewProgramTest, InputAboveTheCapIsRefusedWithStatusFiveAndNoOutput) {
    const auto big = dir / "big.md";
    {
        std::ofstream out(big, std::ios::binary);
        out << "# big\n";
    }
    // Growing the file sets its size without writing that much data from the test. One byte above
    // the constant is the closest size that must be refused.
    fs::resize_file(big, kMaximumPreviewFileSize + 1);
    auto run = test::runPreviewProgram({big.string()});
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("too large to preview"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("263"), std::string::npos) << run.err;
}

TEST_F(PreviewProgramTest, AppearanceFromTheSuiteThenTheStandardStoreElseDefaults) {
    auto file = dir.write("n.md", "x");
    const auto defaults = model::FilePreviewAppearance::defaults();
    EXPECT_NE(page(file).find(appearanceBlock(defaults)), std::string::npos) << "no record";

    auto dark = defaults;
    dark.colorScheme = model::FilePreviewAppearance::ColorScheme::dark;
    dark.mdTheme = "forest-dark";
    auto light = defaults;
    light.colorScheme = model::FilePreviewAppearance::ColorScheme::light;
    store(platform::Defaults::standardFile(), light);
    EXPECT_NE(page(file).find(appearanceBlock(light)), std::string::npos) << "the standard store";
    // The light record is still in the standard store, so finding the dark one proves precedence
    // and not just that the suite is read.
    store(platform::Defaults::suiteFile("group.com.penvarro"), dark);
    EXPECT_NE(page(file).find(appearanceBlock(dark)), std::string::npos) << "the suite wins";

    // Incomplete or wrong records are skipped.
    for (const std::string& bad : {std::string(R"({"colorScheme":"sepia","mdTheme":"default","lightCodeTheme":"a",)"
                                               R"("darkCodeTheme":"b","editorFont":"c","codeFont":"d"})"),
                                   std::string(R"({"colorScheme":"dark","mdTheme":"default"})")}) {
        // Clears the light record from the standard store, which would otherwise be a valid
        // fallback and hide the defaults. The first bad record has an unknown colour scheme, the
        // second lacks its theme and font fields.
        SetUp();
        platform::Defaults suite(platform::Defaults::suiteFile("group.com.penvarro"));
        suite.set(model::FilePreviewAppearance::defaultsKey, platform::Defaults::Bytes(bad.begin(), bad.end()));
        // The suite object is still alive when the program runs, so its data must be written out
        // now.
        suite.flush();
        EXPECT_NE(page(file).find(appearanceBlock(defaults)), std::string::npos) << bad;
    }
}

TEST_F(PreviewProgramTest, ACorruptSuiteFileIsLeftAsItWas) {
    auto file = dir.write("n.md", "x");
    const auto suiteFile = platform::Defaults::suiteFile("group.com.penvarro");
    fs::create_directories(suiteFile.parent_path());
    // The JSON stops inside a string, so it cannot be parsed. The program must fall back to
    // defaults without repairing, renaming or replacing the file.
    const std::string corrupt = "{\"quickLookAppearance\": {\"$data\": \"trunc";
    { std::ofstream(suiteFile, std::ios::binary) << corrupt; }
    EXPECT_NE(page(file).find(appearanceBlock(model::FilePreviewAppearance::defaults())), std::string::npos);
    EXPECT_EQ(test::readFile(suiteFile), corrupt);
    // Counts what lies beside the suite file, to catch a backup or a new store. The expected 1
    // holds only if the directory had nothing else in it before the run.
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(suiteFile.parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "nothing moved aside or written";
}

TEST(PreviewProgramLinking, NeedsNoWebKitOrGTK) {
    gchar* out = nullptr;
    gint wait = 0;
    // The dynamic section lists the libraries the binary itself asks for as NEEDED entries;
    // libraries pulled in by those are not shown.
    const char* argv[] = {"readelf", "-d", PENVARRO_PREVIEW_PROGRAM, nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                             nullptr, &wait, nullptr));
    const std::string dynamic = out ? out : "";
    g_free(out);
    // Without this check, empty output from readelf would pass the loop below, which only looks
    // for names that must be absent.
    EXPECT_NE(dynamic.find("NEEDED"), std::string::npos);
    for (const char* library : {"webkit", "gtk", "javascriptcore", "soup"}) {
        EXPECT_EQ(dynamic.find(library), std::string::npos) << library;
    }
}

} // namespace previewProgramTests
