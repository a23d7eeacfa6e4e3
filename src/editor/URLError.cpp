#include "editor/URLError.h"

#include <glib.h>
#include <string>

namespace penvarro::editor {

std::string_view urlErrorName(URLError error) {
    switch (error) {
    case URLError::cancelled: return "cancelled";
    case URLError::badURL: return "badURL";
    case URLError::cannotParseResponse: return "cannotParseResponse";
    case URLError::fileDoesNotExist: return "fileDoesNotExist";
    case URLError::noPermissionsToReadFile: return "noPermissionsToReadFile";
    case URLError::cannotOpenFile: return "cannotOpenFile";
    }
    return "unknown";
}

unsigned int urlErrorQuark() {
    return g_quark_from_static_string("URLError");
}

GError* makeURLGError(URLError error) {
    std::string name(urlErrorName(error));
    return g_error_new_literal(urlErrorQuark(), static_cast<int>(error), name.c_str());
}

} // namespace penvarro::editor
