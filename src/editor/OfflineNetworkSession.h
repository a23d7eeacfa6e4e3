#pragma once

#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace penvarro::editor {

// Keeps a web view's network session off the network whatever its pages do: every http(s) and
// ws(s) connection, named host or not, is sent to a proxy on 127.0.0.1 at a port this process
// holds bound but never listens on, so it is refused at once and no other program can take the
// port. The proxy resolves host names, so WebKit looks none up either. Loads of the program's
// own schemes, data: and blob: do not use the network and are unaffected.
//
// Main thread only.
class OfflineNetworkSession {
public:
    // "http://127.0.0.1:<held port>"; the port is reserved on first use for the life of the
    // process.
    static const std::string& proxyURI();
    // Sends every connection of `session` to proxyURI(), no host exempt.
    static void apply(WebKitNetworkSession* session);
    // A new ephemeral session (no cookies, caches or storage on disk) with apply() done. The
    // caller owns the reference.
    static WebKitNetworkSession* newEphemeral();
};

} // namespace penvarro::editor
