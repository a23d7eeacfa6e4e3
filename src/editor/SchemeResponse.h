#pragma once

#include "editor/URLError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace penvarro::editor {

// The answer to one request of the editor's URL schemes, free of WebKit so that every scheme's
// logic is a plain request -> response function. EditorSchemeRouter turns it into a WebKit
// answer: a failure when `error` is set, else a response with `body`.
struct SchemeResponse {
    // Set when the request fails; every other field is then meaningless.
    std::optional<URLError> error;

    // True for an HTTP response (status and header fields); false for a plain response that
    // carries only the MIME type, the length and the text encoding.
    bool isHTTP = true;
    // The HTTP status (HTTP responses only).
    int status = 200;
    // The MIME type, without parameters ("text/html").
    std::string mimeType;
    // The text encoding of a plain response ("utf-8"); empty for none.
    std::string textEncoding;
    // The header fields of an HTTP response, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    // The body, sent in one piece. Shared so cached answers are not copied; never null on
    // success.
    std::shared_ptr<const std::string> body;

    // When set, the body is instead read from this open file from its current offset to its
    // end, in pieces, so a large file is never copied into memory; `bodyFileLength` is the
    // length announced to WebKit. The descriptor is closed when the last holder lets go.
    std::shared_ptr<const int> bodyFile;
    std::int64_t bodyFileLength = 0;

    // The script nonce written into an HTML answer of the page scheme; empty otherwise. The
    // router hands it to the requesting editor (EditorSchemeClient::recordPageNonce).
    std::string scriptNonce;

    // A failed answer.
    static SchemeResponse failure(URLError code) {
        SchemeResponse r;
        r.error = code;
        return r;
    }
    // True when the request fails.
    bool failed() const { return error.has_value(); }
    // The value of header field `name` (exact match), or nullopt.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [k, v] : headers) {
            if (k == name) return v;
        }
        return std::nullopt;
    }
    // The body as text ("" when there is none).
    const std::string& bodyText() const {
        static const std::string empty;
        return body ? *body : empty;
    }
};

} // namespace penvarro::editor
