#include "app/HTTPClient.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>

#include "platform/MainThread.h"

namespace penvarro::app {

namespace {

bool isLoopbackHost(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) return false;
    const bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

} // namespace

bool isPermittedEndpoint(const std::string& url) {
    if (url.empty()) return false;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    bool permitted = false;
    if (scheme && host && *host) {
        if (g_ascii_strcasecmp(scheme, "https") == 0) {
            permitted = true;
        } else if (g_ascii_strcasecmp(scheme, "http") == 0) {
            permitted = isLoopbackHost(host);
        }
    }
    // A user part in the address would be sent as a login to whatever host follows it.
    if (g_uri_get_userinfo(uri)) permitted = false;
    g_uri_unref(uri);
    return permitted;
}

struct HTTPClient::Session {
    SoupSession* soup = nullptr;
};

HTTPClient::HTTPClient() : session_(new Session) {
    session_->soup = soup_session_new_with_options("timeout", 5u, "idle-timeout", 30u, "user-agent", "Penvarro",
                                                   nullptr);
}

HTTPClient& HTTPClient::shared() {
    static HTTPClient* client = new HTTPClient();
    return *client;
}

platform::Task<HTTPResponse> HTTPClient::send(std::string method, std::string url, std::string body,
                                              std::string contentType, std::size_t maximumBody) {
    platform::assertMainThread("HTTPClient::send");
    if (!isPermittedEndpoint(url)) co_return HTTPResponse{0, "refused address", {}};
    SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
    if (!message) co_return HTTPResponse{0, "invalid address", {}};
    if (!body.empty() || method == "POST") {
        GBytes* bytes = g_bytes_new(body.data(), body.size());
        soup_message_set_request_body_from_bytes(message, contentType.c_str(), bytes);
        g_bytes_unref(bytes);
    }
    struct Call {
        SoupMessage* message;
        std::size_t maximumBody;
        platform::Continuation<HTTPResponse> continuation;
    };
    SoupSession* soup = session_->soup;
    HTTPResponse response = co_await platform::withContinuation<HTTPResponse>([&](auto continuation) {
        auto* call = new Call{message, maximumBody, continuation};
        soup_session_send_and_read_async(
            soup, message, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* call = static_cast<Call*>(data);
                GError* error = nullptr;
                GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
                HTTPResponse answer;
                if (error) {
                    answer.error = error->message ? error->message : "request failed";
                    g_error_free(error);
                } else {
                    answer.status = static_cast<int>(soup_message_get_status(call->message));
                }
                if (bytes) {
                    gsize size = 0;
                    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    answer.body.assign(data, std::min<std::size_t>(size, call->maximumBody));
                    g_bytes_unref(bytes);
                }
                call->continuation.resume(std::move(answer));
                delete call;
            },
            call);
    });
    g_object_unref(message);
    co_return response;
}

} // namespace penvarro::app
