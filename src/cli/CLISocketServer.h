#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "platform/FileURL.h"
#include "platform/Log.h"
#include "platform/Observation.h"

namespace penvarro::cli {

// The program's side of the command-line companion: a per-user Unix-domain socket, a per-run
// token in a file only the user can read, one line of JSON per connection, JSON replies.
//
// Everything runs on the GLib main loop: the listener and every connection are non-blocking
// descriptors watched by main-loop sources, and only the main thread reads, answers and closes
// a connection. A client that waits for a file stays in `waitConnections` until the file is
// closed, it goes away, or the server stops.
class CLISocketServer {
public:
    // What an "open" request does in the program: the standardised URLs in request order and
    // the wait flag. Must return at once.
    using FileOpenHandler = std::function<void(const std::vector<platform::FileURL>&, bool wait)>;
    // What an "activate" request does in the program. Must return at once.
    using ActivationHandler = std::function<void()>;

    // One client connection; owned by the server, touched only on the main thread.
    struct Connection;

    // Where a server listens and keeps its token; the defaults are what the companion speaks.
    struct Options {
        std::filesystem::path socketPath = defaultSocketPath();
        // The user's own 0700 folder the socket lives in, made (or checked) before binding.
        // The default server uses defaultSocketFolder() unless PENVARRO_SOCKET names the path;
        // empty: the socket's folder is the caller's business (tests).
        std::filesystem::path privateFolder;
        // Empty: no token file can be written (the server still starts, nobody can log in).
        std::filesystem::path tokenFilePath = defaultTokenFilePath();
        // A request that has not arrived whole within this time is refused.
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(10);
        // A request longer than this without a line feed is refused.
        std::size_t maxRequestBytes = 64 * 1024;
        // How long the listener rests after accept ran out of descriptors.
        std::chrono::milliseconds acceptPause = std::chrono::milliseconds(100);
    };

    CLISocketServer();
    explicit CLISocketServer(Options options);
    // Closes the listener and every connection without a reply; leaves the socket path and the
    // token file alone (stop removes them).
    ~CLISocketServer();
    CLISocketServer(const CLISocketServer&) = delete;
    CLISocketServer& operator=(const CLISocketServer&) = delete;

    // The path in PENVARRO_SOCKET when that is set (tests: as for the companion), else
    // "penvarro.sock" in defaultSocketFolder(); computed once per process. A shared folder such
    // as /tmp is never used: another user could take the name first.
    static const std::filesystem::path& defaultSocketPath();
    // $XDG_RUNTIME_DIR/penvarro when the runtime folder is an absolute path to a folder of the
    // user's own, else <cache folder>/socket; computed once per process.
    static const std::filesystem::path& defaultSocketFolder();
    // Both, read afresh from the environment (the companion applies the same rules).
    static std::filesystem::path socketFolderInEnvironment();
    static std::filesystem::path socketPathInEnvironment();
    // <data folder>/socket.token.
    static std::filesystem::path defaultTokenFilePath();

    // Makes a new token, writes the token file and starts listening. Failures are logged and
    // leave the server not listening. Calling it while listening does nothing.
    void start();
    // Stops listening, removes the socket path (when it is still ours) and the token file, and
    // drops every client, waiting or not, without a reply.
    void stop();
    // Tells the client waiting for `url`, if any, that the file is closed, and ends it.
    void signalFileClosed(const platform::FileURL& url);
    // Tells every waiting client that its file is closed and ends the connections.
    void signalShutdown();

    // True when some client waits for the file (compared standardised). Observable.
    bool isWaitingFor(const platform::FileURL& url) const;
    // The listening descriptor, -1 when not listening. Observable.
    int listenerFD() const;
    // The current token; empty before start and after stop.
    const std::string& authToken() const { return authToken_; }
    const Options& options() const { return options_; }
    // Connections accepted and not yet closed (reading or waiting).
    std::size_t connectionCount() const { return connections_.size(); }

    FileOpenHandler fileOpenHandler;
    ActivationHandler activationHandler;

    // Compares the UTF-8 bytes of two tokens in time independent of where they differ.
    static bool tokensEqual(std::string_view a, std::string_view b);

    // Test seam: replaces accept4(listener, nullptr, nullptr, flags).
    std::function<int(int listener)> acceptFunction;

private:
    void openListener();
    bool prepareSocketPath();
    bool preparePrivateFolder();
    void writeTokenFile();
    void removeTokenFile();
    void addListenerSource();
    void removeListenerSource();
    static int onListenerReady(int fd, unsigned condition, void* data);
    static int onResumeListener(void* data);
    void acceptPending();
    void addConnection(int fd);
    static int onConnectionReady(int fd, unsigned condition, void* data);
    static int onConnectionTimeout(void* data);
    void readRequest(Connection& c);
    void readWhileWaiting(Connection& c);
    void handleRequest(Connection& c);
    void handleOpen(Connection& c, const void* request);
    void handleActivate(Connection& c);
    void clientDisconnected(Connection& c);
    void sendReply(Connection& c, std::string_view status, const std::string* file, const std::string* message);
    void sendError(Connection& c, const std::string& message);
    void closeConnection(Connection& c);

    Options options_;
    std::string authToken_;
    platform::Observable<int> listenerFD_{-1};
    unsigned listenerSource_ = 0;
    unsigned resumeSource_ = 0;
    bool acceptExhaustionLogged_ = false;
    // The socket file we bound, so stop never removes a file another program put there.
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections_;
    std::unordered_map<platform::FileURL, std::shared_ptr<Connection>> waitConnections_;
    platform::ObservationPoint waitPoint_;
};

} // namespace penvarro::cli
