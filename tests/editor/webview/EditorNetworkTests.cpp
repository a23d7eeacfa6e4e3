// The editor's page and the sandboxed frames of a document reach no host.
#include "WebViewTestSupport.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

using namespace penvarro;
using namespace penvarro::test;

namespace {

// A TCP listener on 127.0.0.1 that counts the connections made to it, whether or not a request
// follows.
class ConnectionCounter {
public:
    // The callback keeps `this`, so the object has to stay at one address while the source is
    // attached.
    ConnectionCounter() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        // The port stays zero from the initialiser, so the kernel picks a free one at bind, and
        // getsockname reads it back for `origin()`. Two counters can therefore listen side by
        // side.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 64), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        source_ = g_unix_fd_add(
            fd_, G_IO_IN,
            [](int fd, GIOCondition, gpointer data) -> gboolean {
                int client;
                // One wakeup may stand for several queued connections: with three waiting, the
                // loop adds 3. The socket is non-blocking, so accept4 returns -1 once the queue is
                // empty instead of stalling the main loop.
                while ((client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
                    ++static_cast<ConnectionCounter*>(data)->connections;
                    ::close(client);
                }
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    // The source goes first, so that the main loop never polls a closed descriptor or calls back
    // into a destroyed counter.
    ~ConnectionCounter() {
        g_source_remove(source_);
        ::close(fd_);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Changes only while the default main loop runs, since the accept callback is dispatched from
    // there.
    int connections = 0;

private:
    int fd_ = -1;
    int port_ = 0;
    guint source_ = 0;
};

// A page script: an image, then a sandboxed frame that clicks a link into a new window, opens
// one and sends a form, all towards `origin`.
std::string attempts(const std::string& origin) {
    const std::string frame = "<a id=a target=_blank href='" + origin +
                              "/blank'>x</a>"
                              "<form id=f method=post target=_blank action='" +
                              origin +
                              "/form'></form>"
                              "<script>document.getElementById('a').click(); window.open('" +
                              origin +
                              "/open'); document.getElementById('f').submit(); parent.postMessage('done', '*')"
                              "</script>";
    // Each wait has a time limit, because a blocked load may fire no event: 2 s for the image,
    // then 5 s for the frame's message, after which the result is 'timeout'. Dumping the frame as
    // JSON makes it a quoted script literal, so its own single quotes need no escaping.
    return "const img = new Image(); img.src = '" + origin +
           "/img.png';"
           "await new Promise(r => { img.onload = r; img.onerror = r; setTimeout(r, 2000); });"
           "return await new Promise(r => {"
           "  window.addEventListener('message', e => r(String(e.data)), {once: true});"
           "  const f = document.createElement('iframe');"
           "  f.sandbox = 'allow-scripts allow-popups allow-forms';"
           "  f.src = 'penvarro-sandbox://frame/?html=' + encodeURIComponent(" +
           nlohmann::json(frame).dump() +
           ");"
           "  document.body.appendChild(f);"
           "  setTimeout(() => r('timeout'), 5000); });";
}

} // namespace

TEST(EditorWebViewNetwork, NeitherThePageNorItsSandboxedFramesConnectAnywhere) {
    ConnectionCounter guarded;
    auto view = makeReadyEditor();
    js(*view, attempts(guarded.origin()));

    // A plain web view with the same script does connect, which is what the count is worth.
    ConnectionCounter control;
    // The new view has a floating reference; sinking it gives the test ownership, which the unref
    // below ends.
    WebKitWebView* plain = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    webkit_web_view_load_html(plain, "<html><body></body></html>", "http://127.0.0.1/");
    bool done = false;
    // No timer is needed here: the counter closes each accepted connection without replying, so
    // the image fails and onerror settles the promise.
    const std::string script = "const img = new Image(); img.src = '" + control.origin() +
                               "/img.png'; await new Promise(r => { img.onload = r; img.onerror = r; }); return 1;";
    // The script must run in the loaded document, not in one the load is about to replace.
    ASSERT_TRUE(runMainLoopUntil([&] { return !webkit_web_view_is_loading(plain); }));
    webkit_web_view_call_async_javascript_function(
        plain, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer d) { *static_cast<bool*>(d) = true; }, &done);
    EXPECT_TRUE(runMainLoopUntil([&] { return control.connections > 0; }));
    // The completion callback writes to the local `done`, so the call is given time to finish
    // before the view is released.
    runMainLoopUntil([&] { return done; });
    g_object_unref(plain);
    // Checked last, so that connections still queued on the guarded listener are counted during
    // the main loop runs above.
    EXPECT_EQ(guarded.connections, 0);
}
