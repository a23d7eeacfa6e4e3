#pragma once

#include <string>
#include <string_view>

namespace penvarro::editor {

// The scripts that carry the editor page's posts to the program. Built once per process; none
// holds anything of a page or a file.
//
// The message handler "bridge" is registered in the script world `worldName` only, so no script
// of the page's own world reaches it: not the sandboxed frames that show a note's HTML, which
// can post nothing at all, however large. The page's top frame gets a stand-in in its own world,
// window.webkit.messageHandlers.bridge, whose postMessage hands the body on as its JSON text in a
// DOM event to the relay in worldName (also in the top frame only); the relay posts that text to
// the handler and hands its reply back. Both hand on at once: posts reach the handler in the
// order the page made them, and a reply settles the page's promise in the same turn as the
// relay's.
class EditorBridgeScripts {
public:
    // The script world of the relay and of the message handler.
    static constexpr std::string_view worldName = "penvarro-editor";
    static constexpr std::string_view handlerName = "bridge";
    // The DOM events (on the top frame's window) that carry a post from the stand-in to the relay
    // and its reply back.
    static constexpr std::string_view requestEventName = "penvarro-bridge-request";
    static constexpr std::string_view replyEventName = "penvarro-bridge-reply";
    // What the stand-in's promise is rejected with when no relay takes the post (the page's own
    // words for a missing handler).
    static constexpr std::string_view unavailableMessage = "bridge unavailable";

    // At document start, in the top frame, in the page's world:
    // window.webkit.messageHandlers.bridge.postMessage(body) as the handler answers it: a promise
    // of the reply's value, rejected with an Error of the reply's error message. The body goes
    // as JSON.stringify makes it.
    static const std::string& standIn();
    // At document start, in the top frame, in worldName: posts each of the stand-in's bodies, as
    // its JSON text, to the handler and hands back the reply.
    static const std::string& relay();
};

} // namespace penvarro::editor
