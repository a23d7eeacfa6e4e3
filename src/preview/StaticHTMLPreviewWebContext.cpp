#include "preview/StaticHTMLPreviewWebContext.h"

#include "editor/EditorWebViewPreferences.h"
#include "editor/OfflineNetworkSession.h"
#include "platform/MainThread.h"
#include "preview/StaticHTMLResourceSchemeHandler.h"

#include <webkit/webkit.h>

namespace penvarro::preview {

WebKitWebContext* StaticHTMLPreviewWebContext::shared() {
    platform::assertMainThread("StaticHTMLPreviewWebContext::shared");
    static WebKitWebContext* context = [] {
        // A runaway page (a loop allocating without end) makes WebKit end its web process at
        // this limit instead of the machine swapping; the preview then says it stopped.
        auto* c = editor::EditorWebViewPreferences::newMemoryLimitedWebContext(memoryLimitMegabytes);
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        StaticHTMLResourceSchemeHandler::registerScheme(c);
        return c;
    }();
    return context;
}

WebKitNetworkSession* StaticHTMLPreviewWebContext::networkSession() {
    platform::assertMainThread("StaticHTMLPreviewWebContext::networkSession");
    // No page of a preview reaches the network, whatever it does (a link it clicks, a window it
    // opens, a form it sends): every connection goes to a proxy that refuses it.
    static WebKitNetworkSession* session = editor::OfflineNetworkSession::newEphemeral();
    return session;
}

WebKitSettings* StaticHTMLPreviewWebContext::newSettings() {
    WebKitSettings* settings = webkit_settings_new();
    // Peer connections and name lookups leave the machine without being http(s) or ws(s)
    // loads, so the rule list would not stop them.
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(settings), "enable-dns-prefetching")) {
        g_object_set(settings, "enable-dns-prefetching", FALSE, nullptr);
    }
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    editor::EditorWebViewPreferences::applyRenderingPolicy(settings);
    return settings;
}

} // namespace penvarro::preview
