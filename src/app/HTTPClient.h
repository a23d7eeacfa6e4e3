#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Async.h"

namespace penvarro::app {

// What came back from one request: an error text when it never got an answer, else the
// status and (when asked for) the body.
struct HTTPResponse {
    int status = 0;
    std::string error;
    std::string body;

    bool isSuccess() const { return error.empty() && status >= 200 && status <= 299; }
};

// Whether the program may send to `url`: https, or http to this machine only (loopback
// traffic never leaves it). Anything else is refused before a connection is made.
bool isPermittedEndpoint(const std::string& url);

// Whether a redirect from `from` may be followed to `to`: an endpoint isPermittedEndpoint allows,
// and never from https to cleartext (the loopback exception is for a request that began there).
bool isPermittedRedirect(const std::string& from, const std::string& to);

// An HTTP session (libsoup 3, the system's proxy settings): no cookies, no cache. Redirects
// are followed one checked hop at a time, so no answer can lead a request to an address
// isPermittedEndpoint refuses. Main thread.
class HTTPClient {
public:
    // The error texts of the program's own refusals.
    static constexpr const char* refusedAddressError = "refused address";
    static constexpr const char* refusedRedirectError = "redirected to a refused address";
    static constexpr const char* tooManyRedirectsError = "too many redirects";
    static constexpr const char* answerTooLargeError = "the answer is larger than allowed";
    static constexpr const char* deadlinePassedError = "no complete answer in time";
    static constexpr int maximumRedirects = 5;

    // A session whose requests give up after `timeout` without an answer.
    explicit HTTPClient(std::chrono::seconds timeout);
    ~HTTPClient();
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;

    // The program's session for diagnostics: five-second timeout.
    static HTTPClient& shared();

    // Sends one request; an address that isPermittedEndpoint refuses answers an error without
    // any traffic. The body of the answer is read only when `maximumBody` is above 0, and an
    // answer longer than that is an error (answerTooLargeError) without a body: reading stops
    // there. With a `deadline`, the whole exchange (every hop, the body to its end) must be done
    // within it, else it is dropped with deadlinePassedError: the session's timeout only bounds
    // each wait, which an answer arriving a byte at a time never reaches.
    platform::Task<HTTPResponse> send(std::string method, std::string url, std::string body, std::string contentType,
                                      std::size_t maximumBody = 0,
                                      std::optional<std::chrono::milliseconds> deadline = std::nullopt);

    platform::Task<HTTPResponse> postJSON(std::string url, std::string body) {
        return send("POST", std::move(url), std::move(body), "application/json");
    }

private:
    struct Session;
    Session* session_;
};

} // namespace penvarro::app
