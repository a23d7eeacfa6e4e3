#pragma once

#include "editor/SchemeResponse.h"
#include "preview/StaticHTMLResourceProvider.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace penvarro::preview {

// Answers the web view's own loads of "penvarro-local" URLs from the preview's provider.
//
// The scheme exists per WebKitWebContext, so it is registered once on the previews' context and
// each request is routed to the handler of the view that made it. A request from a view with no
// handler fails with fileDoesNotExist. Main thread only.
class StaticHTMLResourceSchemeHandler {
public:
    explicit StaticHTMLResourceSchemeHandler(std::shared_ptr<StaticHTMLResourceProvider> provider);

    const std::shared_ptr<StaticHTMLResourceProvider>& provider() const { return provider_; }

    // The whole answer to one request: HTTP 200 with the resource (no body for HEAD), or the
    // failure. An empty URL fails with badURL; an empty method means "GET". Failures are logged
    // as "Resource read failed: <url> <description>".
    editor::SchemeResponse respond(std::string_view url, std::string_view method) const;

    // HTTP 200 with "Content-Type", "Content-Length" (= contentLength, also for HEAD) and
    // "Access-Control-Allow-Origin: *", and `body`.
    static editor::SchemeResponse makeResponse(const std::string& mimeType,
                                               const std::optional<std::string>& textEncodingName,
                                               std::int64_t contentLength, std::string body);

    // Registers "penvarro-local" on `context` (once; later calls do nothing).
    static void registerScheme(WebKitWebContext* context);
    // Routes `view`'s requests to `handler` until detach() or the view's end.
    static void attach(WebKitWebView* view, std::shared_ptr<StaticHTMLResourceSchemeHandler> handler);
    static void detach(WebKitWebView* view);

private:
    std::shared_ptr<StaticHTMLResourceProvider> provider_;
};

} // namespace penvarro::preview
