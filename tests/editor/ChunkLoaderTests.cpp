/*
 * Runs EditorChunkLoader against a temporary resources folder and checks its whole answer: body,
 * type, headers, script nonce, error code and log line. The fixture writes the files and points an
 * environment variable at the folder, and serve() asks a new loader for each URL. The policy text,
 * the MIME table, the nonce rewriting and the URL splitting are static functions and are tested
 * without the folder. Other tests change the folder with links, an oversized file or removed
 * permissions, and check that nothing outside it is ever served.
 */
#include "editor/EditorChunkLoader.h"
#include "editor/SchemeURL.h"
#include "platform/Log.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace chunkLoaderTests {

using penvarro::editor::EditorChunkLoader;
using penvarro::editor::SchemeResponse;
using penvarro::editor::SchemeURL;
using penvarro::editor::URLError;
using penvarro::platform::LogCapture;
using penvarro::test::TempDir;

namespace {

// Five opening script tags, of which the first two have no src and get a nonce. The other three,
// data-src included, must come back unchanged.
const char* kPage = "<!doctype html><html><head>\n"
                    "<script>window.a = 1;</script>\n"
                    "<SCRIPT defer>window.b = 2;</SCRIPT>\n"
                    "<script src=\"main.js\"></script>\n"
                    "<script type=\"module\" src = 'chunk.js'></script>\n"
                    "<script data-src=\"x\">window.c = 3;</script>\n"
                    "</head><body></body></html>\n";

class ChunkLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("TolvEditor/index.html", kPage);
        dir.write("TolvEditor/main.js", "console.log('main');");
        dir.write("TolvEditor/assets/app.js.map", "{}");
        // 0x89 on its own is not valid UTF-8, so this file shows whether the bytes of other types
        // pass through untouched.
        dir.write("TolvEditor/assets/logo.png", std::string("\x89PNG\r\n", 6));
        // This file and old.htm hold an inline script, yet their extensions are not exactly
        // "html", so they must be served without a rewrite.
        dir.write("TolvEditor/upper.HTML", "<script>x</script>");
        dir.write("TolvEditor/old.htm", "<script>x</script>");
        dir.write("TolvEditor/my%20file.js", "encoded name");
        dir.write("TolvEditor/with space.js", "space name");
        // Lies beside the served folder, not in it; the dot-segment and link tests aim at this
        // file.
        dir.write("secret.txt", "outside");
    }

    SchemeResponse serve(const std::string& url) { return loader().serveResource(url); }
    // The program's loader: its folder is "TolvEditor" of the resources, here the temporary folder.
    EditorChunkLoader loader() { return EditorChunkLoader(); }

    // Must stay above resources, whose initialiser reads dir.path(); members are built in the
    // order they are declared.
    TempDir dir;
    penvarro::test::ScopedEnv resources{"PENVARRO_RESOURCES", dir.path().string()};
};

// The nonce value of the first nonce attribute in `html`.
std::vector<std::string> noncesIn(const std::string& html) {
    std::vector<std::string> out;
    std::regex re("nonce=\"([^\"]*)\"");
    // Visits each match, so the result has one entry per nonce attribute in document order; group
    // 1 is the text between the quotes.
    for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1]);
    }
    return out;
}

} // namespace

TEST_F(ChunkLoaderTest, ServesTheEditorPageWithNoncesPolicyAndHeaders) {
    auto r = serve(std::string(EditorChunkLoader::editorPageURL));
    ASSERT_FALSE(r.failed());
    EXPECT_TRUE(r.isHTTP);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.mimeType, "text/html");
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.bodyText().size()));
    EXPECT_NE(r.bodyText().size(), std::string(kPage).size()) << "length of the rewritten body, not the file";
    // Content-Type, Access-Control-Allow-Origin, Content-Length and the policy; files that are not
    // HTML have the first three only.
    EXPECT_EQ(r.headers.size(), 4u);

    ASSERT_EQ(r.scriptNonce.size(), 24u);
    auto nonces = noncesIn(r.bodyText());
    ASSERT_EQ(nonces.size(), 2u) << r.bodyText();
    for (const auto& n : nonces) EXPECT_EQ(n, r.scriptNonce);
    // The nonce goes right after the tag name, and the name is written back in lower case: <SCRIPT
    // defer> becomes <script nonce="..." defer>.
    EXPECT_NE(r.bodyText().find("<script nonce=\"" + r.scriptNonce + "\">window.a"), std::string::npos);
    EXPECT_NE(r.bodyText().find("<script nonce=\"" + r.scriptNonce + "\" defer>window.b"), std::string::npos);
    EXPECT_NE(r.bodyText().find("<script src=\"main.js\">"), std::string::npos);
    EXPECT_NE(r.bodyText().find("<script type=\"module\" src = 'chunk.js'>"), std::string::npos);
    // The hyphen in data-src forms a word boundary before src, so the tag counts as one with a src
    // and gets no nonce.
    EXPECT_NE(r.bodyText().find("<script data-src=\"x\">"), std::string::npos);

    auto policy = r.header("Content-Security-Policy");
    ASSERT_TRUE(policy);
    // Body and header must carry the same nonce; with different ones a browser would refuse the
    // page's inline scripts.
    EXPECT_EQ(*policy, EditorChunkLoader::contentSecurityPolicy(r.scriptNonce));
    EXPECT_NE(policy->find("'nonce-" + r.scriptNonce + "'"), std::string::npos);
}

TEST_F(ChunkLoaderTest, EveryHtmlAnswerGetsAFreshNonce) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto r = serve("chunk-loader://editor/index.html");
        ASSERT_FALSE(r.failed());
        EXPECT_EQ(r.scriptNonce.size(), 24u);
        // 16 bytes in Base64 give 22 characters and two padding signs, 24 in all.
        EXPECT_EQ(r.scriptNonce.substr(22), "==");
        EXPECT_TRUE(std::regex_match(r.scriptNonce, std::regex("[A-Za-z0-9+/]{22}==")));
        seen.insert(r.scriptNonce);
    }
    // The set drops duplicates, so a size of 50 means that no nonce came twice in 50 answers to
    // the same URL.
    EXPECT_EQ(seen.size(), 50u);
}

// Compares the whole string, so the order of the directives, the "; " between them and the missing
// one at the end all count. A source added to the policy has to be added here as well.
TEST(ChunkLoaderPolicy, IsTheExactTwelveDirectives) {
    EXPECT_EQ(EditorChunkLoader::contentSecurityPolicy("N0NCE"),
              "default-src 'none'; "
              "script-src 'self' chunk-loader: 'unsafe-eval' 'nonce-N0NCE'; "
              "style-src 'self' chunk-loader: 'unsafe-inline'; "
              "img-src 'self' chunk-loader: image-loader: data: blob: https: http:; "
              "font-src 'self' chunk-loader: data:; "
              "connect-src 'self' chunk-loader: image-loader:; "
              "worker-src 'self' chunk-loader: blob:; "
              "frame-src penvarro-sandbox:; "
              "object-src 'none'; "
              "base-uri 'none'; "
              "form-action 'none'; "
              "frame-ancestors 'none'");
}

// Lookup is case-sensitive and takes the extension without its dot, which is why HTML and JS fall
// back although html and js are in the table.
TEST(ChunkLoaderMimeTable, HasTheNineRowsAndFallsBackToOctetStream) {
    EXPECT_EQ(EditorChunkLoader::mimeTypesByExtension().size(), 9u);
    const std::pair<const char*, const char*> cases[] = {
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"svg", "image/svg+xml"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"HTML", "application/octet-stream"},
        {"htm", "application/octet-stream"},
        {"JS", "application/octet-stream"},
        {"png", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [ext, mime] : cases) {
        EXPECT_EQ(EditorChunkLoader::mimeTypeForExtension(ext), mime) << ext;
    }
}

TEST(ChunkLoaderNonces, RewriteMatchesTheTagPatternOnEveryCase) {
    // The rewrite is defined by a regular expression; check the hand-written matcher against it.
    const std::regex pattern("<script(?![^>]*\\bsrc\\s*=)([^>]*)>", std::regex::ECMAScript | std::regex::icase);
    const std::string nonce = "abcdefghijklmnopqrstuv==";
    // The pattern needs an equals sign after src, so srcset and a bare src still get a nonce, as
    // does xsrc, which has no word boundary. <scripts> matches too, since nothing has to follow
    // the tag name. In "<script src=x <script b>" the first tag fails on its src but the second
    // one, inside it, matches. A tag ends at the first >, even within quotes, and without a > it
    // stays as it is.
    const char* cases[] = {
        "<script>a</script>",
        "<SCRIPT DEFER>a</SCRIPT>",
        "<ScRiPt type=\"module\" async>",
        "<script src=\"x.js\"></script>",
        "<script SRC='x.js'>",
        "<script type=module src\n=\t\"x.js\">",
        "<script data-src=\"x\">",
        "<script xsrc=\"x\">",
        "<script srcset=\"x\">",
        "<script src>",
        "<scripts>",
        "<script-like a=1>",
        "<script src=x <script b>",
        "<script",
        "no tags at all",
        "<script>1</script><script>2</script><script src=3></script><script>4</script>",
        "<p><script\n  id=\"boot\"\n>x</script>",
        "<script a=\"1>2\">",
    };
    for (const char* html : cases) {
        // $1 puts the attribute text back with its leading space. The nonce has no dollar sign, so
        // the replacement takes it literally.
        std::string expected = std::regex_replace(std::string(html), pattern, "<script nonce=\"" + nonce + "\"$1>");
        EXPECT_EQ(EditorChunkLoader::addScriptNonces(html, nonce), expected) << html;
    }
}

TEST(ChunkLoaderNonces, SrcRightAfterTheTagNameIsNoAttribute) {
    // The word boundary before "src" looks at the tag name's last letter (libstdc++'s regex
    // gets this one wrong, so it is not in the table above).
    EXPECT_EQ(EditorChunkLoader::addScriptNonces("<scriptsrc=1>", "N"), "<script nonce=\"N\"src=1>");
}

TEST(ChunkLoaderNonces, IllFormedUtf8BecomesReplacementCharacters) {
    // The byte 0xff never occurs in UTF-8; it turns into the three bytes of U+FFFD.
    std::string html = "<script>\xff</script>";
    EXPECT_EQ(EditorChunkLoader::addScriptNonces(html, "N"), "<script nonce=\"N\">\xef\xbf\xbd</script>");
}

TEST(ChunkLoaderNonces, NulBytesAreKeptAndTheRestOfTheDocumentToo) {
    using namespace std::string_literals;
    // The s suffix takes the literal's full length. Built from a plain char pointer, the string
    // would end at the first NUL, after "<p>a".
    const std::string html = "<p>a\0b</p><script>x</script>\0<script>y</script>\xff"s;
    EXPECT_EQ(EditorChunkLoader::addScriptNonces(html, "N"),
              "<p>a\0b</p><script nonce=\"N\">x</script>\0<script nonce=\"N\">y</script>\xef\xbf\xbd"s);
}

TEST_F(ChunkLoaderTest, OtherFilesGetTheirTypeAndNoPolicy) {
    struct Case {
        const char* url;
        const char* mime;
    } cases[] = {
        {"chunk-loader://editor/main.js", "text/javascript"},
        {"chunk-loader://editor/assets/app.js.map", "application/json"},
        {"chunk-loader://editor/assets/logo.png", "application/octet-stream"},
        {"chunk-loader://editor/upper.HTML", "application/octet-stream"},
        {"chunk-loader://editor/old.htm", "application/octet-stream"},
    };
    // An answer that is not HTML has no policy, an empty scriptNonce and three headers. For
    // app.js.map only the last extension, map, decides the type.
    for (const auto& c : cases) {
        auto r = serve(c.url);
        ASSERT_FALSE(r.failed()) << c.url;
        EXPECT_EQ(r.mimeType, c.mime) << c.url;
        EXPECT_EQ(r.header("Content-Type"), c.mime) << c.url;
        EXPECT_FALSE(r.header("Content-Security-Policy")) << c.url;
        EXPECT_TRUE(r.scriptNonce.empty()) << c.url;
        EXPECT_EQ(r.headers.size(), 3u) << c.url;
    }
    EXPECT_EQ(serve("chunk-loader://editor/upper.HTML").bodyText(), "<script>x</script>");
    EXPECT_EQ(serve("chunk-loader://editor/assets/logo.png").bodyText(), std::string("\x89PNG\r\n", 6));
}

TEST_F(ChunkLoaderTest, HostQueryAndFragmentPlayNoPart) {
    // Only the path picks the file: a different host, a query with a fragment, and a URL with no
    // host at all each lead to main.js.
    for (const char* url :
         {"chunk-loader://elsewhere/main.js", "chunk-loader://editor/main.js?v=2#top", "chunk-loader:/main.js"}) {
        auto r = serve(url);
        ASSERT_FALSE(r.failed()) << url;
        EXPECT_EQ(r.bodyText(), "console.log('main');") << url;
    }
}

TEST_F(ChunkLoaderTest, PercentEscapesAreNotDecoded) {
    // Found because the name on disk really contains the characters %20.
    EXPECT_EQ(serve("chunk-loader://editor/my%20file.js").bodyText(), "encoded name");
    dir.write("TolvEditor/other%20name.js", "");
    // With that file gone the same URL must fail, which shows that the first answer came from the
    // literal name.
    std::filesystem::remove(dir / "TolvEditor/my%20file.js");
    auto r = serve("chunk-loader://editor/my%20file.js");
    ASSERT_TRUE(r.failed()) << "\"with space.js\" must not be found through an escape";
    EXPECT_EQ(*r.error, URLError::fileDoesNotExist);
}

TEST_F(ChunkLoaderTest, FailuresCarryTheirCodeAndLogLine) {
    // Dot segments are refused as badURL even where the result would stay inside, as in
    // assets/../index.html. Escaped dots and slashes are not decoded, so they are ordinary names
    // that do not exist. A second slash must not turn the rest into an absolute path. The assets
    // folder exists but cannot be read as a file, hence cannotOpenFile.
    struct Case {
        const char* url;
        URLError code;
        const char* logText; // nullptr: nothing logged
    } cases[] = {
        {"chunk-loader://editor/", URLError::badURL, "Empty path in chunk-loader URL: chunk-loader://editor/"},
        {"chunk-loader://editor", URLError::badURL, "Empty path in chunk-loader URL: chunk-loader://editor"},
        {"chunk-loader://editor/nothing.js", URLError::fileDoesNotExist, "File not found: TolvEditor/nothing.js"},
        {"chunk-loader://editor/../secret.txt", URLError::badURL, "Dot segment"},
        {"chunk-loader://editor/./index.html", URLError::badURL, "Dot segment"},
        {"chunk-loader://editor/assets/../index.html", URLError::badURL, "Dot segment"},
        {"chunk-loader://editor/assets/..", URLError::badURL, "Dot segment"},
        {"chunk-loader://editor/%2e%2e/secret.txt", URLError::fileDoesNotExist, "File not found"},
        {"chunk-loader://editor//etc/hostname", URLError::fileDoesNotExist, "File not found"},
        {"chunk-loader://editor/%2Fetc%2Fhostname", URLError::fileDoesNotExist, "File not found"},
        {"chunk-loader://editor/assets", URLError::cannotOpenFile, "Failed to read: file://"},
    };
    for (const auto& c : cases) {
        // Created anew for each row, so the count of one log line below covers this request alone.
        LogCapture capture;
        auto r = serve(c.url);
        ASSERT_TRUE(r.failed()) << c.url;
        EXPECT_EQ(*r.error, c.code) << c.url;
        EXPECT_TRUE(capture.contains(penvarro::platform::LogLevel::Error, c.logText)) << c.url;
        EXPECT_EQ(capture.lines("ChunkLoader").size(), 1u) << c.url;
    }
}

// A link that leads outside gives the same error as a missing file. The up link puts the escape in
// a folder in the middle of the path, so checking the last name alone would not be enough;
// alias.js stays inside and is served.
TEST_F(ChunkLoaderTest, SymbolicLinksMayNotLeadOutOfTheFolder) {
    std::filesystem::create_symlink(dir / "secret.txt", dir / "TolvEditor/leak.txt");
    std::filesystem::create_symlink(dir.path(), dir / "TolvEditor/up");
    std::filesystem::create_symlink(dir / "TolvEditor/main.js", dir / "TolvEditor/alias.js");
    EXPECT_EQ(serve("chunk-loader://editor/leak.txt").error, URLError::fileDoesNotExist);
    EXPECT_EQ(serve("chunk-loader://editor/up/secret.txt").error, URLError::fileDoesNotExist);
    auto inside = serve("chunk-loader://editor/alias.js");
    ASSERT_FALSE(inside.failed());
    EXPECT_EQ(inside.bodyText(), "console.log('main');");
}

TEST_F(ChunkLoaderTest, AFileSwappedForALinkNeverLeaksWhatTheLinkPointsAt) {
    // Another process keeps swapping a page file for a link to a file outside the folder; every
    // answer is the page file or a failure, never the outside file.
    dir.write("TolvEditor/real.js", "inside");
    std::filesystem::create_symlink(dir / "secret.txt", dir / "link.tmp");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const auto file = (dir / "TolvEditor/swap.js").string();
        const auto real = (dir / "TolvEditor/real.js").string();
        const auto link = (dir / "link.tmp").string();
        const auto spare = (dir / "TolvEditor/spare.js").string();
        // Each new entry is made under the spare name and then renamed over swap.js. rename
        // replaces the target in one step, so after the first round the name always exists and
        // switches between a hard link to real.js and a symbolic link to secret.txt.
        while (!stop.load()) {
            ::link(real.c_str(), spare.c_str());
            ::rename(spare.c_str(), file.c_str());
            ::symlink((dir / "secret.txt").c_str(), spare.c_str());
            ::rename(spare.c_str(), file.c_str());
        }
        (void)link;
    });
    int served = 0;
    int leaked = 0;
    for (int i = 0; i < 20000; ++i) {
        auto r = serve("chunk-loader://editor/swap.js");
        // A failure is an allowed answer: the file may not exist yet, or the link was met.
        if (r.failed()) continue;
        ++served;
        if (r.bodyText() != "inside") ++leaked;
    }
    stop = true;
    // Joined before stop and the path strings go away. No ASSERT stands between the start of the
    // thread and this line, because an early return would destroy a joinable std::thread and end
    // the program.
    swapper.join();
    EXPECT_EQ(leaked, 0) << "of " << served << " answers";
}

TEST_F(ChunkLoaderTest, FilesOverTheLimitAreRefusedBeforeReading) {
    auto big = dir.write("TolvEditor/huge.js", "");
    // Grows the empty file to one byte over the limit without writing any data, so the test needs
    // neither the time nor the disk space for a real file of that size.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(EditorChunkLoader::maximumFileSize + 1)), 0);
    LogCapture capture;
    auto r = serve("chunk-loader://editor/huge.js");
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(*r.error, URLError::cannotOpenFile);
    EXPECT_TRUE(capture.contains(penvarro::platform::LogLevel::Error, "huge.js: file too large"));
    EXPECT_EQ(capture.lines("ChunkLoader").size(), 1u);
}

TEST_F(ChunkLoaderTest, UnreadableFileFailsWithCannotOpenFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
    // The file still exists but can't be opened, so the error must be cannotOpenFile, not
    // fileDoesNotExist.
    chmod((dir / "TolvEditor/main.js").c_str(), 0);
    LogCapture capture;
    EXPECT_EQ(serve("chunk-loader://editor/main.js").error, URLError::cannotOpenFile);
    EXPECT_TRUE(capture.contains("Failed to read: file://"));
}

TEST(SchemeURLParts, PathAndQueryItems) {
    // rawPath keeps the leading slash and the escapes and cuts off the query and the fragment.
    // Without "//" it returns all that follows the colon.
    EXPECT_EQ(SchemeURL::rawPath("chunk-loader://editor/a/b%20c.js?x=1#f"), "/a/b%20c.js");
    EXPECT_EQ(SchemeURL::rawPath("chunk-loader://editor"), "");
    EXPECT_EQ(SchemeURL::rawPath("chunk-loader:rel/x"), "rel/x");
    // Percent escapes in a value are decoded, but a plus sign stays a plus and does not become a
    // space.
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/?path=a%20b+c.png", "path"), "a b+c.png");
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/?x=1&path=first&path=second", "path"), "first");
    // "path=" gives an empty string, while "path" without an equals sign gives nullopt, so callers
    // can tell the two apart.
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/?path=", "path"), "");
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/?path", "path"), std::nullopt);
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/?Path=x", "path"), std::nullopt);
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/path=x", "path"), std::nullopt);
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/?path=a#path=b", "path"), "a");
    // A malformed escape makes the item count as absent instead of returning the raw text.
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/?path=%zz", "path"), std::nullopt);
    // Names are decoded before they are compared: %61 is a, so p%61th matches path.
    EXPECT_EQ(SchemeURL::queryItem("image-loader://img/?p%61th=x", "path"), "x");
}

} // namespace chunkLoaderTests
