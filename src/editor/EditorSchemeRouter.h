#pragma once

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace penvarro::editor {

struct SchemeResponse;

// Hands `response` to WebKit as the answer to `request`: a failure (domain "URLError") when it
// failed, else a response with its status, content type (with charset), header fields and body.
// WebKitGTK sets no HTTP version on a scheme response.
void finishSchemeRequest(WebKitURISchemeRequest* request, const SchemeResponse& response);

class EditorSchemeClient;

// Connects the editor's three URL schemes to WebKitGTK. Schemes exist per WebKitWebContext,
// not per view, so they are registered once on the editors' context and every request is routed
// to the editor that made it (webkit_uri_scheme_request_get_web_view):
//   "chunk-loader"     -> EditorChunkLoader (shared), nonce reported to the view's client;
//   "image-loader"     -> the view's client's EditorImageLoader;
//   "penvarro-sandbox" -> SandboxFrameSchemeHandler (shared).
// A request from a view that is not registered fails with "fileDoesNotExist". Failures reach
// WebKit as a GError of the domain "URLError" with the URLError's number as code and its name
// as message.
//
// Main thread only. Give other kinds of web content (HTML previews) their own context so these
// schemes do not exist there.
class EditorSchemeRouter {
public:
    // Registers the three schemes on `context` (and marks "chunk-loader" and "image-loader" as
    // CORS-enabled so the page may fetch from them). Calling it again for the same context does
    // nothing.
    static void registerSchemes(WebKitWebContext* context);

    // Routes the requests of `view` to `client` from now on. Call it before loading the page.
    // `client` must stay alive until unregisterView (the view is not referenced).
    static void registerView(WebKitWebView* view, EditorSchemeClient* client);
    // Stops routing `view`'s requests and cancels its image loads. Call it at teardown.
    static void unregisterView(WebKitWebView* view);
    // True when `view` is registered.
    static bool isRegistered(WebKitWebView* view);
};

} // namespace penvarro::editor
