/*
 * Runs a small HTTP server inside the test process, driven by the main loop, so that loop has to
 * run for a request to be answered. Each request is recorded first and then takes one of four
 * ways: held open, answered with an endless drip, answered by path, or given the general answer.
 * Tests set the answer, make the client call url(), and read requests() afterwards. Dripping
 * answers own timers and message references that the destructor releases before the server.
 */
#pragma once

// A SoupServer on 127.0.0.1 that records what it receives and answers as told.

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace penvarro::test {

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string body;
    // Keys keep the spelling in which the header arrived and are compared with case; a header sent
    // twice keeps its last value.
    std::map<std::string, std::string> headers;
};

class LocalHTTPServer {
public:
    LocalHTTPServer() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &LocalHTTPServer::handle, this, nullptr);
        GError* error = nullptr;
        // Port 0 lets the system choose a free port, so tests running side by side do not collide.
        if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            std::string message = error ? error->message : "listen failed";
            g_clear_error(&error);
            throw std::runtime_error(message);
        }
        // The caller owns both the list and its URIs, so the port is read before they are freed
        // together.
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~LocalHTTPServer() {
        // The timers hold pointers into the drips and, through them, to this server, so they are
        // stopped before anything else goes.
        for (auto& drip : drips_) stopDrip(*drip);
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    // The handler was registered with this object's address, which a copy would not share.
    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // The answer to every request (until changed).
    void respond(int status, std::string body = {}, std::string contentType = "application/json") {
        // Answers set by respondAt stay in force; this changes only the general one.
        status_ = status;
        body_ = std::move(body);
        contentType_ = std::move(contentType);
        headers_.clear();
    }
    // The answer to requests for `path` alone (before the one of respond), with extra headers.
    void respondAt(const std::string& path, int status, std::string body = {},
                   std::map<std::string, std::string> headers = {}) {
        // A second call for the same path replaces the first answer. The content type is not part
        // of it and comes from the last respond().
        byPath_[path] = Answer{status, std::move(body), std::move(headers)};
    }
    // Requests get no answer at all from now on (the connection stays open until the server goes).
    void holdRequests() { hold_ = true; }
    // Requests get a 200 answer whose body never ends: one byte every `every` until the client
    // goes, so no wait for the next byte is ever long.
    void dripRequests(guint everyMilliseconds) { dripEvery_ = everyMilliseconds; }
    // The bytes sent so far by dripping answers.
    std::size_t drippedBytes() const { return dripped_; }

    // Refers to the live list: a later request may move its elements, so take references only once
    // the traffic is over.
    const std::vector<ReceivedRequest>& requests() const { return requests_; }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<LocalHTTPServer*>(data);
        ReceivedRequest request;
        request.method = soup_server_message_get_method(message);
        request.path = path;
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        if (GBytes* bytes = soup_message_body_flatten(body)) {
            gsize size = 0;
            const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            // The size is passed along, so zero bytes in a body survive; an empty body may have a
            // null data pointer, which assign must not receive.
            request.body.assign(raw ? raw : "", size);
            g_bytes_unref(bytes);
        }
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) request.headers[name] = value;
        // Recorded before any branch, so held and dripping requests are counted too.
        self->requests_.push_back(std::move(request));
        if (self->hold_) {
            // Without the pause libsoup would send a response as soon as the handler returns.
            soup_server_message_pause(message);
            return;
        }
        if (self->dripEvery_ > 0) {
            self->startDrip(message);
            return;
        }
        // An answer for the path replaces the general one as a whole; their headers are not
        // merged.
        Answer answer{self->status_, self->body_, self->headers_};
        if (auto found = self->byPath_.find(path); found != self->byPath_.end()) answer = found->second;
        for (const auto& [name, value] : answer.headers) {
            soup_message_headers_replace(soup_server_message_get_response_headers(message), name.c_str(),
                                         value.c_str());
        }
        soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
        // The body is copied because answer is a local that ends with this call.
        soup_server_message_set_response(message, self->contentType_.c_str(), SOUP_MEMORY_COPY, answer.body.data(),
                                         answer.body.size());
    }

    // Held through unique_ptr because the timer and the signal keep its address, which must not
    // change when the list grows.
    struct Drip {
        LocalHTTPServer* server = nullptr;
        SoupServerMessage* message = nullptr;
        guint source = 0;
        gulong finished = 0;
    };

    void startDrip(SoupServerMessage* message) {
        soup_server_message_set_status(message, 200, nullptr);
        // The length is never known, so the body goes out in chunks.
        soup_message_headers_set_encoding(soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
        auto drip = std::make_unique<Drip>();
        drip->server = this;
        // Our own reference keeps the message valid for the timer until stopDrip lets it go.
        drip->message = SOUP_SERVER_MESSAGE(g_object_ref(message));
        drip->finished = g_signal_connect_swapped(message, "finished", G_CALLBACK(+[](Drip* d) { stopDrip(*d); }),
                                                  drip.get());
        drip->source = g_timeout_add(
            dripEvery_,
            [](gpointer data) -> gboolean {
                auto* d = static_cast<Drip*>(data);
                // Adds one byte, then unpauses so that libsoup sends it.
                soup_message_body_append(soup_server_message_get_response_body(d->message), SOUP_MEMORY_COPY, " ", 1);
                soup_server_message_unpause(d->message);
                ++d->server->dripped_;
                return G_SOURCE_CONTINUE;
            },
            drip.get());
        soup_server_message_pause(message);
        drips_.push_back(std::move(drip));
    }

    // May run twice for one drip, from the "finished" signal and later from the destructor; the
    // cleared fields make the second call do nothing.
    static void stopDrip(Drip& drip) {
        if (drip.source) g_source_remove(drip.source);
        drip.source = 0;
        if (drip.message) {
            g_signal_handler_disconnect(drip.message, drip.finished);
            g_object_unref(drip.message);
        }
        drip.message = nullptr;
    }

    struct Answer {
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
    };

    SoupServer* server_ = nullptr;
    int port_ = 0;
    int status_ = 200;
    std::string body_;
    std::string contentType_ = "application/json";
    std::map<std::string, std::string> headers_;
    std::map<std::string, Answer> byPath_;
    bool hold_ = false;
    // 0 means no dripping; hold_ is tested first and wins when both are set.
    guint dripEvery_ = 0;
    std::size_t dripped_ = 0;
    std::vector<std::unique_ptr<Drip>> drips_;
    std::vector<ReceivedRequest> requests_;
};

} // namespace penvarro::test
