/*
 * Runs the HTML preview's parts in a real WebKit view and checks what a page can read from its
 * folder and whether it can reach the network. A PreviewView is built over a main file in the
 * test's temporary folder, loads a penvarro-local address, then runs script in the page and
 * returns the result as JSON text to compare. The page's requests arrive by the URI scheme or by
 * script messages, and both ends share one provider. The network tests count arrivals at a local
 * listener and repeat the visit with a plain session, since a count of zero proves nothing if the
 * pages never try. The listeners live on the main loop, so their counts move while a test turns
 * it.
 */
#include "preview/StaticHTMLContentRuleList.h"
#include "preview/StaticHTMLPreviewScripts.h"
#include "preview/StaticHTMLPreviewWebContext.h"
#include "preview/StaticHTMLResourceMessageHandler.h"
#include "preview/StaticHTMLResourceProvider.h"
#include "preview/StaticHTMLResourceSchemeHandler.h"
#include "platform/Async.h"
#include "platform/MainThread.h"
#include "TestSupport.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace staticHTMLPreviewWebViewTests {

using namespace penvarro;
using namespace penvarro::preview;
namespace fs = std::filesystem;

namespace {

// A server on 127.0.0.1 that counts every request (HTTP and WebSocket handshakes alike).
class CountingServer {
public:
    // Listens on a port chosen by the system, so that tests running side by side do not collide,
    // and reads the number back from the server's address.
    CountingServer() {
        server_ = soup_server_new(nullptr, nullptr);
        // A handler without a path takes every path, so images, frames, fetches and sockets all
        // end up in the same count.
        soup_server_add_handler(
            server_, nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
                ++static_cast<CountingServer*>(data)->requests;
                // SOUP_MEMORY_STATIC makes libsoup use these bytes in place, so they have to
                // outlive every response, which a static string does.
                static const std::string body = "<html><body>reached</body></html>";
                soup_server_message_set_status(msg, 200, nullptr);
                soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, body.data(), body.size());
            },
            this, nullptr);
        GError* error = nullptr;
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        EXPECT_EQ(error, nullptr);
        GSList* uris = soup_server_get_uris(server_);
        // Listening on IPv4 alone leaves one address in the list, so the first entry is the right
        // one.
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    // The handler holds a pointer to this object, so the server stops listening and drops its
    // connections before the object goes away.
    ~CountingServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    // The scheme is a parameter so that origin("ws") gives the WebSocket form of the same host and
    // port.
    std::string origin(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }
    int requests = 0;

private:
    SoupServer* server_;
    int port_ = 0;
};

// A TCP listener on 127.0.0.1 that counts the connections made to it, whether or not a request
// follows (a preconnect counts).
class ConnectionCounter {
public:
    ConnectionCounter() {
        // The socket has to be non-blocking: the callback accepts until nothing is left, and a
        // blocking accept would then hold up the main loop.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Zeroed, the address asks for port 0, which lets the kernel choose. getsockname then
        // overwrites it with the port really bound.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The kernel completes connections into this queue even while the main loop stands still,
        // and they are counted when it next turns.
        EXPECT_EQ(::listen(fd_, 64), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        source_ = g_unix_fd_add(
            fd_, G_IO_IN,
            [](int fd, GIOCondition, gpointer data) -> gboolean {
                int client;
                // One wake-up can stand for several waiting connections, so the queue is emptied
                // until accept4 returns -1. Each client is closed unanswered, since the connection
                // itself is what counts.
                while ((client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                    ++static_cast<ConnectionCounter*>(data)->connections;
                    ::close(client);
                }
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    // The watch goes before the descriptor is closed, so that the loop never polls a closed or
    // reused one or calls back into a destroyed object.
    ~ConnectionCounter() {
        g_source_remove(source_);
        ::close(fd_);
    }
    std::string origin(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(port_);
    }
    int connections = 0;

private:
    int fd_ = -1;
    int port_ = 0;
    guint source_ = 0;
};

// Paints one flat colour, as the tests look at the picture's size and bytes and not at its
// content. The folder has to exist already, because cairo does not create it.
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
    // `session`: the previews' own unless given (a test's control view with a plain session).
    PreviewView(const fs::path& mainFile, bool withRuleList = true, WebKitNetworkSession* session = nullptr) {
        // The message handler and the scheme handler share this provider, so a hook that a test
        // sets through provider() applies to both.
        provider_ = std::make_shared<StaticHTMLResourceProvider>(
            StaticHTMLResourceMapper::forFile(platform::FileURL(mainFile)));
        messages_ = std::make_unique<StaticHTMLResourceMessageHandler>(provider_);
        manager_ = webkit_user_content_manager_new();
        if (withRuleList) {
            // The filter list comes from an asynchronous task, and the constructor waits for it so
            // that the rules are in place before the first load.
            auto list = platform::runBlocking(StaticHTMLContentRuleList::sharedTask());
            webkit_user_content_manager_add_filter(manager_, list.get());
        }
        messages_->install(manager_);
        WebKitSettings* settings = StaticHTMLPreviewWebContext::newSettings();
        // The context, the session and the content manager can be given to a web view at
        // construction alone, hence g_object_new with properties. The new widget's reference is
        // floating and no container takes it, so g_object_ref_sink makes it this object's own.
        view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", StaticHTMLPreviewWebContext::shared(), "network-session",
                         session ? session : StaticHTMLPreviewWebContext::networkSession(), "settings", settings,
                         "user-content-manager", manager_, nullptr)));
        // The view keeps its own reference to the settings.
        g_object_unref(settings);
        // The scheme handler is attached before any load, since the main page itself comes through
        // it.
        StaticHTMLResourceSchemeHandler::attach(view_, std::make_shared<StaticHTMLResourceSchemeHandler>(provider_));
    }
    // Undoes the constructor while both objects are still alive: the handlers are unhooked and
    // loading is stopped before the references are dropped. The provider and the message handler
    // go last, as members.
    ~PreviewView() {
        StaticHTMLResourceSchemeHandler::detach(view_);
        messages_->uninstall(manager_);
        webkit_web_view_stop_loading(view_);
        g_object_unref(view_);
        g_object_unref(manager_);
    }

    bool load(const std::string& url) {
        // Without this reset a second load on the same view would see the first one's flag and
        // return at once.
        finished_ = false;
        gulong id = g_signal_connect(view_, "load-changed",
                                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                                         // WebKit reports a load as finished after a failure as
                                         // well, so true from load() means that loading ended, not
                                         // that the page arrived.
                                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                     }),
                                     &finished_);
        webkit_web_view_load_uri(view_, url.c_str());
        bool ok = test::runMainLoopUntil([&] { return finished_; }, std::chrono::seconds(30));
        // The handler is connected anew for each load, so it is removed here instead of piling up.
        g_signal_handler_disconnect(view_, id);
        return ok;
    }

    // Runs an async function body in the page; its result as JSON, or "error: <message>".
    std::string run(const std::string& body) {
        // Sits on this function's stack and is filled in by the callback while the loop below
        // turns.
        struct Result {
            bool done = false;
            std::string text;
        } result;
        // The length -1 means that the script ends at its NUL. The text becomes the body of an
        // async function, so scripts may use await and must return what the test wants to see.
        webkit_web_view_call_async_javascript_function(
            view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                auto* r = static_cast<Result*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res,
                                                                                        &error);
                // An exception or a rejected promise in the page arrives as this GError, with no
                // value to release.
                if (error) {
                    r->text = std::string("error: ") + error->message;
                    g_error_free(error);
                } else {
                    char* json = jsc_value_to_json(value, 0);
                    // A result with no JSON form, such as undefined, gives null here. A string
                    // keeps its quotes as JSON, so a script returning 'failed' is compared with
                    // "\"failed\"".
                    r->text = json ? json : "undefined";
                    g_free(json);
                    g_object_unref(value);
                }
                r->done = true;
            },
            &result);
        // The script is added to the failure message, so that a timeout shows which one never
        // answered.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return result.done; }, std::chrono::seconds(30))) << body;
        return result.text;
    }

    const std::shared_ptr<StaticHTMLResourceProvider>& provider() const { return provider_; }

private:
    std::shared_ptr<StaticHTMLResourceProvider> provider_;
    std::unique_ptr<StaticHTMLResourceMessageHandler> messages_;
    WebKitUserContentManager* manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool finished_ = false;
};

class StaticHTMLPreviewWebViewTest : public ::testing::Test {
protected:
    // GTK is initialised once for the whole suite, before the first view is made.
    static void SetUpTestSuite() { gtk_init(); }
    // Lays out a fresh folder for each test. The site folder is what the preview may serve;
    // secret.txt lies beside it, and .env lies inside it under a hidden name, so that refusals can
    // be told apart from missing files.
    void SetUp() override {
        dir.write("site/index.html", "<!doctype html><html><body><img id='pic' src='images/pic.png'></body></html>");
        dir.write("site/data.txt", "sibling text \xc3\xa9");
        dir.write("site/.env", "TOKEN=1");
        dir.write("secret.txt", "outside");
        fs::create_directories(dir.path() / "site/images");
        // Unequal sides show that the right picture was decoded: a failed image reports 0 by 0,
        // and swapped sides would give 5 by 7.
        writePNG(dir.path() / "site/images/pic.png", 7, 5);
    }
    fs::path site() const { return dir.path() / "site"; }
    test::TempDir dir;
};

// The start of a script to which a test appends the argument in parentheses. The handler answers
// messages, so postMessage returns a promise, and the await makes its value the script's result.
const char* kPost = "return await window.webkit.messageHandlers.penvarroStaticHTMLResource.postMessage";

} // namespace

TEST_F(StaticHTMLPreviewWebViewTest, ThePageLoadsFromTheFolderAndFetchesSiblingsThroughTheReplyHandler) {
    PreviewView view(site() / "index.html");
    ASSERT_TRUE(view.load("penvarro-local://preview/index.html"));
    // The image may have loaded before this script runs, and then onload would never fire, so
    // complete is asked first. An error ends the wait too, giving [0,0] instead of a timeout.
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
    // A picture is not text, so its bytes come back in base64 under another key.
    EXPECT_TRUE(png.contains("base64"));
    // The page's own fetch of a sibling goes through the scheme too.
    EXPECT_EQ(view.run("return await (await fetch('data.txt')).text()"), "\"sibling text \xc3\xa9\"");
}

TEST_F(StaticHTMLPreviewWebViewTest, HostileRequestsGetErrorsAndNothingOutsideTheFolder) {
    PreviewView view(site() / "index.html");
    ASSERT_TRUE(view.load("penvarro-local://preview/index.html"));
    // The await inside the try block is what brings a rejection to the catch. It then returns as
    // an ordinary string that starts with "rejected: ", quoted as JSON.
    auto attempt = [&](const std::string& argument) {
        return view.run("try { " + std::string(kPost) + "(" + argument +
                        "); } catch (e) { return 'rejected: ' + e.message; }");
    };
    const std::string invalid = "\"rejected: Invalid local resource request\"";
    EXPECT_EQ(attempt("42"), invalid);
    EXPECT_EQ(attempt("[]"), invalid);
    EXPECT_EQ(attempt("{url: 5}"), invalid);
    EXPECT_EQ(attempt("{url: 'penvarro-local://preview/data.txt?' + '\\u0001'.repeat(8 << 20)}"), invalid);
    EXPECT_EQ(attempt("'\\u0001'.repeat(8 << 20)"), invalid);
    // Nothing but "url" and "method" is read, however large or deep the rest.
    EXPECT_NE(attempt("(() => { let v = {url: 'penvarro-local://preview/data.txt'}; let d = v;"
                      "for (let i = 0; i < 5000; i++) { d.x = {}; d = d.x; } return v; })()")
                  .find("sibling text"),
              std::string::npos);
    // The same number of characters that is refused inside the address does no harm in a property
    // that is not read.
    EXPECT_NE(attempt("{url: 'penvarro-local://preview/data.txt', pad: 'a'.repeat(8 << 20)}").find("sibling text"),
              std::string::npos);
    // Far deeper than the page itself could serialize: nothing but its url is read, so it is
    // answered like any other.
    const std::string deepest = attempt("(() => { let v = {url: 'penvarro-local://preview/data.txt'}; let d = v;"
                                        "for (let i = 0; i < 200000; i++) { d.x = {}; d = d.x; } return v; })()");
    EXPECT_NE(deepest.find("sibling text"), std::string::npos) << deepest;
    // Still answering after all that.
    EXPECT_NE(attempt("{url: 'penvarro-local://preview/data.txt'}").find("sibling text"), std::string::npos);
    // %2e%2e is a percent-encoded "..", so once decoded this path would lead to secret.txt beside
    // the site folder.
    EXPECT_EQ(attempt("{url: 'penvarro-local://preview/%2e%2e/secret.txt'}"), "\"rejected: The URL is not valid.\"");
    // The file does exist in the folder, so the refusal is due to its name and not to its absence.
    EXPECT_EQ(attempt("{url: 'penvarro-local://preview/.env'}"), "\"rejected: The URL is not valid.\"");
    // The address is one that was just answered, so the method alone brings this refusal, and its
    // message is a different one.
    EXPECT_EQ(attempt("{url: 'penvarro-local://preview/data.txt', method: 'post'}"),
              "\"rejected: The URL is not supported.\"");
    // The URL parser drops a ".." at the root, so this asks for preview/secret.txt, which the site
    // folder does not have. The text is awaited inside the try block as well, so a failure while
    // reading the body also counts.
    EXPECT_EQ(
        view.run("try { await (await fetch('../secret.txt')).text(); return 'read'; } catch (e) { return 'failed'; }"),
        "\"failed\"");
}

TEST_F(StaticHTMLPreviewWebViewTest, NoLoadReachesTheNetwork) {
    CountingServer server;
    // The picture and the frame are requested as the page loads, before any script of the test has
    // run.
    dir.write("site/net.html", "<!doctype html><html><body>"
                               "<img id='remote' src='" +
                                   server.origin() +
                                   "/img.png'>"
                                   "<iframe id='frame' src='" +
                                   server.origin() +
                                   "/frame.html'></iframe>"
                                   "</body></html>");
    // Tries an image, a fetch, a socket and an added frame, and returns the image's width with the
    // outcome of the fetch and the socket. The frame has no outcome to wait for, so it gets 300
    // ms. In the socket's promise the first event to settle it wins.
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
        // A width of 0 means that no picture was decoded. A failed socket fires its error event
        // before its close event, so "error" is what comes back.
        EXPECT_EQ(view.run(attempts), "[0,\"blocked\",\"error\"]");
        // The server answers on this same main loop, so it is turned a little longer for a late
        // request to be counted.
        test::runMainLoopFor(std::chrono::milliseconds(500));
        EXPECT_EQ(server.requests, 0) << "the rule list blocks images, fetches, sockets and frames";
    }
    // The same page without the list (and without the previews' offline session) does reach the
    // server, so the count above means something.
    WebKitNetworkSession* plain = webkit_network_session_new_ephemeral();
    PreviewView open(site() / "net.html", /*withRuleList=*/false, plain);
    // The view holds its own reference to the session, so this one is no longer needed.
    g_object_unref(plain);
    ASSERT_TRUE(open.load("penvarro-local://preview/net.html"));
    // The result is not looked at: the server answers every path with HTML, so the image's width
    // would be 0 here too. The count is what tells the two views apart.
    open.run(attempts);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return server.requests > 0; }));
}

TEST_F(StaticHTMLPreviewWebViewTest, TheEditorSchemesDoNotExistInThePreviewContext) {
    PreviewView view(site() / "index.html");
    ASSERT_TRUE(view.load("penvarro-local://preview/index.html"));
    for (const char* url : {"chunk-loader://editor/index.html", "image-loader://image?path=data.txt",
                            "penvarro-sandbox://frame?html=x"}) {
        SCOPED_TRACE(url);
        // fetch resolves for any response, even one with an error status, so "failed" means that
        // no response came at all.
        EXPECT_EQ(view.run(std::string("try { await fetch('") + url +
                           "'); return 'loaded'; } catch (e) { return 'failed'; }"),
                  "\"failed\"");
    }
}

TEST_F(StaticHTMLPreviewWebViewTest, NoConnectionLeavesForLinksWindowsRefreshesOrForms) {
    // The ways a page script takes the view somewhere else; each page acts as it loads.
    auto pages = [&](const ConnectionCounter& target) {
        const std::string o = target.origin();
        const std::string named = target.origin("localhost");
        // Each entry is a file name and a body that acts by itself: clicked links to an address
        // and to a host name, a new window, a refresh after 0 seconds and a submitted form.
        return std::vector<std::pair<std::string, std::string>>{
            {"blank.html", "<a id='a' target='_blank' href='" + o +
                               "/blank'>x</a>"
                               "<script>document.getElementById('a').click()</script>"},
            {"named.html", "<a id='a' target='_blank' href='" + named +
                               "/named'>x</a>"
                               "<script>document.getElementById('a').click()</script>"},
            {"open.html", "<script>window.open('" + o + "/open')</script>"},
            {"refresh.html", "<meta http-equiv='refresh' content='0;url=" + o + "/refresh'>"},
            {"form.html", "<form id='f' method='post' action='" + o +
                              "/form'><input name='x' value='1'></form>"
                              "<script>document.getElementById('f').submit()</script>"},
        };
    };
    // Writes the pages into the folder of the given view, then loads them one after another in
    // that same view. The listener's port goes into the pages, so each run builds its own set.
    auto visit = [&](PreviewView& view, const ConnectionCounter& target, const std::string& folder) {
        for (const auto& [name, body] : pages(target)) {
            dir.write(folder + "/" + name, "<!doctype html><html><head></head><body>" + body + "</body></html>");
        }
        for (const auto& [name, body] : pages(target)) {
            SCOPED_TRACE(name);
            // The result is left aside, since the page may try to move elsewhere while it loads.
            view.load("penvarro-local://preview/" + name);
            // The page's own action has been started once a script of the page runs again.
            view.run("await new Promise(r => setTimeout(r, 100)); return 1;");
        }
    };

    // The preview as built, without even the rule list: the session alone keeps it local.
    ConnectionCounter guarded;
    // This file is there to tell the view which folder to serve. It is not loaded itself.
    dir.write("guarded/index.html", "<!doctype html><p>x</p>");
    {
        PreviewView view(dir.path() / "guarded/index.html", /*withRuleList=*/false);
        visit(view, guarded, "guarded");
    }
    // The same pages with a plain session connect, which is what the count above is worth.
    ConnectionCounter control;
    dir.write("control/index.html", "<!doctype html><p>x</p>");
    WebKitNetworkSession* plain = webkit_network_session_new_ephemeral();
    {
        PreviewView view(dir.path() / "control/index.html", /*withRuleList=*/false, plain);
        visit(view, control, "control");
        // The wait is inside the block because the view has to stay alive for its connections to
        // arrive.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return control.connections > 0; }));
    }
    g_object_unref(plain);
    // Checked last on purpose: the first listener was still being watched while the loop turned
    // for the second visit, so a late connection would have been counted as well.
    EXPECT_EQ(guarded.connections, 0);
}

TEST_F(StaticHTMLPreviewWebViewTest, TheReplyHandlerReadsOffTheMainThreadAndRefusesLargeFiles) {
    dir.write("site/big.bin", "");
    // One byte over the limit is the smallest size that has to be refused. Resizing an empty file
    // gets there without writing all that content.
    fs::resize_file(site() / "big.bin", StaticHTMLResourceMessageHandler::maximumResourceBytes + 1);
    PreviewView view(site() / "index.html");
    ASSERT_TRUE(view.load("penvarro-local://preview/index.html"));
    // The hook may run on another thread, so the counters are atomic.
    std::atomic<int> onMain{0}, offMain{0};
    // Set once the page has loaded, so that the page's own file and picture are not among the
    // counted reads. The conditional picks one of the two counters, and that one is incremented.
    view.provider()->afterCheckForTesting = [&](const platform::FileURL&) {
        (platform::isMainThread() ? onMain : offMain)++;
    };
    auto reply = nlohmann::json::parse(view.run(std::string(kPost) + "({url: 'penvarro-local://preview/data.txt'})"));
    EXPECT_EQ(reply["text"], "sibling text \xc3\xa9");
    EXPECT_EQ(onMain.load(), 0);
    // One request makes one check, so a file checked twice would show here too.
    EXPECT_EQ(offMain.load(), 1);
    EXPECT_EQ(view.run("try { " + std::string(kPost) +
                       "({url: 'penvarro-local://preview/big.bin'}); return 'read'; } catch (e) { return e.message; }"),
              "\"Local resource too large\"");
    // The hook refers to the two counters, and they are destroyed before the view, which was
    // declared earlier. Clearing it keeps the provider from holding references to them.
    view.provider()->afterCheckForTesting = nullptr;
}

// The page's fetch of a sibling, through the fetch replacement and the reply handler, gets the
// file's bytes exactly: control characters, NUL and bytes that are not UTF-8 alike.
TEST_F(StaticHTMLPreviewWebViewTest, ThePagesFetchGetsTheFilesBytesExactly) {
    std::string controls;
    // Makes 1,048,576 bytes that run through 1 to 31 and start over: i = 30 gives 31 and i = 31
    // gives 1. That covers tab, line feed and carriage return, but not NUL.
    for (int i = 0; i < (1 << 20); ++i) controls += static_cast<char>(1 + i % 31);
    dir.write("site/controls.txt", controls);
    std::string mixed;
    // 7 and 256 share no factor, so each run of 256 bytes holds every value once: 0, 7, 14 up to
    // 252, then 3. The 4096 bytes repeat that 16 times, with NUL and sequences that are not valid
    // UTF-8 among them.
    for (int i = 0; i < 4096; ++i) mixed += static_cast<char>(i * 7 % 256);
    dir.write("site/mixed.txt", mixed);
    PreviewView view(site() / "index.html");
    ASSERT_TRUE(view.load("penvarro-local://preview/index.html"));
    // The line break keeps the return apart from the script's last line, and the answer 1 shows
    // that the script ran through without throwing.
    ASSERT_EQ(view.run(StaticHTMLPreviewScripts::fetchReplacement() + "\nreturn 1;"), "1");
    // The bytes' length and a sum that notices a byte out of place.
    auto sum = [](const std::string& bytes) {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The order of bytes counts: 1, 2 gives 1 * 31 + 2 = 33, while 2, 1 gives 63. The cast
            // keeps bytes from 128 up positive, as the page's Uint8Array has them.
            total = (total * 31 + static_cast<unsigned char>(bytes[i])) % 1000000007ull;
        }
        return std::to_string(bytes.size()) + ":" + std::to_string(total);
    };
    // Repeats the calculation of sum in the page, so that the bytes need not be carried back
    // through JSON. The total stays below 1000000007 and so its product with 31 is far below 2^53,
    // where JavaScript numbers are still exact.
    const std::string read = "const r = await fetch(NAME); const b = new Uint8Array(await r.arrayBuffer());"
                             "let t = 0; for (const x of b) t = (t * 31 + x) % 1000000007;"
                             "return [r.headers.get('Content-Type'), b.length + ':' + t];";
    auto fetched = [&](const std::string& name) {
        std::string script = read;
        // Replaces the first NAME, the one inside fetch, by the quoted file name.
        script.replace(script.find("NAME"), 4, "'" + name + "'");
        return nlohmann::json::parse(view.run(script));
    };
    // Two strings in braces make a JSON array, which is the shape the script returns.
    EXPECT_EQ(fetched("controls.txt"), (nlohmann::json{"text/plain; charset=utf-8", sum(controls)}));
    // The type remains UTF-8 text although the bytes are not valid as such, so a decoding step on
    // the way would alter the sum.
    EXPECT_EQ(fetched("mixed.txt"), (nlohmann::json{"text/plain; charset=utf-8", sum(mixed)}));
    // The expected sum is taken from the file on disk, since its bytes are whatever cairo wrote.
    EXPECT_EQ(fetched("images/pic.png"), (nlohmann::json{"image/png", sum(test::readFile(site() / "images/pic.png"))}));
    // A HEAD request gets the status and type of the file, with a body of 0 bytes.
    EXPECT_EQ(view.run("const r = await fetch('controls.txt', {method: 'HEAD'});"
                       "return [r.status, r.headers.get('Content-Type'), (await r.arrayBuffer()).byteLength];"),
              "[200,\"text/plain; charset=utf-8\",0]");
}

} // namespace staticHTMLPreviewWebViewTests
