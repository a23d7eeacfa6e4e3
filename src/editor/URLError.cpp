/*
 * Maps each URLError code to fixed texts and wraps a code in a GError for GLib callers.
 * makeURLGError combines the quark, the number and the short name; the longer description is not
 * part of the GError.
 */
#include "editor/URLError.h"

#include <glib.h>
#include <string>

namespace penvarro::editor {

std::string_view urlErrorName(URLError error) {
    // No default case, so a compiler can warn when a new code lacks a name; the return after the
    // switch serves values outside the enum.
    switch (error) {
    case URLError::cancelled: return "cancelled";
    case URLError::badURL: return "badURL";
    case URLError::unsupportedURL: return "unsupportedURL";
    case URLError::cannotParseResponse: return "cannotParseResponse";
    case URLError::fileDoesNotExist: return "fileDoesNotExist";
    case URLError::noPermissionsToReadFile: return "noPermissionsToReadFile";
    case URLError::cannotOpenFile: return "cannotOpenFile";
    }
    return "unknown";
}

std::string_view urlErrorDescription(URLError error) {
    switch (error) {
    case URLError::cancelled: return "The request was cancelled.";
    case URLError::badURL: return "The URL is not valid.";
    case URLError::unsupportedURL: return "The URL is not supported.";
    case URLError::cannotParseResponse: return "The response could not be read.";
    case URLError::fileDoesNotExist: return "The requested file does not exist.";
    case URLError::noPermissionsToReadFile: return "You do not have permission to read the file.";
    case URLError::cannotOpenFile: return "The file could not be opened.";
    }
    return "An unknown error occurred.";
}

unsigned int urlErrorQuark() {
    // GLib keeps the pointer instead of copying, which a string literal allows; repeated calls
    // give the same quark.
    return g_quark_from_static_string("URLError");
}

GError* makeURLGError(URLError error) {
    // The copy supplies the terminating zero that a string_view does not promise.
    std::string name(urlErrorName(error));
    return g_error_new_literal(urlErrorQuark(), static_cast<int>(error), name.c_str());
}

} // namespace penvarro::editor
