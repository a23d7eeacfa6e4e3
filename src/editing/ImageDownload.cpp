/*
 * Fetches the body of an http or https address into memory with libsoup, within limits on time,
 * size and redirects. fetch sends a request, goes round its loop again for each redirect, and then
 * reads the final body in chunks. Each asynchronous GIO call is wrapped in a continuation whose
 * callback packs the stream, the bytes or an error text into an Answer and resumes the coroutine.
 * One cancellable serves all requests and reads of a fetch, and Deadline cancels it when the time
 * is up.
 */
#include "editing/ImageDownload.h"

#include "platform/MainLoopSource.h"

#include <algorithm>
#include <cctype>

#include <libsoup/soup.h>

namespace penvarro::editing {

namespace {

// Gives an empty string when there is no colon, which isWebImageAddress then refuses.
std::string lowerScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    // The unsigned char parameter matters because std::tolower is undefined for negative values,
    // which a plain char can hold.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

ImageDownloadFailure failed(std::string message) {
    return {ImageDownloadFailure::Kind::failed, std::move(message)};
}

// Takes ownership of the error and frees it after copying the message, so the caller must not use
// its pointer again. The fallback serves for a null error or one without a message.
std::string errorText(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

// Owns one GObject reference.
template <class T>
struct Ref {
    T* object = nullptr;
    Ref() = default;
    // Takes over the reference it is given and adds none, so a borrowed object needs g_object_ref
    // first.
    explicit Ref(T* o) : object(o) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (object) g_object_unref(object);
    }
    void reset(T* o = nullptr) {
        if (object) g_object_unref(object);
        object = o;
    }
};

// What a GIO callback hands back: the result object, or the error it carried.
struct Answer {
    // Both pointers are owned but not released here: fetch puts the stream into a Ref and unrefs
    // the bytes itself on each path.
    GObject* value = nullptr;
    GBytes* bytes = nullptr;
    std::string error;
};

// Cancels the transfer when the whole download takes longer than its limit.
struct Deadline {
    guint source = 0;
    Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout) {
        // This reference belongs to the timer and is given back by the g_object_unref passed along
        // with the callback.
        g_object_ref(cancellable);
        // A limit of zero or less becomes one millisecond, which also keeps a negative count from
        // turning into a huge unsigned one.
        source = platform::addTimeout(
            "ImageDownload timeout", static_cast<guint>(std::max<std::int64_t>(1, timeout.count())),
            [](gpointer data) -> gboolean {
                g_cancellable_cancel(static_cast<GCancellable*>(data));
                return G_SOURCE_REMOVE;
            },
            cancellable, g_object_unref, G_PRIORITY_DEFAULT);
    }
    ~Deadline() {
        if (source) g_source_remove(source);
    }
};

class SoupImageDownloader : public ImageDownloader {
public:
    explicit SoupImageDownloader(ImageDownloadLimits limits) : limits_(limits) {
        session_ = soup_session_new();
        // Some servers answer nothing to a client without a name.
        soup_session_set_user_agent(session_, "Penvarro ");
    }
    ~SoupImageDownloader() override { g_object_unref(session_); }

    platform::Task<ImageDownloadOutcome> fetch(std::string url) override {
        if (!isWebImageAddress(url)) co_return platform::failure(failed("only http and https addresses are fetched"));
        // Created once, outside the loop, so the time limit covers the whole fetch and does not
        // start anew with each redirect.
        Ref<GCancellable> cancellable{g_cancellable_new()};
        Deadline deadline{cancellable.object, limits_.timeout};
        // The extra reference balances the unref in Ref, which would otherwise release the one
        // that session_ owns.
        Ref<SoupSession> session{SOUP_SESSION(g_object_ref(session_))};
        std::string current = url;
        for (int hop = 0;; ++hop) {
            Ref<SoupMessage> message{soup_message_new("GET", current.c_str())};
            if (!message.object) co_return platform::failure(failed("not a valid address"));
            // Redirects are followed here, so each new address is checked first.
            soup_message_add_flags(message.object, SOUP_MESSAGE_NO_REDIRECT);
            auto send = [&](platform::Continuation<Answer> cont) {
                // The C callback receives only a pointer, so a copy of the continuation goes on
                // the heap. The unique_ptr in the callback deletes it after resuming.
                auto* heldCont = new platform::Continuation<Answer>(cont);
                soup_session_send_async(
                    session.object, message.object, G_PRIORITY_DEFAULT, cancellable.object,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        std::unique_ptr<platform::Continuation<Answer>> c(
                            static_cast<platform::Continuation<Answer>*>(data));
                        GError* error = nullptr;
                        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
                        Answer answer;
                        if (stream) {
                            answer.value = G_OBJECT(stream);
                        } else {
                            answer.error = errorText(error, "the transfer failed");
                        }
                        c->resume(std::move(answer));
                    },
                    heldCont);
            };
            auto sent = co_await platform::withContinuation<Answer>(send);
            if (!sent.value) {
                // While a request is pending only the deadline cancels this object, so a cancelled
                // state means that time ran out.
                if (g_cancellable_is_cancelled(cancellable.object))
                    co_return platform::failure(failed("no answer within the time limit"));
                co_return platform::failure(failed(sent.error));
            }
            Ref<GInputStream> stream{G_INPUT_STREAM(sent.value)};
            const guint status = soup_message_get_status(message.object);
            SoupMessageHeaders* headers = soup_message_get_response_headers(message.object);
            if (SOUP_STATUS_IS_REDIRECTION(status)) {
                const char* location = soup_message_headers_get_one(headers, "Location");
                // With a maximum of 2, the redirects at hop 0 and hop 1 are followed and one at
                // hop 2 fails.
                if (!location || hop >= limits_.maximumRedirects)
                    co_return platform::failure(failed("too many redirects or a redirect without an address"));
                GError* error = nullptr;
                // Resolves against the address just requested, so a Location of "/b.png" keeps its
                // scheme and host.
                GUri* next = g_uri_parse_relative(soup_message_get_uri(message.object), location,
                                                  static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
                if (!next) co_return platform::failure(failed("redirect to an invalid address"));
                g_clear_error(&error);
                char* text = g_uri_to_string(next);
                g_uri_unref(next);
                current = text ? text : "";
                g_free(text);
                // A redirect may name another scheme, so the check made on the first address is
                // repeated before the next request.
                if (!isWebImageAddress(current))
                    co_return platform::failure(failed("redirect to an address that is not http or https refused"));
                continue;
            }
            if (status < 200 || status > 299)
                co_return platform::failure(
                    ImageDownloadFailure{ImageDownloadFailure::Kind::badStatus, "status " + std::to_string(status)});
            // The length is 0 when the server announces none. This test is only an early exit; the
            // count in the read loop enforces the limit in that case.
            const goffset announced = soup_message_headers_get_content_length(headers);
            if (announced > 0 && static_cast<std::uint64_t>(announced) > limits_.maximumBytes)
                co_return platform::failure(failed("larger than the download limit"));

            std::string body;
            // Comes after the limit test, so an announced length cannot reserve more than
            // maximumBytes.
            if (announced > 0) body.reserve(static_cast<std::size_t>(announced));
            for (;;) {
                auto readChunk = [&](platform::Continuation<Answer> cont) {
                    auto* heldCont = new platform::Continuation<Answer>(cont);
                    g_input_stream_read_bytes_async(
                        stream.object, 256 * 1024, G_PRIORITY_DEFAULT, cancellable.object,
                        [](GObject* source, GAsyncResult* result, gpointer data) {
                            std::unique_ptr<platform::Continuation<Answer>> c(
                                static_cast<platform::Continuation<Answer>*>(data));
                            GError* error = nullptr;
                            Answer answer;
                            answer.bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
                            if (!answer.bytes) answer.error = errorText(error, "the transfer failed");
                            c->resume(std::move(answer));
                        },
                        heldCont);
                };
                auto read = co_await platform::withContinuation<Answer>(readChunk);
                if (!read.bytes) {
                    if (g_cancellable_is_cancelled(cancellable.object))
                        co_return platform::failure(failed("no answer within the time limit"));
                    co_return platform::failure(failed(read.error));
                }
                gsize size = 0;
                const auto* data = static_cast<const char*>(g_bytes_get_data(read.bytes, &size));
                // A successful read of zero bytes marks the end of the stream.
                if (size == 0) {
                    g_bytes_unref(read.bytes);
                    break;
                }
                // Tested before appending, so the body never grows past the limit. With a limit of
                // 1000 and 900 bytes held, a chunk of 200 is refused, while one of 100 still fits.
                if (body.size() + size > limits_.maximumBytes) {
                    g_bytes_unref(read.bytes);
                    g_cancellable_cancel(cancellable.object);
                    co_return platform::failure(failed("larger than the download limit"));
                }
                body.append(data, size);
                g_bytes_unref(read.bytes);
            }
            // The body is complete by now, so the result of closing is ignored.
            g_input_stream_close(stream.object, nullptr, nullptr);
            co_return body;
        }
    }

private:
    ImageDownloadLimits limits_;
    SoupSession* session_ = nullptr;
};

} // namespace

bool isWebImageAddress(const std::string& url) {
    const std::string scheme = lowerScheme(url);
    return scheme == "http" || scheme == "https";
}

std::shared_ptr<ImageDownloader> makeImageDownloader(ImageDownloadLimits limits) {
    return std::make_shared<SoupImageDownloader>(limits);
}

std::shared_ptr<ImageDownloader> sharedImageDownloader() {
    // Built on the first call and then kept, so callers share one session.
    static const std::shared_ptr<ImageDownloader> downloader = makeImageDownloader();
    return downloader;
}

} // namespace penvarro::editing
