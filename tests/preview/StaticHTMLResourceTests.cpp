/*
 * Checks how a previewed HTML page gets the files of its own folder and nothing beyond it. A
 * mapper turns local URLs into file paths and back, and a provider checks each request and opens
 * the file or gives the editor's text. Two front ends answer from a provider: the scheme handler
 * with headers and an open file, the message handler with a JavaScript value holding text or
 * Base64. The tests build a small site on disk and read the answers to their end. Handlers share
 * their provider by pointer, so updating it changes their next answer, and the reply budget is one
 * count for the whole process.
 */
#include "editor/URLError.h"
#include "platform/FileRead.h"
#include "platform/Log.h"
#include "preview/StaticHTMLMIMEDescriptor.h"
#include "preview/StaticHTMLResourceMapper.h"
#include "preview/StaticHTMLResourceMessageHandler.h"
#include "preview/StaticHTMLResourceProvider.h"
#include "preview/StaticHTMLResourceSchemeHandler.h"
#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace staticHTMLResourceTests {

using namespace penvarro;
using namespace penvarro::preview;
using editor::URLError;
namespace fs = std::filesystem;

namespace {

// A previewed site: <tmp>/site/index.html with siblings, a hidden file, links in and out, and a
// secret outside the folder.
struct Site {
    test::TempDir dir;
    // Built from dir, so it has to be declared after it.
    fs::path root = dir.path() / "site";
    fs::path index;
    Site() {
        dir.write("site/index.html", "<h1>disk</h1>");
        dir.write("site/style.css", "body{}");
        dir.write("site/sub/app.js", "let x = 1;");
        dir.write("site/.env", "TOKEN=1");
        dir.write("site/.git/config", "[core]");
        // The last two bytes are not valid UTF-8, which makes this .txt file one that cannot be
        // sent as text.
        dir.write("site/bad.txt", std::string("ok\xff\xfe", 4));
        // The explicit length keeps the two zero bytes at the end; a plain C string would stop
        // before them, at 8 bytes.
        dir.write("site/photo.PNG", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        dir.write("secret.txt", "outside");
        // Two links that look alike by name: this one leads out of the folder and must be refused,
        // in.css stays inside and must be served.
        fs::create_symlink(dir.path() / "secret.txt", root / "out.txt");
        fs::create_symlink(root / "style.css", root / "in.css");
        index = root / "index.html";
    }
    StaticHTMLResourceMapper mapper() const { return StaticHTMLResourceMapper::forFile(platform::FileURL(index)); }
};

std::string local(const std::string& path) {
    // The path goes in as given, without escaping, so a case can pass its own percent codes.
    return "penvarro-local://preview/" + path;
}

// One resource as the provider opens it, read whole (empty for HEAD).
struct Loaded {
    std::string data;
    StaticHTMLMIMEDescriptor descriptor;
    // The length of the whole resource, also for HEAD; for a file, the bytes read.
    std::int64_t contentLength = 0;
};

// Opens `url` as the preview's handlers do and reads all of it.
platform::Result<Loaded, URLError> load(const StaticHTMLResourceProvider& provider, std::string_view url,
                                        std::string_view method) {
    auto opened = provider.open(url, method);
    if (!opened) return platform::failure(opened.error());
    Loaded resource{{}, std::move(opened->descriptor), opened->contentLength};
    // For HEAD neither text nor file is set, so the data stays empty while the announced length is
    // kept.
    if (opened->text) {
        resource.data = *opened->text;
    } else if (opened->file) {
        auto data = platform::readToEnd(*opened->file, static_cast<std::uint64_t>(opened->contentLength));
        if (!data) return platform::failure(URLError::cannotOpenFile);
        resource.data = std::move(*data);
        resource.contentLength = static_cast<std::int64_t>(resource.data.size());
    }
    return resource;
}

// What WebKit would read as the answer's body.
std::string bodyOf(const editor::SchemeResponse& response) {
    if (!response.bodyFile) return response.bodyText();
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Reads at an explicit offset, so the file's own position is neither used nor moved. The loop
    // ends at the end of the file and also on a read error, which then shows as a body that is too
    // short.
    while ((n = ::pread(*response.bodyFile, buffer, sizeof buffer, static_cast<off_t>(out.size()))) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

} // namespace

TEST(StaticHTMLResourceMapper, BuildsLocalURLsAndTheBaseURL) {
    Site site;
    auto mapper = site.mapper();
    EXPECT_EQ(StaticHTMLResourceMapper::baseURL(), "penvarro-local://preview/");
    EXPECT_EQ(mapper.rootDirectory().path(), site.root.string());
    EXPECT_EQ(mapper.localURL(platform::FileURL(site.root / "sub/app.js")), local("sub/app.js"));
    // Left unescaped, the # would start a fragment and cut the name short. Neither this file nor
    // the one in the reverse check exists: mapping works on paths alone.
    EXPECT_EQ(mapper.localURL(platform::FileURL(site.root / "a b#.css")), local("a%20b%23.css"));
    // The folder itself has no local URL, just like a file outside it.
    EXPECT_EQ(mapper.localURL(platform::FileURL(site.root)), std::nullopt);
    EXPECT_EQ(mapper.localURL(platform::FileURL(site.dir.path() / "secret.txt")), std::nullopt);
    EXPECT_EQ(mapper.fileURL(local("a%20b.css")), platform::FileURL(site.root / "a b.css"));
    EXPECT_EQ(mapper.relativePath(platform::FileURL(site.root / "sub/app.js")), "sub/app.js");
}

TEST(StaticHTMLResourceProvider, CaseTable) {
    Site site;
    StaticHTMLResourceProvider provider(site.mapper());
    struct Case {
        std::string url;
        std::string method;
        std::optional<URLError> error; // none: served
        std::string body;
    };
    // The scheme matches in either case, but the host must match exactly and take no port. Paths
    // are judged after decoding: sub/%2E%2E/%2e%2e/secret.txt goes into sub, back to the site and
    // up to the secret, so it is refused. sub/../.env stays inside but ends at a hidden name. A
    // refused path gives badURL, while a missing file or a folder gives fileDoesNotExist. Queries
    // and fragments don't take part in finding the file.
    const std::vector<Case> cases = {
        {local("style.css"), "GET", std::nullopt, "body{}"},
        {local("sub/app.js"), "get", std::nullopt, "let x = 1;"},
        {"PENVARRO-LOCAL://preview/style.css", "GET", std::nullopt, "body{}"},
        {"penvarro-local://Preview/style.css", "GET", URLError::badURL, ""},
        {"penvarro-local://preview:80/style.css", "GET", URLError::badURL, ""},
        {"https://preview/style.css", "GET", URLError::badURL, ""},
        {"penvarro-local://preview/", "GET", URLError::badURL, ""},
        {"penvarro-local://preview", "GET", URLError::badURL, ""},
        {local("%2e%2e/secret.txt"), "GET", URLError::badURL, ""},
        {local("sub/%2E%2E/%2e%2e/secret.txt"), "GET", URLError::badURL, ""},
        {local("..%2fsecret.txt"), "GET", URLError::badURL, ""},
        {local("style.css%00.png"), "GET", URLError::badURL, ""},
        {local("%00"), "GET", URLError::badURL, ""},
        {local(".env"), "GET", URLError::badURL, ""},
        {local(".git/config"), "GET", URLError::badURL, ""},
        {local("sub/../.env"), "GET", URLError::badURL, ""},
        {local("out.txt"), "GET", URLError::badURL, ""},
        {local("in.css"), "GET", std::nullopt, "body{}"},
        {local("missing.css"), "GET", URLError::fileDoesNotExist, ""},
        {local("nowhere/missing.css"), "GET", URLError::fileDoesNotExist, ""},
        {local("sub"), "GET", URLError::fileDoesNotExist, ""},
        {local("style.css"), "post", URLError::unsupportedURL, ""},
        {local("style.css"), "PUT", URLError::unsupportedURL, ""},
        {local("index.html"), "GET", std::nullopt, "<h1>disk</h1>"},
        {local("index.html?x=1#top"), "GET", std::nullopt, "<h1>disk</h1>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " " + c.method);
        auto loaded = load(provider, c.url, c.method);
        // A case without an error must be served with exactly this body; one with an error must
        // fail with that very error, as callers tell a refusal from a missing file by it.
        if (c.error) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error(), *c.error);
        } else {
            ASSERT_TRUE(loaded);
            EXPECT_EQ(loaded->data, c.body);
            EXPECT_EQ(loaded->contentLength, static_cast<std::int64_t>(c.body.size()));
        }
    }
}

TEST(StaticHTMLResourceProvider, ServesTheEditorTextForTheMainFileEvenWhenDeleted) {
    Site site;
    const std::string text = "<p>unsaved \xc3\xa9</p>";
    StaticHTMLResourceProvider provider(site.mapper(), text);
    // Removed before the first request, so the text below can come only from memory.
    fs::remove(site.index);
    auto get = load(provider, local("index.html"), "GET");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->data, text);
    EXPECT_EQ(get->descriptor.contentType(), "text/html; charset=utf-8");
    auto head = load(provider, local("index.html"), "HEAD");
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->data.empty());
    // Counted in bytes, not characters: the accented letter takes two, so the text of 16
    // characters has a length of 17.
    EXPECT_EQ(head->contentLength, static_cast<std::int64_t>(text.size()));
    // Without the text the file is read from disk, which is gone now.
    provider.update(site.mapper(), std::nullopt);
    auto gone = load(provider, local("index.html"), "GET");
    ASSERT_FALSE(gone);
    // Dropping the text makes the main file an ordinary one again, with the ordinary error when it
    // is missing.
    EXPECT_EQ(gone.error(), URLError::fileDoesNotExist);
}

// What the page loaded from the folder, each file once and the page itself not among them: the
// preview watches these and loads the page again when one changes.
TEST(StaticHTMLResourceProvider, TellsOnceWhichFilesOfTheFolderItServed) {
    Site site;
    StaticHTMLResourceProvider provider(site.mapper());
    EXPECT_TRUE(load(provider, local("index.html"), "GET"));
    EXPECT_TRUE(load(provider, local("style.css"), "GET"));
    // A HEAD request counts as serving the file, although no body is sent.
    EXPECT_TRUE(load(provider, local("sub/app.js"), "HEAD"));
    EXPECT_TRUE(load(provider, local("style.css"), "GET"));
    EXPECT_FALSE(load(provider, local("missing.css"), "GET"));
    EXPECT_FALSE(load(provider, local("out.txt"), "GET"));
    std::vector<std::string> served;
    for (const auto& file : provider.takeServedFiles()) served.push_back(file.url.lastPathComponent());
    // In the order of first serving. The second request for style.css adds nothing, the page
    // itself is left out, and the missing file and the outward link never count as served.
    EXPECT_EQ(served, (std::vector<std::string>{"style.css", "app.js"}));
    EXPECT_TRUE(provider.takeServedFiles().empty()) << "told once";
    EXPECT_TRUE(load(provider, local("style.css"), "GET"));
    // Taking the list empties it, so a file already told of is listed again as soon as it is next
    // served.
    EXPECT_EQ(provider.takeServedFiles().size(), 1u) << "served again after the telling";
    // Each with the file as the page got it.
    EXPECT_TRUE(load(provider, local("style.css"), "GET"));
    const auto told = provider.takeServedFiles();
    ASSERT_EQ(told.size(), 1u);
    // The file has not changed since it was served, so a fresh signature must equal the recorded
    // one. A difference here would look like a change on disk.
    EXPECT_EQ(told[0].signature, PDFFileSignature::read(told[0].url));
}

TEST(StaticHTMLResourceProvider, HeadGivesTheLengthWithoutTheBody) {
    Site site;
    StaticHTMLResourceProvider provider(site.mapper());
    auto head = load(provider, local("sub/app.js"), "head");
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->data.empty());
    // The ten bytes of "let x = 1;", known without sending them. The method's lower case is
    // accepted.
    EXPECT_EQ(head->contentLength, 10);
}

TEST(StaticHTMLResourceProvider, ALinkedMainFileIsServedUnderItsOwnName) {
    Site site;
    site.dir.write("elsewhere/real.html", "<p>real</p>");
    // The target lies outside the site, as with out.txt, but as the previewed file it is served
    // all the same.
    fs::create_symlink(site.dir.path() / "elsewhere/real.html", site.root / "linked.html");
    auto mapper = StaticHTMLResourceMapper::forFile(platform::FileURL(site.root / "linked.html"));
    // The mapper keeps the link's own path. Resolved to its target, the page would take its URL
    // and its neighbours from the other folder.
    EXPECT_EQ(mapper.localURL(mapper.mainFileURL()), local("linked.html"));
    EXPECT_EQ(mapper.fileURL(local("linked.html")), mapper.mainFileURL());
    StaticHTMLResourceProvider provider(mapper);
    auto loaded = load(provider, local("linked.html"), "GET");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->data, "<p>real</p>");
    // Its neighbours are still those of the link's folder.
    EXPECT_TRUE(load(provider, local("style.css"), "GET"));
    // The target's name means nothing here: there is no real.html in the link's folder.
    EXPECT_FALSE(load(provider, "penvarro-local://preview/real.html", "GET"));
}

TEST(StaticHTMLResourceProvider, AHiddenMainFileIsServed) {
    Site site;
    site.dir.write("site/.draft.html", "<p>draft</p>");
    StaticHTMLResourceProvider provider(
        StaticHTMLResourceMapper::forFile(platform::FileURL(site.root / ".draft.html")));
    auto loaded = load(provider, local(".draft.html"), "GET");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->data, "<p>draft</p>");
    // The exception is for the previewed file alone; other hidden names stay refused.
    EXPECT_FALSE(load(provider, local(".env"), "GET"));
}

TEST(StaticHTMLResourceProvider, ALinkSwappedInAfterTheCheckIsRefused) {
    Site site;
    site.dir.write("site/swap.txt", "inside");
    StaticHTMLResourceProvider provider(site.mapper());
    // The hook runs after the path was found good and before the file is opened, which makes a
    // race between the two steps happen each time. The name test limits the swap to the file under
    // test.
    provider.afterCheckForTesting = [&](const platform::FileURL& file) {
        if (file.lastPathComponent() != "swap.txt") return;
        fs::remove(site.root / "swap.txt");
        fs::create_symlink(site.dir.path() / "secret.txt", site.root / "swap.txt");
    };
    auto loaded = load(provider, local("swap.txt"), "GET");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), URLError::badURL);

    // A folder swapped for a link to outside is caught by the opened file's real path.
    site.dir.write("site/dir/file.txt", "inside");
    site.dir.write("other/file.txt", "outside");
    // This time file.txt is an ordinary file and the link is the folder above it, so looking at
    // the last part of the path alone would not notice the swap.
    provider.afterCheckForTesting = [&](const platform::FileURL& file) {
        if (file.lastPathComponent() != "file.txt") return;
        fs::remove_all(site.root / "dir");
        fs::create_symlink(site.dir.path() / "other", site.root / "dir");
    };
    auto nested = load(provider, local("dir/file.txt"), "GET");
    ASSERT_FALSE(nested);
    // Refused like an outside path, not reported as missing, although the file could be opened.
    EXPECT_EQ(nested.error(), URLError::badURL);
}

TEST(StaticHTMLResourceProvider, SpecialFilesFailWithoutBlocking) {
    Site site;
    // Opening a pipe for reading normally waits for a writer, and none comes here. A provider that
    // opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((site.root / "pipe.txt").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (site.root / "s.sock").string();
    // sun_path is a small array of fixed size. A longer path would be cut and the socket bound
    // elsewhere, so a long temporary folder stops the test here.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    // Copying at most one byte less than the array holds leaves the zero from the initialisation
    // at the end.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // Binding is what creates the socket's file in the folder.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Reading this device never comes to an end, so serving it would not finish either.
    fs::create_symlink("/dev/zero", site.root / "zero.bin");
    StaticHTMLResourceProvider provider(site.mapper());
    for (std::string name : {"pipe.txt", "s.sock"}) {
        SCOPED_TRACE(name);
        auto loaded = load(provider, local(name), "GET");
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), URLError::fileDoesNotExist);
    }
    // A link to a device leads outside the folder.
    EXPECT_FALSE(load(provider, local("zero.bin"), "GET"));
    ::close(sock);
}

TEST(StaticHTMLMIMEDescriptor, Table) {
    struct Row {
        std::string name;
        std::string contentType;
    };
    // The ending counts in either case. Text types carry a charset, and so do JSON and SVG, while
    // images, fonts and unknown types have none. A name without an ending, or one that merely
    // starts with a dot such as .bashrc, gets the general binary type.
    for (const Row& row : std::vector<Row>{{"photo.JPG", "image/jpeg"},
                                           {"data.bin", "application/octet-stream"},
                                           {"index.html", "text/html; charset=utf-8"},
                                           {"page.HTM", "text/html; charset=utf-8"},
                                           {"app.mjs", "text/javascript; charset=utf-8"},
                                           {"x.map", "application/json; charset=utf-8"},
                                           {"logo.svg", "image/svg+xml; charset=utf-8"},
                                           {"font.woff2", "font/woff2"},
                                           {"notes.log", "text/plain; charset=utf-8"},
                                           {"table.csv", "text/csv; charset=utf-8"},
                                           {"Makefile", "application/octet-stream"},
                                           {".bashrc", "application/octet-stream"}}) {
        SCOPED_TRACE(row.name);
        // Nothing exists under /x, so the type has to come from the name without touching the
        // disk.
        EXPECT_EQ(StaticHTMLMIMEDescriptor::forFile(platform::FileURL(fs::path("/x") / row.name)).contentType(),
                  row.contentType);
    }
    auto bin = StaticHTMLMIMEDescriptor::forFile(platform::FileURL(fs::path("/x/data.bin")));
    EXPECT_EQ(bin.textEncodingName, std::nullopt);
    EXPECT_EQ(bin, (StaticHTMLMIMEDescriptor{"application/octet-stream", std::nullopt}));
    // Equality takes in the encoding as well as the type, so these two differ.
    EXPECT_NE(bin, (StaticHTMLMIMEDescriptor{"application/octet-stream", std::string("utf-8")}));
}

TEST(StaticHTMLResourceSchemeHandler, AnswersWithHeadersOrFails) {
    Site site;
    StaticHTMLResourceSchemeHandler handler(std::make_shared<StaticHTMLResourceProvider>(site.mapper()));
    // An empty method is answered like GET.
    auto css = handler.respond(local("style.css"), "");
    ASSERT_FALSE(css.failed());
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.header("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(css.header("Content-Length"), "6");
    EXPECT_EQ(css.header("Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(css.bodyFile) << "files are sent from the open file";
    EXPECT_EQ(bodyOf(css), "body{}");
    auto head = handler.respond(local("style.css"), "HEAD");
    ASSERT_FALSE(head.failed());
    // HEAD keeps the length a GET would give, 6 for "body{}", though it sends no body and carries
    // no open file.
    EXPECT_EQ(head.header("Content-Length"), "6");
    EXPECT_EQ(bodyOf(head), "");
    EXPECT_FALSE(head.bodyFile);
    // The previewed file's text comes from memory.
    handler.provider()->update(site.mapper(), std::string("<p>text</p>"));
    auto text = handler.respond(local("index.html"), "GET");
    EXPECT_FALSE(text.bodyFile);
    EXPECT_EQ(bodyOf(text), "<p>text</p>");
    // The 11 bytes of the new text, not the 13 of the index.html on disk.
    EXPECT_EQ(text.header("Content-Length"), "11");
    // Failures keep the provider's error codes, so the page's load fails for the same reason the
    // provider gave.
    EXPECT_EQ(handler.respond("", "GET").error, URLError::badURL);
    EXPECT_EQ(handler.respond(local("nope.css"), "GET").error, URLError::fileDoesNotExist);
    EXPECT_EQ(handler.respond(local("style.css"), "OPTIONS").error, URLError::unsupportedURL);
}

// The answer to a body the page posts, given as a JavaScript expression: the request read from
// the value as the program reads it, then the reply to it (an invalid request's message when the
// body makes none).
platform::Result<StaticHTMLResourceMessageHandler::Answer, std::string> answerTo(
    const StaticHTMLResourceMessageHandler& handler, const std::string& body) {
    JSCContext* context = jsc_context_new();
    // The parentheses make a body such as {url: 5} an object; without them JavaScript would read
    // the braces as a block.
    JSCValue* value = jsc_context_evaluate(context, ("(" + body + ")").c_str(), -1);
    EXPECT_EQ(jsc_context_get_exception(context), nullptr) << body.substr(0, 80);
    // The value and its context are released right after this, so the request must hold its own
    // copies of the strings.
    const auto request = StaticHTMLResourceMessageHandler::request(value);
    g_object_unref(value);
    g_object_unref(context);
    if (!request) return platform::failure(std::string(StaticHTMLResourceMessageHandler::invalidRequestMessage));
    return handler.reply(request->url, request->method);
}

TEST(StaticHTMLResourceMessageHandler, RepliesWithTextOrBase64) {
    Site site;
    StaticHTMLResourceMessageHandler handler(std::make_shared<StaticHTMLResourceProvider>(site.mapper()));
    auto css = answerTo(handler, "{url: 'penvarro-local://preview/style.css'}");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->status, 200);
    EXPECT_EQ(css->contentType, "text/css; charset=utf-8");
    EXPECT_EQ(css->bodyKey, "text");
    EXPECT_EQ(css->body, "body{}");
    // A method that is not a string is passed over and the request is answered as a GET.
    auto png = answerTo(handler, "{url: 'penvarro-local://preview/photo.PNG', method: 7}");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->contentType, "image/png");
    EXPECT_EQ(png->bodyKey, "base64");
    gsize length = 0;
    guchar* decoded = g_base64_decode(png->body.c_str(), &length);
    // Compared with its length, since the zero bytes at the end would be lost in a C string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), length), std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    g_free(decoded);
    auto bad = answerTo(handler, "{url: 'penvarro-local://preview/bad.txt'}");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->bodyKey, "base64");
    // The type says text, but the bytes decide. The file's four bytes 6F 6B FF FE are not UTF-8,
    // so they come encoded: the first three give "b2v/" and the last one "/g==".
    EXPECT_EQ(bad->body, "b2v//g==");
    for (const char* url : {"penvarro-local://preview/photo.PNG", "penvarro-local://preview/style.css"}) {
        auto head = handler.reply(std::string(url), std::string("head"));
        ASSERT_TRUE(head);
        // An empty body is valid text, so a HEAD of the image has the text key too, not Base64.
        EXPECT_EQ(head->bodyKey, "text");
        EXPECT_EQ(head->body, "");
    }
    auto post = answerTo(handler, "{url: 'penvarro-local://preview/style.css', method: 'post'}");
    ASSERT_FALSE(post);
    // The page gets the error as a description, not as a code.
    EXPECT_EQ(post.error(), editor::urlErrorDescription(URLError::unsupportedURL));
    auto outside = answerTo(handler, "{url: 'penvarro-local://preview/%2e%2e/secret.txt'}");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), editor::urlErrorDescription(URLError::badURL));
}

// Only "url" and "method" of a body are read, each measured before it is copied out: a field
// longer than the bound makes the request invalid, and whatever else the body holds (however
// large or deep) is never looked at.
TEST(StaticHTMLResourceMessageHandler, BadBodiesAreInvalidRequests) {
    Site site;
    StaticHTMLResourceMessageHandler handler(std::make_shared<StaticHTMLResourceProvider>(site.mapper()));
    const std::string bound = std::to_string(StaticHTMLResourceMessageHandler::maximumBodyBytes);
    const std::string style = "'penvarro-local://preview/style.css'";
    // The body must be an object whose url is a plain string, so the bare string and the String
    // object both fail. The url has to be absolute: 'style.css' alone is none. In the last two the
    // start of the field is good, but the repeated characters push the url or the method over the
    // bound.
    for (const std::string& body : std::vector<std::string>{
             "null", "42", "undefined", style, "'\\u0001'.repeat(1 << 21)", "[]", "{}", "{url: 5}", "{url: ''}",
             "{url: 'not a url'}", "{url: 'style.css'}", "{url: new String(" + style + ")}",
             "{url: " + style + " + '?' + '\\u0001'.repeat(" + bound + ")}",
             "{url: " + style + ", method: 'GET' + ' '.repeat(" + bound + ")}"}) {
        SCOPED_TRACE(body.substr(0, 60));
        auto reply = answerTo(handler, body);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "Invalid local resource request");
    }
    // Each of these is answered because its url and method are short. A converter of the whole
    // body would have to copy 16,777,216 control characters in the first and go down 100,000
    // levels in the second. The inner url of the third is not the request's own and is ignored.
    for (const std::string& body : std::vector<std::string>{
             "{url: " + style + ", pad: '\\u0001'.repeat(1 << 24)}",
             "(() => { const v = {url: " + style +
                 "}; let d = v; for (let i = 0; i < 100000; i++) { d.x = {}; "
                 "d = d.x; } return v; })()",
             "{url: " + style + ", method: 'get', more: {url: 'penvarro-local://preview/.env'}}"}) {
        SCOPED_TRACE(body.substr(0, 60));
        auto reply = answerTo(handler, body);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->body, "body{}");
    }
    // Another scheme or host parses as a URL, so it fails as a load.
    for (const char* url : {"https://example.com/x", "penvarro-local://other/style.css"}) {
        // These get past the check of the request and are refused by the provider, hence its error
        // and not the invalid request message.
        auto reply = handler.reply(std::string(url), std::nullopt);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), editor::urlErrorDescription(URLError::badURL));
    }
}

TEST(StaticHTMLResourceMessageHandler, ResourcesAboveTheLimitAreRefusedWithoutBeingRead) {
    Site site;
    const auto big = site.root / "big.bin";
    // Made empty first, then stretched to one byte above the limit, the smallest size that has to
    // be refused.
    site.dir.write("site/big.bin", "");
    // Sparse: the size is there, the disk blocks are not.
    fs::resize_file(big, StaticHTMLResourceMessageHandler::maximumResourceBytes + 1);
    StaticHTMLResourceMessageHandler handler(std::make_shared<StaticHTMLResourceProvider>(site.mapper()));
    platform::LogCapture capture;
    // HEAD is refused as well, though it would send no body: the limit is on the resource's size,
    // not on what is sent.
    for (const char* method : {"GET", "HEAD"}) {
        auto reply = handler.reply(local("big.bin"), std::string(method));
        ASSERT_FALSE(reply) << method;
        EXPECT_EQ(reply.error(), StaticHTMLResourceMessageHandler::tooLargeMessage);
    }
    int lines = 0;
    // Each matching line adds 1, so the sum is the number of refusals logged, one for GET and one
    // for HEAD.
    for (const auto& line : capture.lines()) lines += line.message.starts_with("Resource too large: ");
    EXPECT_EQ(lines, 2) << "each refusal is logged once";
    // The previewed file's own text counts too.
    handler.provider()->update(site.mapper(),
                               std::string(StaticHTMLResourceMessageHandler::maximumResourceBytes + 1, 'x'));
    auto text = handler.reply(local("index.html"), std::nullopt);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), StaticHTMLResourceMessageHandler::tooLargeMessage);
}

TEST(StaticHTMLResourceMessageHandler, RepliesOnTheirWayShareOneBudget) {
    using Lease = StaticHTMLResourceMessageHandler::BudgetLease;
    constexpr std::uint64_t budget = StaticHTMLResourceMessageHandler::replyBudgetBytes;
    Site site;
    // Sparse files of 40 MiB: three fit in the budget, a fourth does not.
    constexpr std::uint64_t size = 40ull << 20;
    // Each file is 41,943,040 bytes long, but only its size is real.
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        site.dir.write(std::string("site/") + name, "");
        fs::resize_file(site.root / name, size);
    }
    StaticHTMLResourceMessageHandler handler(std::make_shared<StaticHTMLResourceProvider>(site.mapper()));
    // The count is shared by the whole process, so the checks below compare with this start value.
    const auto before = Lease::bytesInFlight();
    // An empty lease holds nothing until a reply fills it. The vector keeps the three shares taken
    // for as long as the test wants them.
    std::vector<Lease> held(3);
    for (std::size_t i = 0; i < 3; ++i) {
        // The names are a.bin, b.bin and c.bin for i from 0 to 2, which leaves d.bin for the reply
        // that no longer fits.
        auto reply = handler.reply(local(std::string(1, static_cast<char>('a' + i)) + ".bin"), std::nullopt, &held[i]);
        ASSERT_TRUE(reply) << i;
    }
    EXPECT_EQ(Lease::bytesInFlight(), before + 3 * size);
    // Beyond the budget: refused before anything is read, and a HEAD still answers.
    auto refused = handler.reply(local("d.bin"), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), StaticHTMLResourceMessageHandler::busyMessage);
    // HEAD sends no body and so needs no share, even while the budget is nearly used up.
    EXPECT_TRUE(handler.reply(local("d.bin"), std::string("HEAD")));
    // A reply sent gives its share back; without a lease nothing stays held.
    held.pop_back();
    // With the third lease gone 80 MiB are held, and 40 more make 120, which fits again. No lease
    // is passed in, so this share ends with the call and the count below is back at two files.
    EXPECT_TRUE(handler.reply(local("d.bin"), std::nullopt));
    EXPECT_EQ(Lease::bytesInFlight(), before + 2 * size);
    held.clear();
    EXPECT_EQ(Lease::bytesInFlight(), before);
    EXPECT_FALSE(Lease::take(budget + 1));
    // The whole budget can be taken only when nothing else is held, so this also needs earlier
    // tests to have given back their shares. The lease is a temporary and ends with the statement.
    EXPECT_TRUE(Lease::take(budget));
}

} // namespace staticHTMLResourceTests

namespace staticHTMLResourceTests {

namespace {

// Runs `script` (a function body over `reply`) on the value handed to the page for `answer`.
std::string inPage(const StaticHTMLResourceMessageHandler::Answer& answer, const std::string& script) {
    JSCContext* context = jsc_context_new();
    // The caller owns the returned value. The context keeps its own reference once the variable is
    // set, so this one is released before the script runs.
    JSCValue* reply = StaticHTMLResourceMessageHandler::replyValue(context, answer);
    jsc_context_set_value(context, "reply", reply);
    g_object_unref(reply);
    // Wrapped in a function that is called at once, so that the script can use return.
    JSCValue* result = jsc_context_evaluate(context, ("(() => {" + script + "})()").c_str(), -1);
    char* json = jsc_value_to_json(result, 0);
    // A result that JSON cannot express, such as undefined, gives a null pointer, which must not
    // reach the string.
    std::string text = json ? json : "undefined";
    g_free(json);
    g_object_unref(result);
    g_object_unref(context);
    return text;
}

} // namespace

// What the page is handed: the fields, and the body as one string of the text as it is, never
// escaped (control characters, which JSON escapes six-fold, come as themselves), or the Base64
// of bytes that are not text.
TEST(StaticHTMLResourceReplyEncoding, TheBodyReachesThePageAsItsOwnString) {
    std::string controls;
    // Runs through the characters 1 to 31 again and again: i = 30 gives 31 and i = 31 gives 1.
    // Zero is left out.
    for (int i = 0; i < 3000; ++i) controls += static_cast<char>(1 + i % 31);
    struct Case {
        std::string bodyKey;
        std::string body;
        std::size_t length; // in UTF-16 code units, as the page counts
    };
    // In the second case the accented letter counts as one unit and the emoji as two: 4 for the
    // word, 1 for the space, 2, 1 for the next space and 4 signs make 12, though the UTF-8 text
    // has 15 bytes.
    for (const Case& c : std::vector<Case>{{"text", controls, 3000},
                                           {"text", "caf\xC3\xA9 \xF0\x9F\x98\x80 \\\"<>", 12},
                                           {"text", "", 0},
                                           {"base64", "iVBORw0KGgoAAA==", 16}}) {
        SCOPED_TRACE(c.bodyKey + " " + std::to_string(c.body.size()));
        StaticHTMLResourceMessageHandler::Answer answer;
        answer.contentType = "text/plain; charset=utf-8";
        answer.bodyKey = c.bodyKey;
        answer.body = c.body;
        // JSON is used only to bring the result out of the page. The length is measured inside the
        // page, so escaping on the way out cannot alter it.
        const auto seen = nlohmann::json::parse(
            inPage(answer, "return {keys: Object.keys(reply).sort(), status: reply.status, ok: reply.ok,"
                           " contentType: reply.contentType, body: reply." +
                               c.bodyKey + ", length: reply." + c.bodyKey + ".length};"));
        std::vector<std::string> keys{c.bodyKey, "contentType", "ok", "status"};
        // Both sides are sorted, because the place of the body's key among the others depends on
        // its name: base64 comes first, text last.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(seen["keys"], nlohmann::json(keys));
        // The status is not set above, so 200 is what an answer starts with.
        EXPECT_EQ(seen["status"], 200);
        EXPECT_EQ(seen["ok"], true);
        EXPECT_EQ(seen["contentType"], "text/plain; charset=utf-8");
        EXPECT_EQ(seen["body"], c.body);
        EXPECT_EQ(seen["length"], c.length);
        const nlohmann::json whole{
            {"status", 200}, {"ok", true}, {"contentType", "text/plain; charset=utf-8"}, {c.bodyKey, c.body}};
        // Comparing the whole object shows that the page gets these four fields and no others.
        EXPECT_EQ(nlohmann::json::parse(inPage(answer, "return reply;")), whole);
    }
}

} // namespace staticHTMLResourceTests
