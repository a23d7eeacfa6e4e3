#pragma once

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

// The program's one HTTP session (libsoup 3): five-second timeout, no cookies, no cache.
// Main thread.
class HTTPClient {
public:
    static HTTPClient& shared();

    // Sends one request; an address that isPermittedEndpoint refuses answers an error without
    // any traffic. At most `maximumBody` bytes of the answer are kept.
    platform::Task<HTTPResponse> send(std::string method, std::string url, std::string body, std::string contentType,
                                      std::size_t maximumBody = 0);

    platform::Task<HTTPResponse> postJSON(std::string url, std::string body) {
        return send("POST", std::move(url), std::move(body), "application/json");
    }

private:
    HTTPClient();
    struct Session;
    Session* session_;
};

} // namespace penvarro::app
