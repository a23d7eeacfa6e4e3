#include "editor/EditorNavigationPolicy.h"

#include <cctype>

namespace penvarro::editor {

namespace {
constexpr std::string_view pageScheme = "chunk-loader";
}

std::string EditorNavigationPolicy::schemeOf(std::string_view uri) {
    // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    scheme.reserve(colon);
    for (size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(static_cast<char>(std::tolower(c)));
    }
    return scheme;
}

EditorNavigationPolicy::Decision EditorNavigationPolicy::forNavigationAction(std::string_view uri) {
    const auto scheme = schemeOf(uri);
    // The page itself may only be the editor page; child frames may also hold sandbox
    // documents and local documents. The main frame's case for the latter is caught at
    // response and commit time.
    if (scheme == pageScheme || scheme == "penvarro-sandbox" || scheme == "about" || scheme == "data" ||
        scheme == "blob") {
        return Decision::allow;
    }
    return Decision::cancel;
}

EditorNavigationPolicy::Decision EditorNavigationPolicy::forResponse(std::string_view uri,
                                                                     bool isMainFrameMainResource) {
    if (!isMainFrameMainResource) return Decision::allow;
    return schemeOf(uri) == pageScheme ? Decision::allow : Decision::cancel;
}

bool EditorNavigationPolicy::mustReloadAfterCommit(std::string_view committedURI) {
    return schemeOf(committedURI) != pageScheme;
}

} // namespace penvarro::editor
