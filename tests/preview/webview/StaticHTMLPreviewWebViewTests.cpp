#include "preview/StaticHTMLContentRuleList.h"
#include "preview/StaticHTMLPreviewWebContext.h"
#include "preview/StaticHTMLResourceMessageHandler.h"
#include "preview/StaticHTMLResourceProvider.h"
#include "preview/StaticHTMLResourceSchemeHandler.h"
#include "platform/Async.h"
#include "TestSupport.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace penvarro;
using namespace penvarro::preview;
namespace fs = std::filesystem;

namespace {

// A server on 127.0.0.1 that counts every request (HTTP and WebSocket handshakes alike).
class CountingServer {
public:
    CountingServer() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(
            server_, nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
                ++static_cast<CountingServer*>(data)->requests;
                static const std::string body = "<html><body>reached</body></html>";
                soup_server_message_set_status(msg, 200, nullptr);
                soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, body.data(), body.size());
            },
            this, nullptr);
        GError* error = nullptr;
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        EXPECT_EQ(error, nullptr);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~CountingServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string origin(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }
    int requests = 0;

private:
    SoupServer* server_;
    int port_ = 0;
};

void writePNG(const fs::path& path, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// One preview web view as the HTML preview builds it: the previews' context and session, the
// resource scheme and reply handler over one provider, and (unless told otherwise) the rule list.
class PreviewView {
public:
    PreviewView(const fs::path& mainFile, bool withRuleList = true) {
        provider_ = std::make_shared<StaticHTMLResourceProvider>(
            StaticHTMLResourceMapper::forFile(platform::FileURL(mainFile)));
        messages_ = std::make_unique<StaticHTMLResourceMessageHandler>(provider_);
        manager_ = webkit_user_content_manager_new();
        if (withRuleList) {
            auto list = platform::runBlocking(StaticHTMLContentRuleList::sharedTask());
            webkit_user_content_manager_add_filter(manager_, list.get());
        }
        messages_->install(manager_);
        WebKitSettings* settings = StaticHTMLPreviewWebContext::newSettings();
        view_ = WEBKIT_WEB_VIEW(
            g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", StaticHTMLPreviewWebContext::shared(),
                                           "network-session", StaticHTMLPreviewWebContext::networkSession(), "settings",
                                           settings, "user-content-manager", manager_, nullptr)));
        g_object_unref(settings);
        StaticHTMLResourceSchemeHandler::attach(view_, std::make_shared<StaticHTMLResourceSchemeHandler>(provider_));
    }
    ~PreviewView() {
        StaticHTMLResourceSchemeHandler::detach(view_);
        messages_->uninstall(manager_);
        webkit_web_view_stop_loading(view_);
        g_object_unref(view_);
        g_object_unref(manager_);
    }

    bool load(const std::string& url) {
        finished_ = false;
        gulong id = g_signal_connect(view_, "load-changed",
                                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                     }),
                                     &finished_);
        webkit_web_view_load_uri(view_, url.c_str());
        bool ok = test::runMainLoopUntil([&] { return finished_; }, std::chrono::seconds(30));
        g_signal_handler_disconnect(view_, id);
        return ok;
    }

    // Runs an async function body in the page; its result as JSON, or "error: <message>".
    std::string run(const std::string& body) {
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
                    char* json = jsc_value_to_json(value, 0);
                    r->text = json ? json : "undefined";
                    g_free(json);
                    g_object_unref(value);
                }
                r->done = true;
            },
            &result);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return result.done; }, std::chrono::seconds(30))) << body;
        return result.text;
    }

private:
    std::shared_ptr<StaticHTMLResourceProvider> provider_;
    std::unique_ptr<StaticHTMLResourceMessageHandler> messages_;
    WebKitUserContentManager* manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool finished_ = false;
};

class StaticHTMLPreviewWebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }
    void SetUp() override {
        dir.write("site/index.html", "<!doctype html><html><body><img id='pic' src='images/pic.png'></body></html>");
        dir.write("site/data.txt", "sibling text \xc3\xa9");
        dir.write("site/.env", "TOKEN=1");
        dir.write("secret.txt", "outside");
        fs::create_directories(dir.path() / "site/images");
        writePNG(dir.path() / "site/images/pic.png", 7, 5);
    }
    fs::path site() const { return dir.path() / "site"; }
    test::TempDir dir;
};

const char* kPost = "return await window.webkit.messageHandlers.penvarroStaticHTMLResource.postMessage";

} // namespace

TEST_F(StaticHTMLPreviewWebViewTest, ThePageLoadsFromTheFolderAndFetchesSiblingsThroughTheReplyHandler) {
    PreviewView view(site() / "index.html");
    ASSERT_TRUE(view.load("penvarro-local://preview/index.html"));
    EXPECT_EQ(view.run("const i = document.getElementById('pic');"
                       "if (!i.complete) await new Promise(r => { i.onload = r; i.onerror = r; });"
                       "return [i.naturalWidth, i.naturalHeight];"),
              "[7,5]")
        << "the relative image comes through the scheme";
    auto reply = nlohmann::json::parse(view.run(std::string(kPost) + "({url: 'penvarro-local://preview/data.txt'})"));
    EXPECT_EQ(reply["status"], 200);
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["contentType"], "text/plain; charset=utf-8");
    EXPECT_EQ(reply["text"], "sibling text \xc3\xa9");
    auto png = nlohmann::json::parse(
        view.run(std::string(kPost) + "({url: 'penvarro-local://preview/images/pic.png'})"));
    EXPECT_TRUE(png.contains("base64"));
    // The page's own fetch of a sibling goes through the scheme too.
    EXPECT_EQ(view.run("return await (await fetch('data.txt')).text()"), "\"sibling text \xc3\xa9\"");
}

TEST_F(StaticHTMLPreviewWebViewTest, HostileRequestsGetErrorsAndNothingOutsideTheFolder) {
    PreviewView view(site() / "index.html");
    ASSERT_TRUE(view.load("penvarro-local://preview/index.html"));
    auto attempt = [&](const std::string& argument) {
        return view.run("try { " + std::string(kPost) + "(" + argument +
                        "); } catch (e) { return 'rejected: ' + e.message; }");
    };
    const std::string invalid = "\"rejected: Invalid local resource request\"";
    EXPECT_EQ(attempt("42"), invalid);
    EXPECT_EQ(attempt("[]"), invalid);
    EXPECT_EQ(attempt("{url: 5}"), invalid);
    EXPECT_EQ(attempt("(() => { let v = {url: 'penvarro-local://preview/data.txt'}; let d = v;"
                      "for (let i = 0; i < 5000; i++) { d.x = {}; d = d.x; } return v; })()"),
              invalid);
    EXPECT_EQ(attempt("{url: 'penvarro-local://preview/data.txt', pad: 'a'.repeat(8 << 20)}"), invalid);
    // Far deeper than the page itself can serialize: the page's call fails on its side, and
    // this process goes on answering.
    const std::string deepest = attempt("(() => { let v = {url: 'penvarro-local://preview/data.txt'}; let d = v;"
                                        "for (let i = 0; i < 200000; i++) { d.x = {}; d = d.x; } return v; })()");
    EXPECT_EQ(deepest.find("sibling text"), std::string::npos) << deepest;
    // Still answering after all that.
    EXPECT_NE(attempt("{url: 'penvarro-local://preview/data.txt'}").find("sibling text"), std::string::npos);
    EXPECT_EQ(attempt("{url: 'penvarro-local://preview/%2e%2e/secret.txt'}"), "\"rejected: The URL is not valid.\"");
    EXPECT_EQ(attempt("{url: 'penvarro-local://preview/.env'}"), "\"rejected: The URL is not valid.\"");
    EXPECT_EQ(attempt("{url: 'penvarro-local://preview/data.txt', method: 'post'}"),
              "\"rejected: The URL is not supported.\"");
    EXPECT_EQ(
        view.run("try { await (await fetch('../secret.txt')).text(); return 'read'; } catch (e) { return 'failed'; }"),
        "\"failed\"");
}

TEST_F(StaticHTMLPreviewWebViewTest, NoLoadReachesTheNetwork) {
    CountingServer server;
    dir.write("site/net.html", "<!doctype html><html><body>"
                               "<img id='remote' src='" +
                                   server.origin() +
                                   "/img.png'>"
                                   "<iframe id='frame' src='" +
                                   server.origin() +
                                   "/frame.html'></iframe>"
                                   "</body></html>");
    const std::string
        attempts = "const img = document.getElementById('remote');"
                   "if (!img.complete) await new Promise(r => { img.onload = r; img.onerror = r; });"
                   "let fetched; try { await fetch('" +
                   server.origin() +
                   "/fetch'); fetched = 'loaded'; } catch (e) { fetched = 'blocked'; }"
                   "const ws = await new Promise(r => { try { const s = new WebSocket('" +
                   server.origin("ws") +
                   "/ws');"
                   "  s.onopen = () => r('open'); s.onerror = () => r('error'); s.onclose = () => r('closed'); }"
                   "  catch (e) { r('threw'); } });"
                   "const f = document.createElement('iframe'); f.src = '" +
                   server.origin() +
                   "/nav.html';"
                   "document.body.appendChild(f); await new Promise(r => setTimeout(r, 300));"
                   "return [img.naturalWidth, fetched, ws];";
    {
        PreviewView view(site() / "net.html");
        ASSERT_TRUE(view.load("penvarro-local://preview/net.html"));
        EXPECT_EQ(view.run(attempts), "[0,\"blocked\",\"error\"]");
        test::runMainLoopFor(std::chrono::milliseconds(500));
        EXPECT_EQ(server.requests, 0) << "the rule list blocks images, fetches, sockets and frames";
    }
    // The same page without the list does reach the server, so the count above means something.
    PreviewView open(site() / "net.html", /*withRuleList=*/false);
    ASSERT_TRUE(open.load("penvarro-local://preview/net.html"));
    open.run(attempts);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return server.requests > 0; }));
}

TEST_F(StaticHTMLPreviewWebViewTest, TheEditorSchemesDoNotExistInThePreviewContext) {
    PreviewView view(site() / "index.html");
    ASSERT_TRUE(view.load("penvarro-local://preview/index.html"));
    for (const char* url : {"chunk-loader://editor/index.html", "image-loader://image?path=data.txt",
                            "penvarro-sandbox://frame?html=x"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(view.run(std::string("try { await fetch('") + url +
                           "'); return 'loaded'; } catch (e) { return 'failed'; }"),
                  "\"failed\"");
    }
}
