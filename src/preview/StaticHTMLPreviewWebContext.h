#pragma once

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebContext WebKitWebContext;

namespace penvarro::preview {

// What every HTML preview web view shares: a web context of its own (the editor's private
// schemes do not exist there; "penvarro-local" does), an ephemeral network session (no cookies,
// caches or storage on disk) that reaches no host, and settings with the ways out that are not page loads turned off.
// Main thread only.
class StaticHTMLPreviewWebContext {
public:
    // The most memory a preview's web process may take before WebKit ends it.
    static constexpr unsigned memoryLimitMegabytes = 1024;

    // The previews' context, with "penvarro-local" registered. Lives for the process.
    static WebKitWebContext* shared();
    // The previews' ephemeral network session, kept off the network (OfflineNetworkSession).
    // Lives for the process.
    static WebKitNetworkSession* networkSession();
    // New settings for one preview view (WebRTC, media capture and DNS prefetching off). The
    // caller owns the reference.
    static WebKitSettings* newSettings();
};

} // namespace penvarro::preview
