#pragma once

#include "editor/SchemeResponse.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

typedef struct _GError GError;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

namespace penvarro::editor {

// Serves sandboxed frames under the private scheme "penvarro-sandbox": the frame's HTML comes
// in the URL's "html" query item and goes back as the document, with a policy that admits only
// inline code and the allowed script hosts, and pictures only from the image loader's frame
// host ("image-loader://frame", see EditorImageLoader). It also owns the network rule list
// "com.penvarro.editor.sandbox-cdn-only.v1" that blocks every http(s) and ws(s) load of a
// child frame except https loads from those hosts; it is compiled once per process.
//
// Stateless apart from the process-wide compile slot; one handler serves every editor.
// Everything here runs on the main thread.
class SandboxFrameSchemeHandler {
public:
    // The scheme name, "penvarro-sandbox".
    static constexpr std::string_view schemeName = "penvarro-sandbox";
    // The rule list's identifier.
    static constexpr std::string_view contentRuleListIdentifier = "com.penvarro.editor.sandbox-cdn-only.v1";
    // The script hosts frames may use, in the order both the policy and the rule list use.
    static constexpr std::array<std::string_view, 4> allowedHosts = {"cdn.jsdelivr.net", "unpkg.com",
                                                                     "cdnjs.cloudflare.com", "esm.sh"};

    // The first query item named exactly "html", percent-decoded ("+" stays); nullopt when
    // there is none or it has no "=" (an empty value gives "").
    static std::optional<std::string> frameHTML(std::string_view url);
    // The frame's Content-Security-Policy (6 directives).
    static std::string contentSecurityPolicy();
    // The script that goes before a fragment's HTML: it bounds what the fragment's scripts can
    // make the page hold (the pixels of canvases and picture data, frames inside the frame, the
    // title's length), since they run in the editor's web process.
    static std::string_view framePrologue();
    // The pixels one canvas (or picture data) may have, and all canvases of a frame together.
    static constexpr long canvasPixelsAtMost = 4096L * 4096L;
    static constexpr long framePixelsAtMost = 32L * 1024L * 1024L;
    // The characters a frame's title may have.
    static constexpr long titleCharactersAtMost = 1024;
    // Answers one frame request: HTTP 200, "Content-Type: text/html; charset=utf-8",
    // "Content-Length", "Content-Security-Policy", body = the prologue and the HTML. Without
    // HTML: logs "Bad sandbox-frame URL" and fails with badURL.
    static SchemeResponse serveFrame(std::string_view url);

    // The rule list in WebKit's content-blocker JSON format.
    static std::string contentRuleListJSON();

    // Called once with the compiled list (borrowed: ref it to keep it) or with WebKit's error
    // (then `filter` is null). Always on the main thread, possibly before the call that
    // registered it returns.
    using RuleListCompletion = std::function<void(WebKitUserContentFilter* filter, const GError* error)>;

    // Starts the process-wide compile if the slot is empty; otherwise does nothing.
    static void prewarmContentRuleList();
    // Waits for the process-wide compile (starting it if the slot is empty). Every caller
    // gets the same list; a success stays for the life of the process.
    static void contentRuleListTask(RuleListCompletion completion);
    // Empties the slot after a failed compile, so the next caller compiles afresh. Does
    // nothing while a compile runs or after a success.
    static void forgetContentRuleListTask();
};

} // namespace penvarro::editor
