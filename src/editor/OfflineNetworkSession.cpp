#include "editor/OfflineNetworkSession.h"

#include "platform/Log.h"
#include "platform/MainThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <cstring>

namespace penvarro::editor {

namespace {

const platform::Logger& offlineNetworkSessionLog() {
    static const platform::Logger log{"com.penvarro.editor", "EditorView"};
    return log;
}

// A port on 127.0.0.1 bound by this process and never listened on: a connection to it is
// refused, and the port stays ours. 0 when none could be bound.
int reservedRefusingPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        offlineNetworkSessionLog().error("No local port for the offline proxy: {}", std::string(std::strerror(errno)));
        ::close(fd);
        return 0;
    }
    // The descriptor stays open for the life of the process (it is what holds the port).
    return ntohs(address.sin_port);
}

} // namespace

const std::string& OfflineNetworkSession::proxyURI() {
    // Without a port of our own, the discard port: nothing listens there on a desktop, and a
    // connection stays on this machine either way.
    static const std::string uri = [] {
        const int port = reservedRefusingPort();
        return "http://127.0.0.1:" + std::to_string(port > 0 ? port : 9);
    }();
    return uri;
}

void OfflineNetworkSession::apply(WebKitNetworkSession* session) {
    platform::assertMainThread("OfflineNetworkSession::apply");
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxyURI().c_str(), nullptr);
    webkit_network_session_set_proxy_settings(session, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
}

WebKitNetworkSession* OfflineNetworkSession::newEphemeral() {
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    apply(session);
    return session;
}

} // namespace penvarro::editor
