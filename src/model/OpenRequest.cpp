/*
 * Maps the enum values of an open request to fixed names; the views point to string literals, so
 * they stay valid for the whole run.
 */
#include "model/OpenRequest.h"

namespace penvarro::model {

std::string_view caseName(OpenRequest::Source source) {
    using S = OpenRequest::Source;
    // Without a default label, a compiler can warn when a new enumerator has no name here.
    switch (source) {
    case S::fileManager: return "fileManager";
    case S::cli: return "cli";
    case S::openRecent: return "openRecent";
    case S::openPanel: return "openPanel";
    case S::sidebar: return "sidebar";
    case S::sidebarNewTab: return "sidebarNewTab";
    case S::sidebarNewWindow: return "sidebarNewWindow";
    case S::editorLink: return "editorLink";
    case S::dragDrop: return "dragDrop";
    case S::newDocument: return "newDocument";
    case S::dockReopen: return "dockReopen";
    case S::cliActivate: return "cliActivate";
    }
    // Reached only by a value outside the enumerators, which gives an empty view.
    return {};
}

std::string_view caseName(OpenRequest::Preference preference) {
    switch (preference) {
    case OpenRequest::Preference::tab: return "tab";
    case OpenRequest::Preference::window: return "window";
    case OpenRequest::Preference::replaceCurrent: return "replaceCurrent";
    }
    return {};
}

} // namespace penvarro::model
