/*
 * Downloads one image over HTTP with libsoup, blocking the caller until it has a whole body or a
 * short failure text. The address is checked before a session exists, and each redirect target
 * passes through the same isWebURI check before it is requested. A Deadline thread shares the
 * GCancellable with the send and read calls, so one time limit covers the hops and the body
 * together. The body is gathered in memory and returned only if it ended within the size limit.
 */
#include "editor/EditorRemoteImage.h"

#include <libsoup/soup.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace penvarro::editor {

namespace {

// A null `uri`, as a failed parse gives, is refused. Once hosts are listed, plain http is refused
// too, and the host must equal an entry apart from ASCII case: a subdomain of an entry does not
// match.
bool isWebURI(GUri* uri, std::span<const std::string_view> onlyHosts) {
    const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
    if (!scheme) return false;
    if (onlyHosts.empty()) return g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
    const char* host = g_uri_get_host(uri);
    if (g_ascii_strcasecmp(scheme, "https") != 0 || !host) return false;
    for (auto allowed : onlyHosts) {
        // The copy supplies the terminating null that g_ascii_strcasecmp needs and a string_view
        // does not promise.
        if (g_ascii_strcasecmp(std::string(allowed).c_str(), host) == 0) return true;
    }
    return false;
}

// Cancels `cancellable` when `deadline` passes before done() is called: a server that answers
// a byte at a time must not hold the load for ever.
class Deadline {
public:
    Deadline(GCancellable* cancellable, std::chrono::seconds deadline)
        : thread_([this, cancellable, deadline] {
              std::unique_lock lock(mutex_);
              // The predicate absorbs spurious wakeups and also ends the wait at once if done_ was
              // set before the thread got here. wait_for returns false only when time ran out with
              // done_ still false.
              if (!changed_.wait_for(lock, deadline, [this] { return done_; })) g_cancellable_cancel(cancellable);
          }) {}
    // Ends the wait early and joins, so after destruction the thread can no longer touch the
    // cancellable or these members.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    // Must stay the last member: the thread starts during construction and uses the three members
    // above, which have to be initialized by then.
    std::thread thread_;
};

// Takes ownership of `error` and frees it, so the caller must not use its pointer again; the text
// is copied out first.
std::string takeMessage(GError* error) {
    std::string message = error ? error->message : "no answer";
    g_clear_error(&error);
    return message;
}

} // namespace

platform::Result<RemoteImage, std::string> fetchRemoteImage(const std::string& url, std::uint64_t limit,
                                                            std::chrono::seconds deadline,
                                                            std::span<const std::string_view> onlyHosts) {
    GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
    const bool web = isWebURI(uri, onlyHosts);
    if (uri) g_uri_unref(uri);
    if (!web)
        return platform::failure(
            std::string(onlyHosts.empty() ? "not an http or https address" : "not https to an allowed host"));

    // This timeout applies to single socket operations, so a slow but steady answer never reaches
    // it; the Deadline below bounds the total.
    SoupSession* session = soup_session_new_with_options("timeout", guint(deadline.count()), nullptr);
    SoupMessage* message = soup_message_new("GET", url.c_str());
    if (!message) {
        g_object_unref(session);
        return platform::failure(std::string("not a usable address"));
    }
    // Makes the session hand back 3xx answers instead of following them, so that the loop can
    // check each target.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    GCancellable* cancellable = g_cancellable_new();
    platform::Result<RemoteImage, std::string> result = platform::failure(std::string("no answer"));
    {
        // The inner scope makes `watch` join its thread before the cancellable is released below.
        const Deadline watch(cancellable, deadline);
        GError* error = nullptr;
        GInputStream* body = nullptr;
        // Redirects one at a time, each to http(s) only.
        for (int hop = 0;; ++hop) {
            body = soup_session_send(session, message, cancellable, &error);
            if (!body) break;
            const unsigned status = soup_message_get_status(message);
            // 304 names no new target, so it leaves the loop and is reported as an HTTP status.
            if (!SOUP_STATUS_IS_REDIRECTION(status) || status == SOUP_STATUS_NOT_MODIFIED) break;
            const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
            GUri* next = location ? g_uri_parse_relative(soup_message_get_uri(message), location,
                                                         GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr)
                                  : nullptr;
            g_input_stream_close(body, nullptr, nullptr);
            g_object_unref(body);
            body = nullptr;
            // Hops 0 to 4 may each follow a redirect, making six requests at most; a redirect
            // answering the sixth (hop 5) fails. A missing or unparsable Location leaves `next`
            // null and fails here as well.
            if (!isWebURI(next, onlyHosts) || hop >= 5) {
                if (next) g_uri_unref(next);
                result = platform::failure(std::string(hop >= 5            ? "too many redirects"
                                                       : onlyHosts.empty() ? "redirected off the web"
                                                                           : "redirected off the allowed hosts"));
                break;
            }
            // Released only now because `location` and the base address for `next` belong to the
            // old message.
            g_object_unref(message);
            message = soup_message_new_from_uri("GET", next);
            soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
            g_uri_unref(next);
        }
        if (!body) {
            // After a refused redirect both `body` and `error` are null, so the result set in the
            // loop stands.
            if (error) result = platform::failure(takeMessage(error));
        } else if (const unsigned status = soup_message_get_status(message); !SOUP_STATUS_IS_SUCCESSFUL(status)) {
            result = platform::failure("HTTP status " + std::to_string(status));
        } else {
            RemoteImage image;
            if (const char* type = soup_message_headers_get_content_type(soup_message_get_response_headers(message),
                                                                         nullptr))
                image.mimeType = type;
            char buffer[64 * 1024];
            bool failed = false;
            for (;;) {
                const gssize read = g_input_stream_read(body, buffer, sizeof buffer, cancellable, &error);
                if (read < 0) {
                    result = platform::failure(takeMessage(error));
                    failed = true;
                    break;
                }
                if (read == 0) break;
                image.data.append(buffer, std::size_t(read));
                // Checked after each append, so a body of exactly `limit` bytes passes and at most
                // one buffer is held beyond it. In the text, a limit of 20971520 shifted by 20
                // gives 20 MiB.
                if (image.data.size() > limit) {
                    result = platform::failure("larger than " + std::to_string(limit >> 20) + " MiB");
                    failed = true;
                    break;
                }
            }
            if (!failed) result = std::move(image);
        }
        if (body) {
            g_input_stream_close(body, nullptr, nullptr);
            g_object_unref(body);
        }
    }
    g_object_unref(cancellable);
    g_object_unref(message);
    g_object_unref(session);
    return result;
}

} // namespace penvarro::editor
