#pragma once

#include <chrono>
#include <cstdint>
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
    // there.
    platform::Task<HTTPResponse> send(std::string method, std::string url, std::string body, std::string contentType,
                                      std::size_t maximumBody = 0);

    platform::Task<HTTPResponse> postJSON(std::string url, std::string body) {
        return send("POST", std::move(url), std::move(body), "application/json");
    }

private:
    struct Session;
    Session* session_;
};

} // namespace penvarro::app
