/*
 * Serves the command-line companion over a Unix socket from the GLib main loop, without threads or
 * blocking reads. start draws a token, writes it to a file and opens the listener; each accepted
 * connection is then read until a newline or the end of the stream, checked against the token and
 * passed to the open or activate handler. Most connections end with one reply, but an open request
 * with wait stays in waitConnections_ until its file is closed, its client leaves or the server
 * stops. connections_ owns the open connections, and closeConnection takes them out of it; code
 * that runs a handler or closes a connection holds its own reference while it still needs the
 * object.
 */
#include "cli/CLISocketServer.h"

#include <glib-unix.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/AtomicFileWriter.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

namespace penvarro::cli {

using platform::FileURL;
using platform::priv;
using platform::pub;

// One client, from accept to closeConnection. It starts in reading and moves to waiting only for
// an open request with wait. The GLib sources get its raw address, so they must be removed before
// the last reference goes.
struct CLISocketServer::Connection {
    enum class State { reading, waiting };

    CLISocketServer* server = nullptr;
    // -1 once closed, which is how code holding a reference learns that a handler or stop has
    // ended the connection.
    int fd = -1;
    State state = State::reading;
    // What has arrived of the request so far; it carries over from one readiness callback to the
    // next.
    std::string buffer;
    guint source = 0;
    // The source that limits how long a request may take to arrive; 0 when none runs, as while
    // waiting.
    guint timeout = 0;
    // Set only in the waiting state: the key of this connection in waitConnections_.
    FileURL waitURL;
};

namespace {

const platform::Logger& cLISocketServerLog() {
    static const platform::Logger log{"com.penvarro.app", "CLISocketServer"};
    return log;
}

std::string errorText(int error) {
    return std::strerror(error);
}

// The base64 text of 32 bytes from the kernel's random generator; empty when it fails.
std::string makeToken() {
    unsigned char bytes[32];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked for or be interrupted by a signal, so the loop
    // fills the rest. The 32 bytes become 44 base64 characters.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        got += static_cast<std::size_t>(n);
    }
    gchar* encoded = g_base64_encode(bytes, sizeof bytes);
    std::string token(encoded);
    g_free(encoded);
    // A plain memset of a buffer that is not read again could be optimized away; explicit_bzero is
    // not.
    explicit_bzero(bytes, sizeof bytes);
    return token;
}

// On Linux sun_path holds 108 bytes, so a path of 107 bytes passes and one of 108 is refused. An
// empty path is refused too: a leading zero byte would name an abstract socket instead of a file.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The path and its terminating zero must fit; a truncated path would name another file.
    if (text.empty() || text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// True when something accepts connections at `path`.
bool serverAnswers(const std::filesystem::path& path) {
    sockaddr_un address;
    if (!fillAddress(path, address)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The socket file outlives its server, so its presence proves nothing. Connecting to one that
    // nobody listens on is refused, which tells a leftover from a live server.
    bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

using Json = nlohmann::json;

} // namespace

CLISocketServer::CLISocketServer()
    : CLISocketServer([] {
          Options options;
          // The folder is made and kept private only when the socket is in the default folder. A
          // PENVARRO_SOCKET path elsewhere may lie in a shared folder, whose mode is not the
          // program's to change.
          if (options.socketPath == defaultSocketFolder() / "penvarro.sock")
              options.privateFolder = defaultSocketFolder();
          return options;
      }()) {}

CLISocketServer::CLISocketServer(Options options) : options_(std::move(options)) {}

// Releases the sources and descriptors without replying to anyone. Removing the socket file and
// the token file is the work of stop.
CLISocketServer::~CLISocketServer() {
    removeListenerSource();
    if (int fd = listenerFD_.peek(); fd >= 0) close(fd);
    waitConnections_.clear();
    auto connections = std::move(connections_);
    for (auto& [raw, connection] : connections) {
        if (connection->source) g_source_remove(connection->source);
        if (connection->timeout) g_source_remove(connection->timeout);
        close(connection->fd);
    }
}

std::filesystem::path CLISocketServer::socketFolderInEnvironment() {
    // The runtime folder only when it is what the desktop promises: an absolute path to a
    // folder of the user's own (not a link another user could have placed).
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        // lstat does not follow a link, so a runtime path that is itself a link falls through to
        // the cache folder. With /run/user/1000 owned by user 1000, the result is
        // /run/user/1000/penvarro.
        struct stat st;
        if (lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            return std::filesystem::path(runtime) / "penvarro";
        }
    }
    return platform::Paths::cacheDir() / "socket";
}

std::filesystem::path CLISocketServer::socketPathInEnvironment() {
    // Read as the companion reads it: a test's program and companion meet at their own path,
    // not at the user's one other runs use.
    if (const char* own = std::getenv("PENVARRO_SOCKET"); own && *own) return std::filesystem::path(own);
    return socketFolderInEnvironment() / "penvarro.sock";
}

const std::filesystem::path& CLISocketServer::defaultSocketFolder() {
    // Worked out at the first call and kept, as is the default socket path: a later change of the
    // environment does not move either of them.
    static const std::filesystem::path folder = socketFolderInEnvironment();
    return folder;
}

const std::filesystem::path& CLISocketServer::defaultSocketPath() {
    static const std::filesystem::path path = socketPathInEnvironment();
    return path;
}

std::filesystem::path CLISocketServer::defaultTokenFilePath() {
    return platform::Paths::dataDir() / "socket.token";
}

// Goes through every byte even after a mismatch, so the time taken does not show how much of a
// guess was right. A differing byte leaves bits set for good: 'a' ^ 'b' is 0x61 ^ 0x62 = 0x03, and
// later equal bytes only OR in 0. Only a difference in length returns early.
bool CLISocketServer::tokensEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    }
    return difference == 0;
}

bool CLISocketServer::isWaitingFor(const FileURL& url) const {
    // The map is not observable by itself, so readers announce themselves on waitPoint_, and the
    // code that adds or drops a waiter calls its didChange once the map is up to date. New code
    // that changes the map must do the same.
    waitPoint_.access();
    return waitConnections_.contains(url);
}

int CLISocketServer::listenerFD() const {
    return listenerFD_.get();
}

// --- Start and stop ---

void CLISocketServer::start() {
    platform::assertMainThread("CLISocketServer::start");
    // A second start while listening changes nothing; above all it keeps the token that clients
    // may have read already.
    if (listenerFD_.peek() >= 0) return;
    authToken_ = makeToken();
    // The server still starts without a token, but handleRequest then turns down every request.
    if (authToken_.empty()) {
        cLISocketServerLog().error("Auth token: cannot draw random bytes: {}", errorText(errno));
    }
    writeTokenFile();
    openListener();
}

// A failure here is logged and does not keep the listener from opening.
void CLISocketServer::writeTokenFile() {
    const auto& target = options_.tokenFilePath;
    if (target.empty()) {
        cLISocketServerLog().error("Auth token: cannot resolve token file URL; CLI will be unable to authenticate");
        return;
    }
    platform::Paths::ensureFolder(target.parent_path());
    auto fail = [&](const std::string& why) {
        cLISocketServerLog().error("Auth token: failed to write {}: {}", pub(target), pub(why));
    };
    // The token file is private to the user from its first byte on (the temporary file is
    // made with mode 0600 before anything is written).
    if (auto written = platform::AtomicFileWriter::replace(target, authToken_, 0600); !written)
        fail(errorText(written.error().code));
}

void CLISocketServer::removeTokenFile() {
    if (!options_.tokenFilePath.empty()) unlink(options_.tokenFilePath.c_str());
}

// Makes the socket's folder, or accepts an existing one, only as a real folder of the user's own
// that no one else can enter: then no other user can put anything at the socket path.
bool CLISocketServer::preparePrivateFolder() {
    const auto& folder = options_.privateFolder;
    if (folder.empty()) return true;
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    // An existing folder is no error here; the checks below decide whether it will do.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        cLISocketServerLog().error("Failed to bind socket: cannot make the socket folder: {}", errorText(errno));
        return false;
    }
    struct stat st;
    // lstat sees a link as a link, so a link to a folder is refused even if the user owns both.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        cLISocketServerLog().error("Failed to bind socket: {}",
                                   std::string("the socket folder is not the user's own folder"));
        return false;
    }
    // The mask picks the group and other bits: 0755 & 077 is 055, so the mode is tightened to
    // 0700, while 0700 & 077 is 0 and nothing is changed.
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        cLISocketServerLog().error("Failed to bind socket: cannot make the socket folder private: {}",
                                   errorText(errno));
        return false;
    }
    return true;
}

// Clears the way for bind without ever removing a file the program did not make: only our
// own socket that no server answers any more is removed.
bool CLISocketServer::prepareSocketPath() {
    const auto& path = options_.socketPath;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        // Only a path that does not exist is clear for bind; any other failure leaves it unknown
        // what is there.
        if (errno == ENOENT) return true;
        cLISocketServerLog().error("Failed to bind socket: {}", errorText(errno));
        return false;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
        cLISocketServerLog().error("Failed to bind socket: {}", std::string("another file is at the socket path"));
        return false;
    }
    if (serverAnswers(path)) {
        cLISocketServerLog().error("Failed to bind socket: {}", errorText(EADDRINUSE));
        return false;
    }
    // bind fails on any existing path, even a socket whose server has gone, so the leftover must
    // be removed first.
    unlink(path.c_str());
    return true;
}

void CLISocketServer::openListener() {
    const auto& path = options_.socketPath;
    sockaddr_un address;
    if (!fillAddress(path, address)) {
        cLISocketServerLog().error("Failed to bind socket: {}", errorText(ENAMETOOLONG));
        return;
    }
    // The folder comes first: once no other user can enter it, what prepareSocketPath finds cannot
    // be swapped by them before bind.
    if (!preparePrivateFolder() || !prepareSocketPath()) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        cLISocketServerLog().error("Failed to create socket: {}", errorText(errno));
        return;
    }
    // The socket file is 0600 from its first moment, so no other user can connect in between.
    mode_t previousMask = umask(077);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Kept at once, before a later call can change errno. The mask belongs to the whole process,
    // so it is put back before either outcome is handled.
    int bindError = errno;
    umask(previousMask);
    if (bound != 0) {
        cLISocketServerLog().error("Failed to bind socket: {}", errorText(bindError));
        close(fd);
        return;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        cLISocketServerLog().error("Failed to bind socket: {}",
                                   std::string("the socket file has the wrong owner or mode"));
        close(fd);
        return;
    }
    // Remember which file this bind made. stop compares both numbers and leaves a socket alone
    // that has since taken its place.
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;
    if (listen(fd, SOMAXCONN) != 0) {
        cLISocketServerLog().error("Failed to listen on socket: {}", errorText(errno));
        close(fd);
        unlink(path.c_str());
        return;
    }
    // Must precede addListenerSource, which reads the descriptor from listenerFD_.
    listenerFD_.set(fd);
    addListenerSource();
    cLISocketServerLog().notice("Socket server started at {}", priv(path));
}

void CLISocketServer::stop() {
    platform::assertMainThread("CLISocketServer::stop");
    // The sources go before the descriptor is closed: its number may be given out again, and a
    // source left behind would then watch someone else's file.
    removeListenerSource();
    if (int fd = listenerFD_.peek(); fd >= 0) {
        close(fd);
        listenerFD_.set(-1);
        struct stat st;
        if (lstat(options_.socketPath.c_str(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_) {
            unlink(options_.socketPath.c_str());
        }
    }
    authToken_.clear();
    removeTokenFile();
    std::size_t waiting = waitConnections_.size();
    // Waiting clients only see their connection end here. For them to get a "closed" reply,
    // signalShutdown has to run before stop.
    waitConnections_.clear();
    // A copy, because closeConnection erases from connections_ and would upset a loop over the map
    // itself. The copy also keeps each connection alive during its turn.
    auto connections = connections_;
    for (auto& [raw, connection] : connections) closeConnection(*connection);
    if (waiting > 0) {
        waitPoint_.didChange();
        cLISocketServerLog().notice("Closed {} wait connection FD(s) on stop", waiting);
    }
    cLISocketServerLog().notice("Socket server stopped");
}

// --- Accepting ---

void CLISocketServer::addListenerSource() {
    listenerSource_ = g_unix_fd_add(listenerFD_.peek(), G_IO_IN,
                                    reinterpret_cast<GUnixFDSourceFunc>(&CLISocketServer::onListenerReady), this);
}

void CLISocketServer::removeListenerSource() {
    if (listenerSource_) g_source_remove(listenerSource_);
    if (resumeSource_) g_source_remove(resumeSource_);
    listenerSource_ = 0;
    resumeSource_ = 0;
}

int CLISocketServer::onListenerReady(int, unsigned, void* data) {
    static_cast<CLISocketServer*>(data)->acceptPending();
    // This holds even when acceptPending has just removed the source to pause: GLib does not bring
    // a destroyed source back.
    return G_SOURCE_CONTINUE;
}

int CLISocketServer::onResumeListener(void* data) {
    auto* self = static_cast<CLISocketServer*>(data);
    // The timer ends with this call, so its number is forgotten first; a later
    // removeListenerSource must not try to remove it again.
    self->resumeSource_ = 0;
    if (self->listenerFD_.peek() >= 0) self->addListenerSource();
    return G_SOURCE_REMOVE;
}

void CLISocketServer::acceptPending() {
    // A bounded batch per turn keeps a flood of connections from starving the rest of the loop.
    for (int i = 0; i < 64; ++i) {
        int listener = listenerFD_.peek();
        int fd = acceptFunction ? acceptFunction(listener)
                                : accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // An accepted connection ends the shortage, so the next one is logged again. During a
            // shortage the error is logged once, not after every pause.
            acceptExhaustionLogged_ = false;
            addConnection(fd);
            continue;
        }
        int error = errno;
        // An interrupted call or a client that gave up in the queue says nothing about the next
        // one. Both still use up a turn of the 64.
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // The pending connection stays queued and the listener stays readable: rest instead
            // of spinning until descriptors are free again.
            if (!acceptExhaustionLogged_) {
                cLISocketServerLog().error("Cannot accept CLI connection: {}", errorText(error));
                acceptExhaustionLogged_ = true;
            }
            if (listenerSource_) {
                g_source_remove(listenerSource_);
                listenerSource_ = 0;
            }
            if (!resumeSource_) {
                resumeSource_ = platform::addTimeout("CLISocketServer accept pause",
                                                     static_cast<guint>(options_.acceptPause.count()),
                                                     &CLISocketServer::onResumeListener, this);
            }
        }
        // Reached when the queue is empty (EAGAIN), after a pause was set up and on any other
        // error.
        return;
    }
}

void CLISocketServer::addConnection(int fd) {
    auto connection = std::make_shared<Connection>();
    connection->server = this;
    connection->fd = fd;
    // Entered before any check, so that a refused client goes through the same closeConnection as
    // the others. The local reference keeps the object alive until this function returns.
    connections_.emplace(connection.get(), connection);

    // Only the user's own processes may talk to the server, whatever the socket's mode.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != getuid()) {
        sendError(*connection, "Authentication failed");
        cLISocketServerLog().error("CLI auth rejected: peer belongs to another user");
        closeConnection(*connection);
        return;
    }
    // A hangup or error also wakes the callback; recv then reports it as the end of the stream or
    // a failure.
    connection->source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                       reinterpret_cast<GUnixFDSourceFunc>(&CLISocketServer::onConnectionReady),
                                       connection.get());
    connection->timeout = platform::addTimeout("CLISocketServer request timeout",
                                               static_cast<guint>(options_.requestTimeout.count()),
                                               &CLISocketServer::onConnectionTimeout, connection.get());
}

// --- Reading ---

int CLISocketServer::onConnectionReady(int, unsigned, void* data) {
    auto* connection = static_cast<Connection*>(data);
    CLISocketServer* server = connection->server;
    // The calls below may close the connection and drop it from the map. This reference keeps the
    // object for the return line, which reads its fd and source.
    auto keep = server->connections_.at(connection);
    if (connection->state == Connection::State::reading) {
        server->readRequest(*connection);
    } else {
        server->readWhileWaiting(*connection);
    }
    // The source stays only while the connection is open and still watched by it.
    return (keep->fd >= 0 && keep->source) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

int CLISocketServer::onConnectionTimeout(void* data) {
    auto* connection = static_cast<Connection*>(data);
    CLISocketServer* server = connection->server;
    // Returning G_SOURCE_REMOVE ends this timer, so closeConnection must not find its number and
    // remove it as well.
    connection->timeout = 0;
    auto keep = server->connections_.at(connection);
    server->sendError(*connection, "Invalid message format");
    server->closeConnection(*connection);
    return G_SOURCE_REMOVE;
}

// Reads until a newline, the end of the stream or an empty socket. In the last case the partial
// request stays in the buffer and the timer keeps running, so a slow client does not gain time by
// sending a little at once.
void CLISocketServer::readRequest(Connection& c) {
    char chunk[4096];
    while (true) {
        ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            c.buffer.append(chunk, static_cast<std::size_t>(n));
            // Only the new chunk needs searching, as an earlier newline would have ended the loop.
            // The search comes before the size check, so a chunk that completes the request is
            // taken even when it passes the limit.
            if (std::memchr(chunk, '\n', static_cast<std::size_t>(n))) break;
            if (c.buffer.size() > options_.maxRequestBytes) {
                sendError(c, "Invalid message format");
                closeConnection(c);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return; // wait for more
        break; // end of stream or a failed read: take what arrived
    }
    // The request is in, so its time limit ends; a waiting client may stay for as long as its file
    // is open.
    if (c.timeout) {
        g_source_remove(c.timeout);
        c.timeout = 0;
    }
    handleRequest(c);
}

void CLISocketServer::readWhileWaiting(Connection& c) {
    // Bytes from a waiting client are thrown away; only its going away matters.
    char chunk[512];
    while (true) {
        ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // recv gave 0 or a real error. A client that only shuts down its sending side counts as
        // gone too, so it must keep that side open while it waits.
        clientDisconnected(c);
        return;
    }
}

// --- Requests ---

void CLISocketServer::handleRequest(Connection& c) {
    // With exceptions off, bad JSON gives a discarded value. The whole buffer is parsed, so
    // anything but white space after the newline makes the request invalid.
    Json request = Json::parse(c.buffer, nullptr, false);
    c.buffer.clear();
    // A waiting connection can live long, so the memory of its request is given back. The parsed
    // value has its own copies of the strings.
    c.buffer.shrink_to_fit();
    if (request.is_discarded() || !request.is_object() || !request.contains("action") ||
        !request["action"].is_string()) {
        sendError(c, "Invalid message format");
        closeConnection(c);
        return;
    }
    const auto token = request.find("token");
    // Checked before the action is looked at, so an unauthenticated client does not learn which
    // actions exist. The test for an empty authToken_ matters because tokensEqual finds two empty
    // strings equal.
    if (token == request.end() || !token->is_string() || authToken_.empty() ||
        !tokensEqual(token->get_ref<const std::string&>(), authToken_)) {
        sendError(c, "Authentication failed");
        cLISocketServerLog().error("CLI auth rejected: token missing or mismatched");
        closeConnection(c);
        return;
    }
    const auto& action = request["action"].get_ref<const std::string&>();
    if (action == "open") {
        handleOpen(c, &request);
    } else if (action == "activate") {
        handleActivate(c);
    } else {
        sendError(c, "Unknown action: " + action);
        closeConnection(c);
    }
}

// requestPointer must point to a Json object that lives through the call; handleRequest passes its
// own local one.
void CLISocketServer::handleOpen(Connection& c, const void* requestPointer) {
    const Json& request = *static_cast<const Json*>(requestPointer);
    const auto files = request.find("files");
    bool valid = files != request.end() && files->is_array() && !files->empty();
    if (valid) {
        // One entry that is not a string spoils the whole request: no file is opened, not even the
        // good ones.
        for (const auto& file : *files) valid = valid && file.is_string();
    }
    if (!valid) {
        sendError(c, "Missing or empty 'files' array");
        closeConnection(c);
        return;
    }
    const auto waitValue = request.find("wait");
    // Only a JSON true waits; 1, "true" or a missing value means no wait.
    bool wait = waitValue != request.end() && waitValue->is_boolean() && waitValue->get<bool>();

    // Relative paths resolve against the program's working folder; the companion sends
    // absolute ones.
    std::vector<FileURL> urls;
    urls.reserve(files->size());
    for (const auto& file : *files) urls.emplace_back(std::filesystem::path(file.get_ref<const std::string&>()));

    // The handler may call stop, which drops the map's reference. This one keeps c valid for the
    // fd check after it.
    auto keep = connections_.at(&c);
    if (fileOpenHandler) fileOpenHandler(urls, wait);
    if (c.fd < 0) return; // stopped by the handler

    // Replies and waiting go by the first file alone. For /a and /b with wait, both reach the
    // handler, but the client is released when /a closes; closing /b sends it nothing.
    const std::string first = urls.front().path();
    if (!wait) {
        sendReply(c, "opened", &first, nullptr);
        closeConnection(c);
        return;
    }
    // One waiter per file: an earlier one is told its file is closed rather than left hanging.
    if (auto previous = waitConnections_.find(urls.front()); previous != waitConnections_.end()) {
        auto displaced = previous->second;
        // Taken out before it is closed, as closeConnection does not touch waitConnections_. The
        // copy in displaced keeps the connection alive meanwhile.
        waitConnections_.erase(previous);
        sendReply(*displaced, "closed", &first, nullptr);
        closeConnection(*displaced);
    }
    // From here on readiness goes to readWhileWaiting. The connection gets two replies in all:
    // "opened" now and "closed" later.
    c.state = Connection::State::waiting;
    c.waitURL = urls.front();
    waitConnections_[urls.front()] = keep;
    waitPoint_.didChange();
    sendReply(c, "opened", &first, nullptr);
}

void CLISocketServer::handleActivate(Connection& c) {
    // Held for the same reason as in handleOpen: the handler may stop the server.
    auto keep = connections_.at(&c);
    if (activationHandler) {
        activationHandler();
    } else {
        cLISocketServerLog().info("CLI activate without an activation handler");
    }
    if (c.fd < 0) return;
    sendReply(c, "activated", nullptr, nullptr);
    closeConnection(c);
}

// --- Waiting clients ---

void CLISocketServer::clientDisconnected(Connection& c) {
    auto keep = connections_.at(&c);
    // The entry is dropped only when it is this connection's own, so one client leaving cannot
    // release the place of another waiting for the same file.
    if (auto entry = waitConnections_.find(c.waitURL); entry != waitConnections_.end() && entry->second.get() == &c) {
        waitConnections_.erase(entry);
        waitPoint_.didChange();
        cLISocketServerLog().notice("CLI client disconnected: {}", priv(c.waitURL.lastPathComponent()));
    }
    closeConnection(c);
}

void CLISocketServer::signalFileClosed(const FileURL& url) {
    platform::assertMainThread("CLISocketServer::signalFileClosed");
    auto entry = waitConnections_.find(url);
    if (entry == waitConnections_.end()) return;
    // This copy keeps the connection alive once the entry is gone and closeConnection has dropped
    // the other reference. A file nobody waits for returns above without a reply.
    auto connection = entry->second;
    waitConnections_.erase(entry);
    waitPoint_.didChange();
    sendReply(*connection, "closed", &url.path(), nullptr);
    closeConnection(*connection);
    cLISocketServerLog().notice("Signaled CLI: file closed — {}", priv(url.lastPathComponent()));
}

void CLISocketServer::signalShutdown() {
    platform::assertMainThread("CLISocketServer::signalShutdown");
    auto entries = std::move(waitConnections_);
    // A moved-from map is valid but need not be empty, so it is cleared explicitly. Observers told
    // below then find no waiters. The listener stays open: this releases waiting clients and stops
    // nothing else.
    waitConnections_.clear();
    if (entries.empty()) return;
    waitPoint_.didChange();
    for (auto& [url, connection] : entries) {
        sendReply(*connection, "closed", &url.path(), nullptr);
        closeConnection(*connection);
    }
    cLISocketServerLog().notice("Signaled {} CLI wait connection(s) on shutdown", entries.size());
}

// --- Replies ---

void CLISocketServer::sendReply(Connection& c, std::string_view status, const std::string* file,
                                const std::string* message) {
    // Already closed, perhaps by a handler; there is no descriptor to write to.
    if (c.fd < 0) return;
    Json reply = Json::object();
    reply["status"] = status;
    if (file) reply["file"] = *file;
    if (message) reply["message"] = *message;
    std::string text;
    try {
        // An indent of -1 keeps the reply on one line, such as {"file":"/a","status":"opened"}, so
        // the newline added below marks its end. Bytes that are not valid UTF-8 are replaced
        // instead of making dump throw.
        text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        return;
    }
    text.push_back('\n');
    // A client that already went away must not take the program down with SIGPIPE.
    (void)send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Only sends and logs; the caller still has to close the connection.
void CLISocketServer::sendError(Connection& c, const std::string& message) {
    sendReply(c, "error", nullptr, &message);
    cLISocketServerLog().error("CLI error: {}", priv(message));
}

// The sources go first, then the descriptor, then the map entry, so no callback can run with a
// closed descriptor or a freed object. A second call on a connection still held does nothing.
// Waiters must be taken out of waitConnections_ by the caller, or a closed connection would stay
// there.
void CLISocketServer::closeConnection(Connection& c) {
    if (c.source) g_source_remove(c.source);
    if (c.timeout) g_source_remove(c.timeout);
    c.source = 0;
    c.timeout = 0;
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    connections_.erase(&c); // may free c: callers hold a reference while they still use it
}

} // namespace penvarro::cli
