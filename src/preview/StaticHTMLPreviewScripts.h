#pragma once

#include <string>
#include <string_view>

namespace penvarro::preview {

// The scripts every HTML preview page runs besides its own. Built once per process; none holds
// anything from a page or a file.
//
// The page's own scripts reach no message handler: every handler is registered in the script
// world `worldName`, which shares the page's document but none of its script objects, so what the
// page posts is never turned into a value in this process. Its fetches of its own files go
// through the handler stand-in in the page's world, which hands each request as one short string
// in a DOM event to the relay in the preview's world; the relay measures the string before it
// reads it and posts only a checked url and method on.
class StaticHTMLPreviewScripts {
public:
    // The script world of the preview's own scripts and of every message handler.
    static constexpr std::string_view worldName = "penvarro-preview";
    // The message handler the scroll script posts window.scrollY to.
    static constexpr std::string_view scrollHandlerName = "penvarroHTMLPreviewScroll";
    // The DOM events (on the frame's window) that carry a request from the stand-in to the relay
    // and its reply back.
    static constexpr std::string_view requestEventName = "penvarro-local-resource-request";
    static constexpr std::string_view replyEventName = "penvarro-local-resource-reply";

    // At document start, in every frame: window.fetch answers "penvarro-local://preview/" GET
    // and HEAD requests through the reply handler (other requests go to the page's own fetch).
    static const std::string& fetchReplacement();
    // At document end, in the main frame: the style element and the invisible spacer that keep
    // the page's start below the toolbar.
    static const std::string& toolbarInset();
    // At document start, in every frame: activating a "javascript:" link runs nothing (such a
    // link never reaches the navigation decisions).
    static const std::string& linkGuard();
    // At document start, in the main frame, in worldName: reports the page's scroll position (at
    // most once per frame) to scrollHandlerName.
    static const std::string& scrollReporter();
    // At document start, in every frame, in the page's world:
    // window.webkit.messageHandlers.penvarroStaticHTMLResource.postMessage({url, method}) as
    // the reply handler answers it (a promise of its reply, rejected with its error message). A
    // body that is no object, or whose url or method is longer than the handler's bound, is
    // refused here; anything else of the body is never read.
    static const std::string& resourceStandIn();
    // At document start, in every frame, in worldName: takes the stand-in's requests, refuses a
    // request string longer than two bounded fields can make before reading it, posts its url
    // and method to the reply handler and hands the reply back.
    static const std::string& resourceRelay();
};

} // namespace penvarro::preview
