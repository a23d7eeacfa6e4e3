/*
 * Feeds files to the preview program, loads the HTML it prints into a real WebKit view and asks
 * the live page what it drew. show() writes a temporary file, runs the program, loads its output
 * and waits until the page marks itself rendered; js() then runs a script in that page and returns
 * the answer as JSON text. Both turn the main loop while they wait, because WebKit answers
 * asynchronously. Appearance travels to the program through a defaults file on disk, so each test
 * starts by deleting the stored ones.
 */
#include "model/FilePreviewAppearance.h"
#include "platform/Defaults.h"
#include "../ProgramSupport.h"
#include "TestSupport.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <filesystem>

namespace previewPageTests {

using namespace penvarro;
namespace fs = std::filesystem;

namespace {

// A loopback HTTP server that counts what reaches it. libsoup handles requests from the main loop,
// so the count moves only while a test is turning that loop.
class CountingServer {
public:
    CountingServer() {
        server_ = soup_server_new(nullptr, nullptr);
        // The null path makes this the handler for paths without one of their own, so a request to
        // any address of the server is counted. The handler holds `this`, which ties the object to
        // its address while the server runs.
        soup_server_add_handler(
            server_, nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
                ++static_cast<CountingServer*>(data)->requests;
                soup_server_message_set_status(msg, 404, nullptr);
            },
            this, nullptr);
        // Port 0 lets the system pick a free port, which is why the real number is read back from
        // the server's URI afterwards.
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        // The caller owns both the list and the URIs in it, so both are freed here.
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~CountingServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests = 0;

private:
    SoupServer* server_;
    int port_ = 0;
};

class PreviewPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }
    void SetUp() override {
        // Removing a file that is not there is no error, so this also works on a first run. A
        // record left by an earlier test would otherwise colour this one's page.
        fs::remove(platform::Defaults::suiteFile("group.com.penvarro"));
        fs::remove(platform::Defaults::standardFile());
        // A new widget has a floating reference; sinking it gives the fixture a reference of its
        // own, which TearDown gives up.
        view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    }
    void TearDown() override { g_object_unref(view_); }

    // Runs the program on a file holding `text` and shows its page.
    void show(const std::string& name, const std::string& text) {
        auto file = dir.write(name, text);
        auto run = test::runPreviewProgram({file.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        bool finished = false;
        // The unary plus turns the captureless lambda into the plain function pointer that
        // G_CALLBACK casts, so the flag has to travel as user data.
        gulong id = g_signal_connect(view_, "load-changed",
                                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                     }),
                                     &finished);
        webkit_web_view_load_html(view_, run.out.c_str(), nullptr);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return finished; }, std::chrono::seconds(30)));
        // The handler writes to a local of this call, and a later show() on the same view connects
        // its own.
        g_signal_handler_disconnect(view_, id);
        // A finished load does not mean the text is drawn yet, so this polls the mark the page
        // sets on its body. The mark is a string, so its JSON form carries quotes.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return js("return document.body.dataset.rendered") == "\"true\""; },
                                           std::chrono::seconds(30)));
    }

    // `body` is the body of a function, so it needs a `return` to give a value. Strings come back
    // quoted, as "\"Heading One\"", and numbers bare, as "1". A script error comes back as text
    // starting with "error: ", so a failed comparison shows its message.
    std::string js(const std::string& body) {
        struct Result {
            bool done = false;
            std::string text;
        } result;
        webkit_web_view_call_async_javascript_function(
            view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                auto* r = static_cast<Result*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res,
                                                                                        &error);
                if (error) {
                    r->text = std::string("error: ") + error->message;
                    g_error_free(error);
                } else {
                    // A value with no JSON form, such as undefined, gives null here and is
                    // reported by name.
                    char* json = jsc_value_to_json(value, 0);
                    r->text = json ? json : "undefined";
                    g_free(json);
                    g_object_unref(value);
                }
                // Set after success and error alike, or a failing script would hold the wait below
                // until its timeout.
                r->done = true;
            },
            &result);
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return result.done; }, std::chrono::seconds(30)));
        return result.text;
    }

    test::TempDir dir;
    WebKitWebView* view_ = nullptr;
};

} // namespace

TEST_F(PreviewPageTest, RendersMarkdownHeadingsAndHighlightedCode) {
    show("notes.md", "# Heading One\n\nSome *emphasis* and a [[wiki link]].\n\n## Second\n");
    EXPECT_EQ(js("return document.querySelector('h1').textContent"), "\"Heading One\"");
    EXPECT_EQ(js("return document.querySelectorAll('h2').length"), "1");
    EXPECT_EQ(js("return document.querySelector('em').textContent"), "\"emphasis\"");

    // The second show() replaces the first page in the same view, so these queries see the code
    // file.
    show("tool.py", "def greet(name):\n    return 'hi ' + name  # comment\n");
    EXPECT_EQ(js("return document.querySelector('code').textContent"),
              "\"def greet(name):\\n    return 'hi ' + name  # comment\\n\"");
    EXPECT_EQ(js("return document.querySelectorAll('.tok-keyword').length > 0"), "true");
    // Counting the spans would pass even without a style rule for them; comparing with the body's
    // colour shows that the highlighting is visible.
    EXPECT_EQ(js("const k = document.querySelector('.tok-keyword'); return getComputedStyle(k).color !== "
                 "getComputedStyle(document.body).color"),
              "true");
}

// Tries a raw script, an image error handler, a closing tag that could end a script element
// holding the text, and a javascript: link. Each would set a global of its own, so a failure tells
// which one ran.
TEST_F(PreviewPageTest, ScriptsInTheTextSetNoGlobal) {
    show("evil.md", "<script>window.pwnedScript = 1</script>\n\n<img src=x onerror=\"window.pwnedImage = 1\">\n\n"
                    "</script><script>window.pwnedClose = 1</script>\n\n[x](javascript:window.pwnedLink=1)\n");
    // An image's error event comes after the load, so it gets time to fire before the globals are
    // read.
    test::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(js("for (const a of document.querySelectorAll('a')) a.click();"
                 "return [typeof window.pwnedScript, typeof window.pwnedImage, typeof window.pwnedClose, "
                 "typeof window.pwnedLink]"),
              "[\"undefined\",\"undefined\",\"undefined\",\"undefined\"]");
    EXPECT_NE(js("return document.body.textContent").find("window.pwnedScript"), std::string::npos)
        << "raw HTML shows as text";
    show("evil.js", "</script><script>window.pwnedCode = 1</script>");
    EXPECT_EQ(js("return typeof window.pwnedCode"), "\"undefined\"");
}

TEST_F(PreviewPageTest, ADarkRecordGivesADarkBackground) {
    auto record = model::FilePreviewAppearance::defaults();
    record.colorScheme = model::FilePreviewAppearance::ColorScheme::dark;
    platform::Defaults suite(platform::Defaults::suiteFile("group.com.penvarro"));
    std::string encoded = record.encode();
    suite.set(model::FilePreviewAppearance::defaultsKey, platform::Defaults::Bytes(encoded.begin(), encoded.end()));
    // The program runs as another process and reads the file, so the record has to be on disk
    // before show().
    suite.flush();
    // Takes the numbers out of a colour such as rgb(30, 30, 30) and weighs them into a brightness
    // from 0 to 255: that grey gives 30, under the dark limit of 60, and white gives 255, over the
    // light limit of 200.
    const std::string
        luminance = "const c = getComputedStyle(document.body).backgroundColor.match(/\\d+/g).map(Number);"
                    "return Math.round(0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]);";
    show("dark.md", "# Dark\n");
    EXPECT_LT(std::stoi(js(luminance)), 60);
    show("dark.rs", "fn main() {}\n");
    EXPECT_LT(std::stoi(js(luminance)), 60);
    // With the record gone the program falls back to its own default, which the last page shows to
    // be light.
    fs::remove(platform::Defaults::suiteFile("group.com.penvarro"));
    record.colorScheme = model::FilePreviewAppearance::ColorScheme::light;
    show("light.md", "# Light\n");
    EXPECT_GT(std::stoi(js(luminance)), 200);
}

TEST_F(PreviewPageTest, ImagesAndLinksNeverReachTheNetwork) {
    CountingServer server;
    show("net.md", "![remote picture](" + server.url("/img.png") + ")\n\n[a link](" + server.url("/page") +
                       ")\n\n<img src=\"" + server.url("/raw.png") + "\">\n");
    EXPECT_EQ(js("return document.querySelector('.image-alt').textContent"), "\"remote picture\"");
    // The click happens inside the page, and the returned 1 merely gives the call a value.
    js("document.querySelector('a').click(); return 1");
    // The server shares this main loop, so a request could not be counted without turning it; the
    // pause also leaves time for a late one.
    test::runMainLoopFor(std::chrono::milliseconds(500));
    EXPECT_EQ(server.requests, 0);
}

} // namespace previewPageTests
