#pragma once

#include <string>
#include <string_view>

namespace penvarro::editor {

// Which loads the editor web view lets through. WebKitGTK reports navigations of child frames
// without saying which frame they target, so the decisions are split in three: navigation
// actions (any frame) are judged by scheme alone, main-frame responses admit only the editor
// page's own scheme, and a main frame that commits anything else gets the editor page back.
class EditorNavigationPolicy {
public:
    enum class Decision { allow, cancel };

    // The URI's scheme, lower-cased; empty when the text has none.
    static std::string schemeOf(std::string_view uri);

    // A navigation action in any frame, or one that would open a new window.
    static Decision forNavigationAction(std::string_view uri);
    // A response; `isMainFrameMainResource` as WebKit reports it.
    static Decision forResponse(std::string_view uri, bool isMainFrameMainResource);
    // True when the main frame committed a document that is not the editor page's.
    static bool mustReloadAfterCommit(std::string_view committedURI);
};

} // namespace penvarro::editor
