#pragma once

#include <string_view>

typedef struct _GError GError;

namespace penvarro::editor {

// The error codes with which the editor's URL schemes fail a request. The numbers are the
// conventional URL-loading error codes, so the page sees the same values on every platform.
// Requests are failed with these (domain urlErrorDomainName(), empty details), never after a
// response was sent.
enum class URLError {
    cancelled = -999,                // the load was dropped (reload, reuse, document switch)
    badURL = -1000,                  // the request's URL is unusable
    unsupportedURL = -1002,          // the request asks for something the scheme does not do
    cannotParseResponse = -1017,     // WebKit answered a compile with neither list nor error
    fileDoesNotExist = -1100,        // no such file, or the request is not from an editor
    noPermissionsToReadFile = -1102, // the file lies outside what may be read
    cannotOpenFile = -3000,          // the file exists but could not be read
};

// The GError domain name used for these codes ("URLError").
inline constexpr std::string_view urlErrorDomainName = "URLError";

// The code's name as written above ("badURL", "fileDoesNotExist", ...).
std::string_view urlErrorName(URLError error);

// A fixed English sentence for the code, as a failed request's description shows it.
std::string_view urlErrorDescription(URLError error);

// The GError quark of urlErrorDomainName.
unsigned int urlErrorQuark();

// A new GError for `error` (domain urlErrorQuark(), code = the number, message = the name).
// The caller frees it with g_error_free.
GError* makeURLGError(URLError error);

} // namespace penvarro::editor
