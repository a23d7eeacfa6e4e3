/*
 * Sends HTTP requests through libsoup from a coroutine and takes redirects itself, so that every
 * address is checked before it is contacted. For each hop send() creates a message, hands it to a
 * heap-allocated HTTPExchange and suspends. The exchange's callbacks send it, read the body if
 * wanted and close the stream; then the exchange resumes the coroutine and deletes itself. One
 * Deadline spans all hops, and sending and reading share its cancellable, so a single timer can
 * stop either.
 */
#include "app/HTTPClient.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/MainThread.h"

namespace penvarro::app {

namespace {

// Decides without a DNS lookup. An IPv4 literal in the 127 block parses and counts as loopback; a
// longer name that merely begins with those digits does not parse and is refused.
bool isLoopbackHost(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    GInetAddress* address = g_inet_address_new_from_string(host.c_str());
    if (!address) return false;
    const bool loopback = g_inet_address_get_is_loopback(address);
    g_object_unref(address);
    return loopback;
}

constexpr gsize kReadChunk = 16 * 1024;

// The answers that send the request on to their Location.
bool isFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request and its answer: the message, the answer's stream while its body is read, and
// where the outcome goes.
struct HTTPExchange {
    // Borrows the message without a reference, so send() has to hold it until it is resumed; the
    // cancellable gets its own reference, dropped in deliver().
    HTTPExchange(SoupMessage* message, std::size_t maximumBody, GCancellable* cancellable,
                 platform::Continuation<HTTPResponse> continuation)
        : message(message), maximumBody(maximumBody), cancellable(G_CANCELLABLE(g_object_ref(cancellable))),
          continuation(std::move(continuation)) {}

    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    std::size_t maximumBody = 0;
    GCancellable* cancellable = nullptr;
    HTTPResponse answer;
    platform::Continuation<HTTPResponse> continuation;

    // The close takes no cancellable, so a deadline that has already passed cannot cut it short.
    // Its own error is ignored, as the outcome is already in `answer`.
    void finish() {
        if (!stream) {
            deliver();
            return;
        }
        // An answer left unread closes its connection rather than reading on.
        g_input_stream_close_async(
            stream, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                g_input_stream_close_finish(G_INPUT_STREAM(source), result, nullptr);
                static_cast<HTTPExchange*>(data)->deliver();
            },
            this);
    }

    // Each path ends here once, and a callback must return right after it, since the object is
    // gone. The message is left alone: send() still reads its headers and then releases it.
    void deliver() {
        if (stream) g_object_unref(stream);
        g_object_unref(cancellable);
        continuation.resume(std::move(answer));
        delete this;
    }

    // Each callback asks for the next chunk, so at most one read is pending. GIO calls back from
    // the main loop, so a long body does not deepen the stack.
    void readMore() {
        g_input_stream_read_bytes_async(
            stream, kReadChunk, G_PRIORITY_DEFAULT, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* self = static_cast<HTTPExchange*>(data);
                GError* error = nullptr;
                GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
                // Null means failure or cancellation; the end of the stream comes as an empty
                // chunk instead. The partial body is dropped, but the status already stored stays
                // beside the error.
                if (!bytes) {
                    self->answer.error = error && error->message ? error->message : "reading the answer failed";
                    self->answer.body.clear();
                    g_clear_error(&error);
                    self->finish();
                    return;
                }
                gsize size = 0;
                const auto* part = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                if (size == 0) {
                    g_bytes_unref(bytes);
                    self->finish();
                    return;
                }
                // Checked before appending, so the body never exceeds the limit. With a limit of
                // 20000 and 16384 bytes held, 3616 more still pass; 3617 are an error.
                if (self->answer.body.size() + size > self->maximumBody) {
                    self->answer.error = HTTPClient::answerTooLargeError;
                    self->answer.body.clear();
                    g_bytes_unref(bytes);
                    self->finish();
                    return;
                }
                self->answer.body.append(part, size);
                g_bytes_unref(bytes);
                self->readMore();
            },
            this);
    }

    // Runs once the status and headers are in, with the body still unread in the stream. A failed
    // send has no stream to close, so it goes straight to deliver().
    static void sent(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<HTTPExchange*>(data);
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!stream) {
            self->answer.error = error && error->message ? error->message : "request failed";
            g_clear_error(&error);
            self->deliver();
            return;
        }
        self->stream = stream;
        const guint status = soup_message_get_status(self->message);
        self->answer.status = static_cast<int>(status);
        // A redirect's own body is never read: the caller looks at its next hop.
        const bool redirect = isFollowedRedirect(static_cast<int>(status)) &&
                              soup_message_headers_get_one(soup_message_get_response_headers(self->message),
                                                           "Location");
        if (redirect || self->maximumBody == 0) {
            self->finish();
            return;
        }
        self->readMore();
    }
};

// Cancels a request's exchanges when its time is up; the timer goes with it.
class Deadline {
public:
    // The cancellable exists even without a time limit, so it can be passed on unconditionally;
    // passed() then stays false. A negative duration counts as 0 instead of wrapping to a huge
    // unsigned wait.
    explicit Deadline(std::optional<std::chrono::milliseconds> after) : cancellable_(g_cancellable_new()) {
        if (!after) return;
        source_ = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(after->count(), 0)),
            [](gpointer data) {
                auto* self = static_cast<Deadline*>(data);
                // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep the
                // destructor from removing it again. passed_ is set ahead of the cancel, so
                // whatever that triggers already sees it.
                self->source_ = 0;
                self->passed_ = true;
                g_cancellable_cancel(self->cancellable_);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    ~Deadline() {
        if (source_) g_source_remove(source_);
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool passed() const { return passed_; }

private:
    GCancellable* cancellable_;
    guint source_ = 0;
    bool passed_ = false;
};

bool isSecureScheme(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const bool secure = scheme && g_ascii_strcasecmp(scheme, "https") == 0;
    g_uri_unref(uri);
    return secure;
}

} // namespace

// From https, a move to http on localhost is refused although that endpoint is permitted by
// itself; from http on localhost, both http on localhost and https pass.
bool isPermittedRedirect(const std::string& from, const std::string& to) {
    if (!isPermittedEndpoint(to)) return false;
    return !isSecureScheme(from) || isSecureScheme(to);
}

// An unparsable URL, an empty host or another scheme leaves the answer false. The scheme and host
// strings belong to the parsed URI, so they are used before it is released.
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

HTTPClient::HTTPClient(std::chrono::seconds timeout) : session_(new Session) {
    // The option list is variadic and these properties are guint, so the count is cast to be read
    // with the right width.
    session_->soup = soup_session_new_with_options("timeout", static_cast<guint>(timeout.count()), "idle-timeout", 30u,
                                                   "user-agent", "Penvarro", nullptr);
}

HTTPClient::~HTTPClient() {
    // A request still on its way keeps the session itself.
    g_object_unref(session_->soup);
    delete session_;
}

HTTPClient& HTTPClient::shared() {
    static HTTPClient* client = new HTTPClient(std::chrono::seconds(5));
    return *client;
}

platform::Task<HTTPResponse> HTTPClient::send(std::string method, std::string url, std::string body,
                                              std::string contentType, std::size_t maximumBody,
                                              std::optional<std::chrono::milliseconds> deadline) {
    platform::assertMainThread("HTTPClient::send");
    if (!isPermittedEndpoint(url)) co_return HTTPResponse{0, refusedAddressError, {}};
    const Deadline timer(deadline);
    SoupSession* soup = session_->soup;
    // Keeps the session alive across suspensions even if the client is destroyed meanwhile;
    // nothing below touches a member. The loop is left only by break, so the release after it
    // balances this.
    g_object_ref(soup);
    std::string address = std::move(url);
    HTTPResponse response;
    for (int hop = 0;; ++hop) {
        SoupMessage* message = soup_message_new(method.c_str(), address.c_str());
        if (!message) {
            response = HTTPResponse{0, "invalid address", {}};
            break;
        }
        // Each hop is looked at before it is taken.
        soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
        // A POST gets a body even when it is empty. g_bytes_new copies, so `body` stays usable for
        // a later hop that repeats it.
        if (!body.empty() || method == "POST") {
            GBytes* bytes = g_bytes_new(body.data(), body.size());
            soup_message_set_request_body_from_bytes(message, contentType.c_str(), bytes);
            g_bytes_unref(bytes);
        }
        auto start = [&](platform::Continuation<HTTPResponse> continuation) {
            auto* exchange = new HTTPExchange(message, maximumBody, timer.cancellable(), continuation);
            soup_session_send_async(soup, message, G_PRIORITY_DEFAULT, timer.cancellable(), &HTTPExchange::sent,
                                    exchange);
        };
        response = co_await platform::withContinuation<HTTPResponse>(start);
        // Tested before the answer is looked at: a cancelled exchange carries the library's own
        // error text, and an answer that finished just as time ran out is dropped too.
        if (timer.passed()) {
            g_object_unref(message);
            response = HTTPResponse{0, deadlinePassedError, {}};
            break;
        }
        std::optional<std::string> location;
        if (response.error.empty() && isFollowedRedirect(response.status)) {
            const char* header = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
            if (header) {
                // Resolved against the address just asked, so a relative "/next" becomes a full
                // address for the check below. A missing or unparsable Location leaves `location`
                // empty, and the 3xx answer is returned without an error.
                if (GUri* resolved = g_uri_parse_relative(soup_message_get_uri(message), header,
                                                          static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr)) {
                    char* text = g_uri_to_string(resolved);
                    location = text;
                    g_free(text);
                    g_uri_unref(resolved);
                }
            }
        }
        const int status = response.status;
        g_object_unref(message);
        if (!location) break;
        // hop counts from 0: hop 4 may still go on, as 5 is not above 5, but hop 5 may not. That
        // allows five redirects and six requests.
        if (hop + 1 > maximumRedirects) {
            response = HTTPResponse{0, tooManyRedirectsError, {}};
            break;
        }
        if (!isPermittedRedirect(address, *location)) {
            response = HTTPResponse{0, refusedRedirectError, {}};
            break;
        }
        // As browsers do: 303, and 301/302 after a POST, continue as GET without a body.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            // A POST answered with 307, or a PUT answered with 302, skips this and repeats its
            // method and body at the new address.
            method = "GET";
            body.clear();
        }
        address = std::move(*location);
    }
    g_object_unref(soup);
    co_return response;
}

} // namespace penvarro::app
