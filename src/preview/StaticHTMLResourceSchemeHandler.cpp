/*
 * Serves a web view's custom-scheme requests by looking up the requesting view in a process-wide
 * map and turning what that handler's provider opens into an HTTP-style response. A context must
 * be registered before its requests reach the callback here, and a view must be attached before
 * its requests find a handler. Both tables hold bare pointers as keys, and weak references on the
 * GObjects remove each entry when its object goes. The tables have no lock, so registering,
 * attaching and detaching assert the main thread.
 */
#include "preview/StaticHTMLResourceSchemeHandler.h"

#include "editor/EditorSchemeRouter.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

#include <webkit/webkit.h>

#include <unordered_map>
#include <unordered_set>

namespace penvarro::preview {

namespace {

using editor::SchemeResponse;
using editor::URLError;

const platform::Logger& staticHTMLResourceSchemeHandlerLog() {
    static const platform::Logger log{"com.penvarro.app", "StaticHTMLResource"};
    return log;
}

// Keeps no context alive. An entry must go with its context, or a later one allocated at the same
// address would be taken for registered and never get the scheme.
std::unordered_set<WebKitWebContext*>& registeredContexts() {
    static std::unordered_set<WebKitWebContext*> contexts;
    return contexts;
}

// The map shares ownership of the handlers but not of the views. Each entry is paired with exactly
// one weak reference on its view.
std::unordered_map<WebKitWebView*, std::shared_ptr<StaticHTMLResourceSchemeHandler>>& handlers() {
    static std::unordered_map<WebKitWebView*, std::shared_ptr<StaticHTMLResourceSchemeHandler>> map;
    return map;
}

void onRequest(WebKitURISchemeRequest* request, gpointer) {
    auto& map = handlers();
    auto it = map.find(webkit_uri_scheme_request_get_web_view(request));
    if (it == map.end()) {
        return editor::finishSchemeRequest(request, SchemeResponse::failure(URLError::fileDoesNotExist));
    }
    // Held: the handler must outlive its own answer even if the view goes meanwhile.
    std::shared_ptr<StaticHTMLResourceSchemeHandler> handler = it->second;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    editor::finishSchemeRequest(request, handler->respond(uri ? uri : "", method ? method : ""));
}

// The view is already being disposed here, so its pointer serves only as a key. The weak reference
// is used up by this call and needs no removal.
void viewFinalized(gpointer, GObject* view) {
    handlers().erase(reinterpret_cast<WebKitWebView*>(view));
}

void contextFinalized(gpointer, GObject* context) {
    registeredContexts().erase(reinterpret_cast<WebKitWebContext*>(context));
}

} // namespace

StaticHTMLResourceSchemeHandler::StaticHTMLResourceSchemeHandler(std::shared_ptr<StaticHTMLResourceProvider> provider)
    : provider_(std::move(provider)) {}

SchemeResponse StaticHTMLResourceSchemeHandler::makeResponse(const std::string& mimeType,
                                                             const std::optional<std::string>& textEncodingName,
                                                             std::int64_t contentLength, std::string body) {
    SchemeResponse response;
    response.isHTTP = true;
    response.status = 200;
    response.mimeType = mimeType;
    response.textEncoding = textEncodingName.value_or("");
    // For example, "text/html" with "utf-8" gives "text/html; charset=utf-8"; without an encoding
    // the type stands alone.
    const std::string contentType = textEncodingName ? mimeType + "; charset=" + *textEncodingName : mimeType;
    response.headers.emplace_back("Content-Type", contentType);
    response.headers.emplace_back("Content-Length", std::to_string(contentLength));
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.body = std::make_shared<const std::string>(std::move(body));
    return response;
}

SchemeResponse StaticHTMLResourceSchemeHandler::respond(std::string_view url, std::string_view method) const {
    if (url.empty()) {
        staticHTMLResourceSchemeHandlerLog().error("Resource read failed: {} {}", platform::pub(std::string()),
                                                   platform::pub(editor::urlErrorDescription(URLError::badURL)));
        return SchemeResponse::failure(URLError::badURL);
    }
    auto opened = provider_->open(url, method.empty() ? std::string_view("GET") : method);
    if (!opened) {
        staticHTMLResourceSchemeHandlerLog().error("Resource read failed: {} {}", platform::pub(std::string(url)),
                                                   platform::pub(editor::urlErrorDescription(opened.error())));
        return SchemeResponse::failure(opened.error());
    }
    const StaticHTMLMIMEDescriptor& descriptor = opened->descriptor;
    // HEAD opens with neither text nor file, so the body stays empty while Content-Length still
    // gives the full size.
    SchemeResponse response = makeResponse(descriptor.mimeType, descriptor.textEncodingName, opened->contentLength,
                                           opened->text ? *opened->text : std::string());
    if (opened->file) {
        // Sent from the open file in pieces: a large file is never held in memory.
        response.bodyFile = std::move(opened->file);
        // The same size the provider measured on the open descriptor, so it agrees with the
        // Content-Length header.
        response.bodyFileLength = opened->contentLength;
    }
    return response;
}

void StaticHTMLResourceSchemeHandler::registerScheme(WebKitWebContext* context) {
    platform::assertMainThread("StaticHTMLResourceSchemeHandler::registerScheme");
    // The insertion doubles as the check: a repeated call stops here, before adding a second weak
    // reference or registering the scheme again.
    if (!context || !registeredContexts().insert(context).second) return;
    g_object_weak_ref(G_OBJECT(context), contextFinalized, nullptr);
    const std::string name(StaticHTMLResourceMapper::scheme);
    webkit_web_context_register_uri_scheme(context, name.c_str(), onRequest, nullptr, nullptr);
    // The page fetches its own files with relative URLs; they count as same-origin loads.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                                name.c_str());
}

void StaticHTMLResourceSchemeHandler::attach(WebKitWebView* view,
                                             std::shared_ptr<StaticHTMLResourceSchemeHandler> handler) {
    platform::assertMainThread("StaticHTMLResourceSchemeHandler::attach");
    if (!view || !handler) return;
    auto [it, inserted] = handlers().insert_or_assign(view, std::move(handler));
    // Replacing a handler keeps the weak reference already there; a second one would outlast
    // detach(), which removes just one.
    if (inserted) g_object_weak_ref(G_OBJECT(view), viewFinalized, nullptr);
}

void StaticHTMLResourceSchemeHandler::detach(WebKitWebView* view) {
    platform::assertMainThread("StaticHTMLResourceSchemeHandler::detach");
    // Only a view that had an entry has a weak reference to remove, so detaching twice or a view
    // never attached does nothing.
    if (handlers().erase(view) != 0) g_object_weak_unref(G_OBJECT(view), viewFinalized, nullptr);
}

} // namespace penvarro::preview
