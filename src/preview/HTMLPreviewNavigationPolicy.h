#pragma once

#include "platform/FileURL.h"
#include "preview/StaticHTMLResourceMapper.h"

#include <optional>
#include <string>
#include <string_view>

namespace penvarro::preview {

// How a navigation started, as the web view reports it.
enum class HTMLPreviewNavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

// Which loads an HTML preview lets through and what an activated link does. Nothing here trusts
// the page: only a link the user activated leaves the preview, and then only to a file of the
// same folder (opened in the window) or to a web or mail address (opened by the desktop's
// handler, after asking when the page's scripts ran). WebKitGTK does not say which frame an action targets, so
// "data" and "blob" pass as actions and are refused when they would become the main document.
class HTMLPreviewNavigationPolicy {
public:
    enum class Decision { allow, cancel };

    struct LinkAction {
        enum class Kind {
            // Nothing happens (the reason is logged by the caller).
            none,
            // The preview itself loads `url` (a fragment of the page shown).
            loadInPreview,
            // The window opens `file`.
            openInWindow,
            // The desktop's handler opens `url` (http, https, mailto).
            openExternally,
            // The page's own scripts ran, so they may have written `url` (and what it carries):
            // the user is asked first, naming `host`, before the desktop's handler opens it.
            askBeforeOpening,
        };
        Kind kind = Kind::none;
        std::string url;
        std::optional<platform::FileURL> file;
        // Why nothing happens, for the log.
        std::string reason;
        // askBeforeOpening: the host the link leads to (for a mail link, every addressee); the
        // whole link when it names none.
        std::string host;
        // askBeforeOpening: a mail link that comes with a message body.
        bool carriesBody = false;
        friend bool operator==(const LinkAction&, const LinkAction&) = default;
    };

    // The question asked before opening a link (askBeforeOpening).
    struct LinkQuestion {
        std::string message;
        std::string informativeText;
        friend bool operator==(const LinkQuestion&, const LinkQuestion&) = default;
    };
    static LinkQuestion question(const LinkAction& action);

    // The URI's scheme, lower-cased; empty when the text has none.
    static std::string schemeOf(std::string_view uri);

    // A navigation action in any frame. `mapper` is the preview's latest mapping (none before
    // the first). Activated links are always cancelled here: linkAction() says what they do.
    static Decision forNavigationAction(HTMLPreviewNavigationType type, std::string_view uri,
                                        const StaticHTMLResourceMapper* mapper);
    // A response; `isMainFrameMainResource` and `isMIMETypeSupported` as WebKit reports them.
    // What cannot be shown is never downloaded.
    static Decision forResponse(std::string_view uri, bool isMainFrameMainResource, bool isMIMETypeSupported);
    // What an activated link does. `userGesture`: the user clicked or pressed a key (a script's
    // click() is not one). `shownFile` is the previewed file. `scriptsRan`: the page's own
    // scripts are on, so a link to the network may carry what they read: it is asked about.
    static LinkAction linkAction(std::string_view uri, bool userGesture, const StaticHTMLResourceMapper* mapper,
                                 const std::optional<platform::FileURL>& shownFile, bool scriptsRan = false);
    // What a question about `uri` names: the web address's host, or every addressee of a mail
    // link (its address and its "to", "cc" and "bcc" fields, percent-decoded, shown as a name
    // is); the whole link (as it would be handed on) when it names none.
    static std::string hostForQuestion(std::string_view uri);
};

} // namespace penvarro::preview
