/*
 * Answers the editor's custom-scheme requests by looking up the requesting view in a main-thread
 * map of views to clients. Each scheme has its own callback, which refuses unknown views, obtains
 * a SchemeResponse and passes it to finish(), where it becomes a WebKit answer or error. Chunk and
 * sandbox requests are answered inside the callback, while image requests are completed through a
 * callback given to the image loader. Weak references remove contexts and views from the shared
 * tables when GObject disposes of them, so the raw pointers kept there own nothing.
 */
#include "editor/EditorSchemeRouter.h"

#include "editor/EditorChunkLoader.h"
#include "editor/EditorImageLoader.h"
#include "editor/EditorSchemeClient.h"
#include "editor/SandboxFrameSchemeHandler.h"
#include "platform/MainThread.h"

#include <gio/gunixinputstream.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace penvarro::editor {

namespace {

// Contexts that have the schemes, and the editors whose requests are routed. Main thread only.
std::unordered_set<WebKitWebContext*>& registeredContexts() {
    static std::unordered_set<WebKitWebContext*> contexts;
    return contexts;
}

std::unordered_map<WebKitWebView*, EditorSchemeClient*>& registeredViews() {
    static std::unordered_map<WebKitWebView*, EditorSchemeClient*> views;
    return views;
}

// Gives null for a view that was never registered or has been unregistered. registerView stores
// neither a null view nor a null client, so null here always means "not routed".
EditorSchemeClient* clientFor(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto& views = registeredViews();
    auto it = views.find(view);
    return it == views.end() ? nullptr : it->second;
}

std::string requestURI(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    return uri ? uri : "";
}

// Runs when the last reference to the GBytes goes. Deleting the heap-held shared_ptr drops this
// answer's share of the body, which lets WebKit read the text without a copy of it.
void freeSharedBody(gpointer data) {
    delete static_cast<std::shared_ptr<const std::string>*>(data);
}

// Hands a SchemeResponse to WebKit.
void finish(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    if (response.failed()) {
        GError* error = makeURLGError(*response.error);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = nullptr;
    GInputStream* stream = nullptr;
    gint64 length = 0;
    // Without a bodyFile this stays -1 and the in-memory branch below supplies the body.
    int fileCopy = response.bodyFile ? ::dup(*response.bodyFile) : -1;
    if (fileCopy >= 0) {
        // The stream owns its own descriptor; the answer's may be closed before WebKit reads.
        stream = g_unix_input_stream_new(fileCopy, TRUE);
        length = response.bodyFileLength;
    } else {
        // A null body is replaced by an empty string so that there is an object to dereference.
        // The holder belongs to the GBytes from the next call on and must not be deleted here.
        auto* holder = new std::shared_ptr<const std::string>(response.body ? response.body
                                                                            : std::make_shared<const std::string>());
        const std::string& body = **holder;
        bytes = g_bytes_new_with_free_func(body.data(), body.size(), freeSharedBody, holder);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        length = static_cast<gint64>(body.size());
    }
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, length);
    std::string contentType = response.mimeType;
    // For example, "text/html" with the encoding "utf-8" becomes "text/html; charset=utf-8"; an
    // empty encoding adds nothing.
    if (!response.textEncoding.empty()) contentType += "; charset=" + response.textEncoding;
    webkit_uri_scheme_response_set_content_type(answer, contentType.c_str());
    if (response.isHTTP) {
        webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            // Appending rather than replacing keeps several fields of the same name.
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        // The answer takes ownership of `headers`, so they are not released here.
        webkit_uri_scheme_response_set_http_headers(answer, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, answer);
    // Drops only this function's references: the answer keeps the stream, and a memory stream
    // keeps its bytes.
    g_object_unref(answer);
    g_object_unref(stream);
    if (bytes) g_bytes_unref(bytes);
}

void failNotEditor(WebKitURISchemeRequest* request) {
    finish(request, SchemeResponse::failure(URLError::fileDoesNotExist));
}

void onChunkLoaderRequest(WebKitURISchemeRequest* request, gpointer) {
    EditorSchemeClient* client = clientFor(request);
    if (!client) return failNotEditor(request);
    std::string uri = requestURI(request);
    if (uri.empty()) return finish(request, SchemeResponse::failure(URLError::badURL));
    // The folder is looked up per request, so it follows PENVARRO_RESOURCES.
    SchemeResponse response = EditorChunkLoader().serveResource(uri);
    // The nonce must be recorded before finish(): once WebKit has the answer the page can run and
    // send messages, which are checked against the latest nonce.
    if (!response.scriptNonce.empty()) client->recordPageNonce(response.scriptNonce);
    client->pageResourceServed();
    finish(request, response);
}

void onImageLoaderRequest(WebKitURISchemeRequest* request, gpointer) {
    EditorSchemeClient* client = clientFor(request);
    if (!client) return failNotEditor(request);
    // The loader may answer after this callback has returned, so the request is kept alive by its
    // own reference until the last copy of the lambda is gone. The lambda captures the request
    // alone, so completing it does not depend on the client.
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    client->imageLoader().start(requestURI(request), [held](SchemeResponse response) { finish(held.get(), response); });
}

void onSandboxRequest(WebKitURISchemeRequest* request, gpointer) {
    // The client serves only as proof that the view is an editor; the frame itself depends on
    // nothing but the address.
    if (!clientFor(request)) return failNotEditor(request);
    finish(request, SandboxFrameSchemeHandler::serveFrame(requestURI(request)));
}

// A view finalized without unregisterView must not leave its address behind for a later view.
void viewFinalized(gpointer, GObject* view) {
    // The object is already being disposed of, so the pointer serves only as a key and is not used
    // as a view.
    registeredViews().erase(reinterpret_cast<WebKitWebView*>(view));
}

void contextFinalized(gpointer, GObject* context) {
    registeredContexts().erase(reinterpret_cast<WebKitWebContext*>(context));
}

} // namespace

void finishSchemeRequest(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    finish(request, response);
}

void EditorSchemeRouter::registerSchemes(WebKitWebContext* context) {
    platform::assertMainThread("EditorSchemeRouter::registerSchemes");
    // Insertion fails for a context already in the set, so a repeated call returns before adding a
    // second weak reference or registering the schemes again.
    if (!context || !registeredContexts().insert(context).second) return;
    // Without this, a later context allocated at the same address would be taken for a registered
    // one and get no schemes.
    g_object_weak_ref(G_OBJECT(context), contextFinalized, nullptr);
    const std::string chunk(EditorChunkLoader::schemeName);
    const std::string image(EditorImageLoader::schemeName);
    const std::string sandbox(SandboxFrameSchemeHandler::schemeName);
    webkit_web_context_register_uri_scheme(context, chunk.c_str(), onChunkLoaderRequest, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, image.c_str(), onImageLoaderRequest, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, sandbox.c_str(), onSandboxRequest, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, chunk.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, image.c_str());
}

void EditorSchemeRouter::registerView(WebKitWebView* view, EditorSchemeClient* client) {
    platform::assertMainThread("EditorSchemeRouter::registerView");
    if (!view || !client) return;
    auto [it, inserted] = registeredViews().insert_or_assign(view, client);
    // Registering a view again only replaces its client. Adding the weak reference on first
    // insertion alone keeps exactly one per view, which the single g_object_weak_unref in
    // unregisterView balances.
    if (inserted) g_object_weak_ref(G_OBJECT(view), viewFinalized, nullptr);
}

void EditorSchemeRouter::unregisterView(WebKitWebView* view) {
    platform::assertMainThread("EditorSchemeRouter::unregisterView");
    auto& views = registeredViews();
    auto it = views.find(view);
    if (it == views.end()) return;
    // Copied out because erasing invalidates the iterator. The client must still be alive, as its
    // image loader is used below.
    EditorSchemeClient* client = it->second;
    views.erase(it);
    g_object_weak_unref(G_OBJECT(view), viewFinalized, nullptr);
    // Cancelling comes last, so anything that runs because of it already finds the view
    // unregistered.
    client->imageLoader().cancelAllLoads();
}

bool EditorSchemeRouter::isRegistered(WebKitWebView* view) {
    return registeredViews().count(view) != 0;
}

} // namespace penvarro::editor
