#pragma once

#include <string>
#include <string_view>

namespace penvarro::preview {

// The scripts every HTML preview page runs besides its own. Built once per process; none holds
// anything from a page or a file.
class StaticHTMLPreviewScripts {
public:
    // The message handler the scroll script posts window.scrollY to.
    static constexpr std::string_view scrollHandlerName = "penvarroHTMLPreviewScroll";

    // At document start, in every frame: window.fetch answers "penvarro-local://preview/" GET
    // and HEAD requests through the reply handler (other requests go to the page's own fetch).
    static const std::string& fetchReplacement();
    // At document end, in the main frame: the style element and the invisible spacer that keep
    // the page's start below the toolbar.
    static const std::string& toolbarInset();
    // At document start, in every frame: activating a "javascript:" link runs nothing (such a
    // link never reaches the navigation decisions).
    static const std::string& linkGuard();
    // At document start, in the main frame: reports the page's scroll position (at most once
    // per frame) to scrollHandlerName.
    static const std::string& scrollReporter();
};

} // namespace penvarro::preview
