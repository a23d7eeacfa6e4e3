/*
 * Starts a real server on a Unix socket in a temporary folder and talks to it through client
 * sockets, checking replies, waits, file permissions and resource use. The fixture starts the
 * server before a test body runs and records its handler calls in plain members that the tests
 * read afterwards. Server and test share the main thread, so the server only makes progress while
 * a client read or a helper runs the main loop. Work that would block that loop goes to a separate
 * thread or a forked child. A request must carry the running server's token, so it is built after
 * start and before stop.
 */
#include "cli/CLISocketServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "CLITestSupport.h"

namespace cLISocketServerTests {

using namespace std::chrono_literals;
using nlohmann::json;
using penvarro::cli::CLISocketServer;
using penvarro::platform::FileURL;
using penvarro::platform::LogCapture;
using penvarro::test::ShortDir;
using penvarro::test::TestClient;

namespace {

// Holds the arguments of one fileOpenHandler call, so a test can check the normalized paths and
// the wait flag after the loop has run.
struct OpenCall {
    std::vector<std::string> paths;
    bool wait = false;
};

// gtest builds a new fixture for each test, so folder, server, token and recorded calls never
// carry over from one test to the next.
class CLISocketTest : public testing::Test {
protected:
    void SetUp() override {
        server = makeServer();
        server->start();
        // A fatal failure in SetUp makes gtest skip the test body, so bodies can assume a
        // listening server.
        ASSERT_GE(server->listenerFD(), 0);
    }
    void TearDown() override {
        // Also runs after tests that stopped the server themselves, so stop has to tolerate a
        // second call.
        if (server) server->stop();
    }

    // Returns a server that is configured but not started. Its handlers capture this fixture, so
    // it must not run the loop after the fixture is gone; calls to extra servers land in the same
    // opens and activations.
    std::unique_ptr<CLISocketServer> makeServer(std::filesystem::path socket = {}) {
        CLISocketServer::Options options;
        options.socketPath = socket.empty() ? dir / "s.sock" : socket;
        // Read once, here: changing requestTimeout later affects only servers made afterwards.
        options.requestTimeout = requestTimeout;
        auto made = std::make_unique<CLISocketServer>(options);
        made->fileOpenHandler = [this](const std::vector<FileURL>& urls, bool wait) {
            OpenCall call;
            for (const auto& url : urls) call.paths.push_back(url.path());
            call.wait = wait;
            opens.push_back(call);
        };
        made->activationHandler = [this] { ++activations; };
        return made;
    }

    // Asks the server rather than the folder, so it follows whichever server the fixture holds
    // now; server must not be null.
    std::filesystem::path socketPath() const { return server->options().socketPath; }
    // The token is empty after stop and different after the next start, so don't keep a copy
    // across a restart.
    std::string token() const { return server->authToken(); }

    // One request line with the server's token.
    std::string openRequest(const std::vector<std::string>& files, bool wait) const {
        json request = {{"action", "open"}, {"token", token()}, {"files", files}, {"wait", wait}};
        // dump escapes line feeds inside strings, so the one appended here is the only raw one and
        // marks the end of the request.
        return request.dump() + "\n";
    }

    // Declared before server, hence destroyed after it: the folder is removed only once the server
    // object is gone.
    ShortDir dir;
    std::chrono::milliseconds requestTimeout = 10s;
    std::unique_ptr<CLISocketServer> server;
    std::vector<OpenCall> opens;
    int activations = 0;
};

// --- Exchange ---

struct ExchangeCase {
    // Becomes the suffix of the gtest name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::string request; // "@T@" becomes the server's token
    json reply;
    // Defaults to 0, so each refused row also checks that the open handler was not reached.
    int openCalls = 0;
    // Ends the request by shutting down the client's sending side; the receiving side stays open
    // for the reply.
    bool closeWithoutLineFeed = false;
};

class CLISocketExchange : public CLISocketTest, public testing::WithParamInterface<ExchangeCase> {};

json errorReply(const std::string& message) {
    return {{"status", "error"}, {"message", message}};
}

// The rows pin down the order of the checks: message shape and a string action first, then the
// token, then the action's name, then the files. A wrong token with an unknown action therefore
// gets the authentication error, and a missing action is a format error even with a good token.
// The placeholder is needed because the table is built before any server, and so any token,
// exists.
std::vector<ExchangeCase> exchangeCases() {
    const json invalid = errorReply("Invalid message format");
    const json denied = errorReply("Authentication failed");
    const json noFiles = errorReply("Missing or empty 'files' array");
    return {
        {"NoBytes", "", invalid, 0, true},
        {"NotJSON", "hello\n", invalid},
        {"Array", "[1,2]\n", invalid},
        {"Number", "42\n", invalid},
        {"NoAction",
         R"({"token":"@T@","files":["/a"]})"
         "\n",
         invalid},
        {"ActionNotString",
         R"({"action":1,"token":"@T@"})"
         "\n",
         invalid},
        {"BytesAfterLineFeed",
         R"({"action":"activate","token":"@T@"})"
         "\nxyz",
         invalid},
        {"NoToken",
         R"({"action":"open","files":["/a"]})"
         "\n",
         denied},
        {"TokenNotString",
         R"({"action":"open","token":5,"files":["/a"]})"
         "\n",
         denied},
        {"WrongToken",
         R"({"action":"open","token":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","files":["/a"]})"
         "\n",
         denied},
        {"WrongTokenBeforeUnknownAction",
         R"({"action":"frobnicate","token":"nope"})"
         "\n",
         denied},
        {"UnknownAction",
         R"({"action":"frobnicate","token":"@T@"})"
         "\n",
         errorReply("Unknown action: frobnicate")},
        {"ActionIsCaseSensitive",
         R"({"action":"Open","token":"@T@","files":["/a"]})"
         "\n",
         errorReply("Unknown action: Open")},
        {"FilesMissing",
         R"({"action":"open","token":"@T@"})"
         "\n",
         noFiles},
        {"FilesEmpty",
         R"({"action":"open","token":"@T@","files":[]})"
         "\n",
         noFiles},
        {"FilesNotArray",
         R"({"action":"open","token":"@T@","files":"/a"})"
         "\n",
         noFiles},
        {"FilesHoldNumber",
         R"({"action":"open","token":"@T@","files":["/a",2]})"
         "\n",
         noFiles},
        {"Open",
         R"({"action":"open","token":"@T@","files":["/a/./b/../c.md"]})"
         "\n",
         {{"status", "opened"}, {"file", "/a/c.md"}},
         1},
        {"OpenWaitAsStringDoesNotWait",
         R"({"action":"open","token":"@T@","files":["/x.md"],"wait":"true"})"
         "\n",
         {{"status", "opened"}, {"file", "/x.md"}},
         1},
        {"OpenWithoutLineFeedAtEndOfStream",
         R"({"action":"open","token":"@T@","files":["/y.md"]})",
         {{"status", "opened"}, {"file", "/y.md"}},
         1,
         true},
        {"Activate",
         R"({"action":"activate","token":"@T@","files":5})"
         "\n",
         {{"status", "activated"}}},
    };
}

TEST_P(CLISocketExchange, OneReplyThenClosed) {
    const auto& row = GetParam();
    std::string request = row.request;
    // Replaces the first placeholder only, so a row can hold just one. Base64 has no quotes or
    // backslashes, so the token fits into the JSON text without escaping.
    if (auto at = request.find("@T@"); at != std::string::npos) request.replace(at, 3, token());

    TestClient client(socketPath());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(request));
    if (row.closeWithoutLineFeed) client.shutdownWrite();

    EXPECT_EQ(client.readReply(), row.reply);
    // Also fails when unread bytes are left over, so a second reply on the connection would be
    // caught here.
    EXPECT_TRUE(client.waitForEOF()) << "the connection stays open after a single reply";
    EXPECT_EQ(static_cast<int>(opens.size()), row.openCalls);
    for (const auto& call : opens) EXPECT_FALSE(call.wait);
    // Derived from the expected reply: only a row that expects "activated" may have called the
    // activation handler, and exactly once.
    EXPECT_EQ(activations, row.reply.value("status", "") == "activated" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CLISocketExchange, testing::ValuesIn(exchangeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class CLISocketExchangeMore : public CLISocketTest {};

TEST_F(CLISocketExchangeMore, RelativePathResolvesAgainstTheWorkingFolder) {
    TestClient client(socketPath());
    client.send(openRequest({"notes/./today.md"}, false));
    // The expected path goes through FileURL as well, so both sides are spelled the same way even
    // if the working folder's own path gets normalized.
    auto expected = FileURL(std::filesystem::current_path() / "notes/today.md").path();
    EXPECT_EQ(client.readReply(), json({{"status", "opened"}, {"file", expected}}));
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].paths, std::vector<std::string>{expected});
}

TEST_F(CLISocketExchangeMore, TokenIsFreshBase64OfThirtyTwoBytes) {
    // Base64 writes 4 characters for each started group of 3 bytes: 32 bytes make 11 groups, so 44
    // characters. The last group holds only 2 bytes, which gives the single '=' at the end.
    EXPECT_EQ(token().size(), 44u);
    EXPECT_EQ(token().back(), '=');
    EXPECT_TRUE(CLISocketServer::tokensEqual(token(), token()));
    EXPECT_TRUE(CLISocketServer::tokensEqual("", ""));
    EXPECT_FALSE(CLISocketServer::tokensEqual("abc", "abd"));
    // A token that is a prefix of the other must not match, so the comparison has to take the
    // length into account.
    EXPECT_FALSE(CLISocketServer::tokensEqual("abc", "abcd"));
}

// --- Waiting ---

class CLISocketWaiting : public CLISocketTest {};

// A waiting client gets two lines on one connection: "opened" at once and "closed" when its file
// is closed. The stream ends only after the second.
TEST_F(CLISocketWaiting, SignalFileClosedAnswersTheWaiter) {
    TestClient client(socketPath());
    client.send(openRequest({"/w/a.md", "/w/./b.md"}, true));
    EXPECT_EQ(client.readReply(), json({{"status", "opened"}, {"file", "/w/a.md"}}));
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].paths, (std::vector<std::string>{"/w/a.md", "/w/b.md"}));
    EXPECT_TRUE(opens[0].wait);
    EXPECT_TRUE(server->isWaitingFor(FileURL("/w/a.md")));
    EXPECT_FALSE(server->isWaitingFor(FileURL("/w/b.md"))) << "only the first file is waited for";

    // Closing the second file must not answer the client. If it did, the next reply would arrive
    // before the first file is closed, or would name b.md.
    server->signalFileClosed(FileURL("/w/b.md"));
    // Spelled differently from the request on purpose: waits are matched by normalized path, and
    // /w/x/../a.md becomes /w/a.md.
    server->signalFileClosed(FileURL("/w/x/../a.md"));
    EXPECT_EQ(client.readReply(), json({{"status", "closed"}, {"file", "/w/a.md"}}));
    EXPECT_TRUE(client.waitForEOF());
    EXPECT_FALSE(server->isWaitingFor(FileURL("/w/a.md")));
}

TEST_F(CLISocketWaiting, ClientDisconnectEndsTheWaitWithoutReply) {
    {
        TestClient client(socketPath());
        client.send(openRequest({"/w/a.md"}, true));
        // Reading "opened" first makes sure the request was handled before the client closes at
        // the end of this block.
        ASSERT_EQ(client.readReply()["status"], "opened");
    }
    // The server can notice the hang-up only on the main loop, so the loop is run until the wait
    // is gone, and then until the connection itself is released.
    EXPECT_TRUE(penvarro::test::runMainLoopUntil([&] { return !server->isWaitingFor(FileURL("/w/a.md")); }));
    EXPECT_TRUE(penvarro::test::runMainLoopUntil([&] { return server->connectionCount() == 0; }));
}

TEST_F(CLISocketWaiting, ShutdownAnswersEveryWaiter) {
    TestClient first(socketPath()), second(socketPath());
    first.send(openRequest({"/w/a.md"}, true));
    second.send(openRequest({"/w/b.md"}, true));
    ASSERT_EQ(first.readReply()["status"], "opened");
    ASSERT_EQ(second.readReply()["status"], "opened");

    // Unlike stop, which ends waiters without a word, this sends each one its "closed" line before
    // closing the connection.
    server->signalShutdown();
    EXPECT_EQ(first.readReply(), json({{"status", "closed"}, {"file", "/w/a.md"}}));
    EXPECT_EQ(second.readReply(), json({{"status", "closed"}, {"file", "/w/b.md"}}));
    EXPECT_TRUE(first.waitForEOF());
    EXPECT_TRUE(second.waitForEOF());
    EXPECT_FALSE(server->isWaitingFor(FileURL("/w/a.md")));
    EXPECT_FALSE(server->isWaitingFor(FileURL("/w/b.md")));
}

TEST_F(CLISocketWaiting, StopDropsWaitersAndRemovesItsFiles) {
    TestClient client(socketPath());
    client.send(openRequest({"/w/a.md"}, true));
    ASSERT_EQ(client.readReply()["status"], "opened");
    // Copied before stop, so the check below doesn't depend on what the options hold afterwards.
    auto tokenFile = server->options().tokenFilePath;
    ASSERT_TRUE(std::filesystem::exists(tokenFile));

    server->stop();
    EXPECT_TRUE(client.waitForEOF()) << "stop ends a waiter without a reply";
    // symlink_status doesn't follow links, so even a dangling link left at the socket path would
    // count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketPath())));
    EXPECT_FALSE(std::filesystem::exists(tokenFile));
    EXPECT_EQ(penvarro::test::connectUnix(socketPath()), -1);
    EXPECT_EQ(server->listenerFD(), -1);
    EXPECT_TRUE(server->authToken().empty());
}

// One file has one waiter. The newcomer takes over the wait and the earlier client is told
// "closed", although the file itself is still open, so that it doesn't hang.
TEST_F(CLISocketWaiting, SecondWaitForTheSameFileDisplacesTheFirst) {
    TestClient first(socketPath()), second(socketPath());
    first.send(openRequest({"/w/a.md"}, true));
    ASSERT_EQ(first.readReply()["status"], "opened");
    second.send(openRequest({"/w/./a.md"}, true));
    ASSERT_EQ(second.readReply()["status"], "opened");

    EXPECT_EQ(first.readReply(), json({{"status", "closed"}, {"file", "/w/a.md"}}));
    EXPECT_TRUE(first.waitForEOF());
    // The wait still exists after the first client's connection has ended, so that cleanup must
    // not remove the entry that now belongs to the second client.
    EXPECT_TRUE(server->isWaitingFor(FileURL("/w/a.md")));

    server->signalFileClosed(FileURL("/w/a.md"));
    EXPECT_EQ(second.readReply(), json({{"status", "closed"}, {"file", "/w/a.md"}}));
}

TEST_F(CLISocketWaiting, WaiterThatSendsBytesKeepsWaiting) {
    TestClient client(socketPath());
    client.send(openRequest({"/w/a.md"}, true));
    ASSERT_EQ(client.readReply()["status"], "opened");
    client.send("more bytes\n{\"action\":\"activate\"}\n");
    // Nothing observable happens when the extra bytes are ignored, so there is no condition to
    // wait for; the loop simply gets time to read them.
    penvarro::test::runMainLoopFor(100ms);
    EXPECT_TRUE(server->isWaitingFor(FileURL("/w/a.md")));
    EXPECT_TRUE(client.pending().empty());
    EXPECT_EQ(activations, 0);

    server->signalFileClosed(FileURL("/w/a.md"));
    EXPECT_EQ(client.readReply(), json({{"status", "closed"}, {"file", "/w/a.md"}}));
}

// --- Hardening ---

class CLISocketHardening : public CLISocketTest {};

TEST_F(CLISocketHardening, SilentClientDoesNotDelayOthersAndTimesOut) {
    // The timeout is taken over when a server is made, so the short one needs a new server. The
    // old one is stopped first because both use the same socket path.
    server->stop();
    requestTimeout = 300ms;
    server = makeServer();
    server->start();

    TestClient silent(socketPath());
    TestClient other(socketPath());
    other.send(openRequest({"/h/a.md"}, false));
    EXPECT_EQ(other.readReply(1s)["status"], "opened");
    // Must still be open here, which shows that the other client was served before the 300 ms
    // limit ended the silent one.
    EXPECT_FALSE(silent.sawEOF());

    // The silent client sent nothing, so this reply comes from the timeout: running out of time is
    // answered like a malformed request.
    EXPECT_EQ(silent.readReply(), errorReply("Invalid message format"));
    EXPECT_TRUE(silent.waitForEOF());
}

TEST_F(CLISocketHardening, EndlessRequestIsRefused) {
    TestClient client(socketPath());
    std::atomic<bool> sent{false};
    // The 16 chunks of 64 KiB make 1 MiB, more than the socket buffer may hold. A blocking send on
    // the main thread would then stall the loop that has to drain it. The descriptor is captured
    // by value, so the thread never touches the client object.
    std::thread writer([&, fd = client.fd()] {
        std::string chunk(64 * 1024, 'x');
        for (int i = 0; i < 16; ++i) {
            // Once the server has closed, send fails and the loop ends early; MSG_NOSIGNAL turns
            // what would be a fatal SIGPIPE into that error.
            if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
        }
        sent = true;
    });
    EXPECT_EQ(client.readReply(), errorReply("Invalid message format"));
    EXPECT_TRUE(client.waitForEOF());
    // Joined before client goes out of scope, since its destructor closes the descriptor the
    // thread is using.
    writer.join();
    EXPECT_TRUE(opens.empty());
    EXPECT_EQ(server->connectionCount(), 0u);
}

TEST_F(CLISocketHardening, ClientGoneBeforeTheReplyDoesNotKillTheProgram) {
    {
        // The loop doesn't run inside this block, so the client has already closed when the server
        // first sees the request. The bytes stay queued, the file is opened, and the reply goes to
        // a closed peer, which by default raises SIGPIPE.
        TestClient client(socketPath());
        client.send(openRequest({"/h/gone.md"}, false));
    }
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return opens.size() == 1; }));
    {
        TestClient client(socketPath());
        client.send(openRequest({"/h/gone-wait.md"}, true));
    }
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return opens.size() == 2; }));
    // The waiting client is gone by now; signalling its file must be harmless whether or not the
    // server has already dropped the wait.
    server->signalFileClosed(FileURL("/h/gone-wait.md"));

    TestClient after(socketPath());
    after.send(openRequest({"/h/after.md"}, false));
    EXPECT_EQ(after.readReply()["status"], "opened");
}

TEST_F(CLISocketHardening, TokenFileIsPrivateAndNewAtEachStart) {
    auto tokenFile = server->options().tokenFilePath;
    struct stat st;
    // lstat looks at the entry itself, so a link to a regular file would fail the next check.
    ASSERT_EQ(lstat(tokenFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Exactly the token's length, so the file has no trailing line feed.
    EXPECT_EQ(st.st_size, 44);
    std::string first = penvarro::test::readFile(tokenFile);
    EXPECT_EQ(first, token());

    server->stop();
    EXPECT_FALSE(std::filesystem::exists(tokenFile));
    // Restarts the same object, which shows that the token is made by start and not by the
    // constructor.
    server->start();
    std::string second = penvarro::test::readFile(tokenFile);
    EXPECT_EQ(second.size(), 44u);
    EXPECT_NE(first, second);
    EXPECT_EQ(second, token());
}

TEST_F(CLISocketHardening, SocketFileIsOwnersOnly) {
    struct stat st;
    ASSERT_EQ(lstat(socketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the group and other bits are masked: 0600 and 0700 both pass, while 0660 leaves 060 and
    // fails.
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, getuid());
}

// Start must fail and leave the path untouched when something other than a socket is there; a
// server that simply unlinked the path before binding would destroy it.
TEST_F(CLISocketHardening, ForeignFilesAtTheSocketPathAreLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::function<bool(const std::filesystem::path&)> intact;
    };
    auto target = dir / "target.txt";
    // Known content in the link's target reveals a write that goes through the link.
    std::ofstream(target) << "keep me";
    std::vector<Case> cases = {
        {"regular file", [](const auto& p) { std::ofstream(p) << "user data"; },
         [](const auto& p) { return penvarro::test::readFile(p) == "user data"; }},
        {"symbolic link", [&](const auto& p) { std::filesystem::create_symlink(target, p); },
         [&](const auto& p) {
             return std::filesystem::is_symlink(p) && std::filesystem::read_symlink(p) == target &&
                    penvarro::test::readFile(target) == "keep me";
         }},
        {"folder", [](const auto& p) { std::filesystem::create_directory(p); },
         [](const auto& p) { return std::filesystem::is_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index comes from the element's address, giving other-0, other-1 and other-2. This
        // works only while c is a reference into cases, not a copy.
        auto path = dir / (std::string("other-") + std::to_string(&c - cases.data()));
        c.make(path);
        LogCapture capture;
        auto other = makeServer(path);
        other->start();
        EXPECT_EQ(other->listenerFD(), -1);
        EXPECT_TRUE(capture.contains("Failed to bind socket"));
        EXPECT_TRUE(c.intact(path));
    }
}

TEST_F(CLISocketHardening, LiveServerIsNotDisturbedAndStaleSocketIsReplaced) {
    {
        LogCapture capture;
        // Same path as the running server: a connectable socket must be kept, while the one nobody
        // serves further down must be replaced.
        auto second = makeServer(socketPath());
        second->start();
        EXPECT_EQ(second->listenerFD(), -1);
        EXPECT_TRUE(capture.contains("Failed to bind socket"));
    }
    TestClient client(socketPath());
    client.send(openRequest({"/h/still.md"}, false));
    EXPECT_EQ(client.readReply()["status"], "opened") << "the first server still serves";

    // A socket of ours that nobody serves any more (a crashed run) is taken over.
    auto stale = dir / "stale.sock";
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, stale.c_str());
        // Binding creates the socket file and close doesn't remove it. That leaves a path where
        // connect is refused, just as after a crash.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    auto third = makeServer(stale);
    third->start();
    EXPECT_GE(third->listenerFD(), 0);
    third->stop();
    server->start(); // the fixture's token file went with third's stop
}

TEST_F(CLISocketHardening, SocketPathThatDoesNotFitIsRefused) {
    LogCapture capture;
    // sun_path holds 108 bytes on Linux, so a 120-character name is too long whatever the folder
    // is called.
    auto other = makeServer(dir / std::string(120, 'p'));
    other->start();
    EXPECT_EQ(other->listenerFD(), -1);
    EXPECT_TRUE(capture.contains("Failed to bind socket"));
}

TEST_F(CLISocketHardening, PeerOfAnotherUserIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    // Open the door on purpose so the peer check is what stops the client.
    chmod(dir.path().c_str(), 0755);
    chmod(socketPath().c_str(), 0666);
    // Request and path are built before fork, so the child only needs plain system calls.
    const std::string request = openRequest({"/h/intruder.md"}, false);
    const std::string path = socketPath().string();
    int result[2];
    ASSERT_EQ(pipe2(result, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. Exit codes 3 and 4 tell a failed switch from a failed connect in the status check
        // below.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char reply[512];
        ssize_t total = 0, n;
        while (total < static_cast<ssize_t>(sizeof reply) &&
               (n = recv(fd, reply + total, sizeof reply - total, 0)) > 0) {
            total += n;
        }
        (void)!write(result[1], reply, static_cast<std::size_t>(total));
        // _exit skips destructors and exit handlers. A normal return would have the child tear
        // down the fixture and delete the folder the parent still uses.
        _exit(0);
    }
    // While the parent holds a write end, read never reports the end of the pipe and the loop
    // below would run until its timeout.
    close(result[1]);
    // A blocking read would stop the main loop, and with it the server that the child is waiting
    // for.
    fcntl(result[0], F_SETFL, O_NONBLOCK);
    std::string reply;
    bool done = false;
    penvarro::test::runMainLoopUntil([&] {
        char chunk[512];
        ssize_t n;
        while ((n = read(result[0], chunk, sizeof chunk)) > 0) reply.append(chunk, static_cast<std::size_t>(n));
        if (n == 0) done = true;
        return done;
    });
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // With exceptions off, an empty or broken reply parses to a discarded value, which fails the
    // comparison instead of throwing.
    EXPECT_EQ(json::parse(reply, nullptr, false), errorReply("Authentication failed"));
    EXPECT_TRUE(opens.empty()) << "a valid token from another user's process opens nothing";
}

// Seeded so a failure can be replayed; no timing involved.
TEST_F(CLISocketHardening, FuzzedRequestsGetAnErrorOrACloseNeverAnUnauthenticatedCall) {
    std::mt19937 random(20260612);
    // Returns 0 to n - 1; n must be positive, since a zero would divide by zero.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<json> wrongValues = {json(nullptr),  json(17),           json(-1.5),
                                           json(true),     json::array(),      json::array({1, "a"}),
                                           json::object(), json({{"k", "v"}}), json(std::string(300, 'z'))};
    const std::vector<std::string> errors = {"Invalid message format", "Authentication failed",
                                             "Missing or empty 'files' array"};
    const std::string good = openRequest({"/f/good.md"}, false);

    struct Fuzzed {
        std::string bytes;
        // Says that a success is allowed, not that it is expected. When false, neither handler may
        // be called.
        bool hasToken = false;
        bool closeAfter = false;
    };
    auto makeRequest = [&]() -> Fuzzed {
        Fuzzed f;
        switch (pick(9)) {
        case 0: { // truncated valid request
            // The length is at most size - 3, so the closing brace is always cut off and the
            // object can't be complete. The keys are dumped in alphabetical order, token before
            // wait, so a late cut still contains the whole token.
            f.bytes = good.substr(0, static_cast<std::size_t>(pick(static_cast<int>(good.size()) - 2)));
            f.hasToken = f.bytes.find(token()) != std::string::npos;
            if (pick(2))
                f.bytes += "\n";
            else
                f.closeAfter = true;
            break;
        }
        case 1: { // random bytes, NULs and invalid UTF-8 included
            int length = pick(200);
            for (int i = 0; i < length; ++i) f.bytes.push_back(static_cast<char>(pick(256)));
            f.bytes += "\n";
            break;
        }
        case 2: { // a wrong type for one key, with or without the token
            json request = {{"action", pick(2) ? "open" : "activate"}, {"files", {"/f/a.md"}}, {"wait", false}};
            f.hasToken = pick(2);
            // One letter off; the token may itself begin with an x.
            const std::string wrongToken = (token()[0] == 'x' ? "y" : "x") + token().substr(1);
            request["token"] = f.hasToken ? json(token()) : json(wrongToken);
            const char* keys[] = {"action", "token", "files", "wait"};
            const char* key = keys[pick(4)];
            json value = wrongValues[static_cast<std::size_t>(pick(static_cast<int>(wrongValues.size())))];
            // A boolean is a right type for "wait" (and true would make a waiting client).
            if (std::string(key) == "wait" && value.is_boolean()) value = "yes";
            request[key] = value;
            // The valid token has just been overwritten, so the request no longer carries it.
            if (std::string(key) == "token") f.hasToken = false;
            f.bytes = request.dump() + "\n";
            break;
        }
        case 3: { // huge strings, below and above the request limit
            // The token "x" is wrong too, so even the 1000-character request must not open
            // anything.
            json request = {{"action", "open"}, {"token", "x"}, {"files", {std::string(pick(2) ? 1000 : 70000, 'a')}}};
            f.bytes = request.dump() + "\n";
            break;
        }
        case 4: { // NUL bytes and invalid UTF-8 inside strings
            std::string value = "/f/\xff\xfe";
            // Appended separately because a NUL inside the literal would end the conversion to
            // std::string.
            value.push_back('\0');
            // Put together by hand, since dump throws on invalid UTF-8.
            f.bytes = std::string(R"({"action":"open","token":")") + value + R"(","files":["/a"]})" + "\n";
            break;
        }
        case 5: { // deep nesting
            // Between 1000 and 20999 levels, enough to exhaust the stack of a parser that recurses
            // once per level.
            int depth = 1000 + pick(20000);
            f.bytes = std::string(static_cast<std::size_t>(depth), '[') +
                      std::string(static_cast<std::size_t>(depth), ']') + "\n";
            break;
        }
        case 6: { // several lines
            f.bytes = good + good;
            // Either outcome is accepted here, because the first line is valid on its own and
            // carries the token.
            f.hasToken = true;
            break;
        }
        case 7: { // no line feed, then close
            // Drops the line feed, the closing brace and up to 4 more bytes, at most "alse}" and
            // the line feed. The token stays whole, but the object is never complete.
            f.bytes = good.substr(0, good.size() - 1 - static_cast<std::size_t>(pick(5)) - 1);
            f.hasToken = f.bytes.find(token()) != std::string::npos;
            f.closeAfter = true;
            break;
        }
        default: { // a valid object with an unexpected action and no token
            f.bytes = json({{"action", std::string(static_cast<std::size_t>(pick(50)), 'q')}}).dump() + "\n";
            break;
        }
        }
        return f;
    };

    for (int i = 0; i < 10000; ++i) {
        Fuzzed f = makeRequest();
        std::size_t opensBefore = opens.size();
        int activationsBefore = activations;
        TestClient client(socketPath());
        ASSERT_TRUE(client.connected()) << "request " << i;
        client.send(f.bytes);
        if (f.closeAfter) client.shutdownWrite();
        auto line = client.readLine();
        // A close without a reply is acceptable. A server that merely hangs also yields no line,
        // but then fails the end-of-stream check below.
        if (line) {
            json reply = json::parse(*line, nullptr, false);
            ASSERT_TRUE(reply.is_object()) << "request " << i << ": " << *line;
            std::string status = reply.value("status", "");
            if (status == "error") {
                std::string message = reply.value("message", "");
                // The unknown-action message repeats the client's text, so only its prefix can be
                // compared.
                bool known = std::find(errors.begin(), errors.end(), message) != errors.end() ||
                             message.rfind("Unknown action: ", 0) == 0;
                EXPECT_TRUE(known) << "request " << i << ": " << message;
            } else {
                EXPECT_TRUE(f.hasToken) << "request " << i << " succeeded without the token: " << *line;
            }
        }
        EXPECT_TRUE(client.waitForEOF()) << "request " << i;
        // Checked after the end of the stream, when the server is done with this request, so a
        // late handler call isn't blamed on the next one.
        if (!f.hasToken) {
            ASSERT_EQ(opens.size(), opensBefore) << "request " << i << " opened files without the token";
            ASSERT_EQ(activations, activationsBefore) << "request " << i;
        }
    }
    // A last valid request shows that the server still works after the 10000 others.
    TestClient client(socketPath());
    client.send(good);
    EXPECT_EQ(client.readReply(), json({{"status", "opened"}, {"file", "/f/good.md"}}));
}

TEST_F(CLISocketHardening, ThousandConcurrentClientsEachGetTheirReplyAndNothingLeaks) {
    constexpr int kClients = 1000;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // The soft limit is raised to the hard one because the parent holds a descriptor for each
    // accepted client; the spare 100 cover everything else that is open.
    setrlimit(RLIMIT_NOFILE, &raised);
    ASSERT_GE(raised.rlim_cur, static_cast<rlim_t>(kClients + 100)) << "hard descriptor limit too low";

    // Let connections from a previous test go first.
    penvarro::test::runMainLoopUntil([&] { return server->connectionCount() == 0; });
    // Taken before the pipe is made and with no connections left, so the count at the end must
    // match it exactly.
    std::size_t descriptorsBefore = penvarro::test::openDescriptorCount();

    // The clients run in a child process, so each side needs only its own 1,000 descriptors;
    // everything the child needs is made before fork.
    std::vector<std::string> requests, expected;
    for (int i = 0; i < kClients; ++i) {
        std::string file = "/many/" + std::to_string(i) + ".md";
        requests.push_back(openRequest({file}, false));
        expected.push_back(json({{"status", "opened"}, {"file", file}}).dump() + "\n");
    }
    std::vector<int> fds(kClients, -1);
    std::vector<std::string> replies(kClients);
    // Reserved before fork so that appending in the child needs no allocation. The reply for file
    // 999 is 42 bytes long, well below 128.
    for (auto& r : replies) r.reserve(128);
    const std::string path = socketPath().string();
    int result[2];
    ASSERT_EQ(pipe2(result, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // Connecting everyone before anything is sent keeps all the clients open at the same time.
        // A full backlog makes connect wait until the parent's loop accepts some.
        for (int i = 0; i < kClients; ++i) {
            fds[i] = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fds[i] < 0 || connect(fds[i], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(10);
        }
        for (int i = 0; i < kClients; ++i) {
            if (::send(fds[i], requests[i].data(), requests[i].size(), MSG_NOSIGNAL) < 0) _exit(11);
        }
        int good = 0;
        for (int i = 0; i < kClients; ++i) {
            char chunk[256];
            ssize_t n;
            // Reads to the end of the stream, so extra bytes after the reply also make the
            // comparison fail, and a connection that is never closed blocks here.
            while ((n = recv(fds[i], chunk, sizeof chunk, 0)) > 0)
                replies[i].append(chunk, static_cast<std::size_t>(n));
            if (replies[i] == expected[i]) ++good;
            close(fds[i]);
        }
        (void)!write(result[1], &good, sizeof good);
        _exit(0);
    }
    close(result[1]);
    fcntl(result[0], F_SETFL, O_NONBLOCK);
    // Starts at a value that can't be mistaken for a count from the child.
    int good = -1;
    // The pipe doesn't block, so read gives -1 until the count is there. A write this small is
    // atomic on a pipe, so it never arrives in pieces.
    bool finished = penvarro::test::runMainLoopUntil(
        [&] { return read(result[0], &good, sizeof good) == static_cast<ssize_t>(sizeof good); }, 120s);
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // raised limit to later tests.
    setrlimit(RLIMIT_NOFILE, &limit);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(good, kClients);
    EXPECT_EQ(opens.size(), static_cast<std::size_t>(kClients));
    // The server releases connections on the loop, possibly after the client has seen its reply,
    // so the descriptors can be compared only once the count is 0.
    EXPECT_TRUE(penvarro::test::runMainLoopUntil([&] { return server->connectionCount() == 0; }));
    EXPECT_EQ(penvarro::test::openDescriptorCount(), descriptorsBefore);
}

TEST_F(CLISocketHardening, AcceptOutOfDescriptorsRestsInsteadOfSpinning) {
    int calls = 0;
    // Fails as accept does when the process has no descriptors left. The connection stays in the
    // backlog, so the listener remains readable and a plain retry would be called again at once.
    server->acceptFunction = [&](int) {
        ++calls;
        errno = EMFILE;
        return -1;
    };
    LogCapture capture;
    // Connects although nothing is accepted: the kernel completes the connection from the listen
    // backlog and keeps the request bytes queued.
    TestClient client(socketPath());
    client.send(openRequest({"/h/later.md"}, false));
    penvarro::test::runMainLoopFor(500ms);
    EXPECT_GE(calls, 1);
    // At most 20 tries in 500 ms means a pause of about 25 ms or more between them.
    EXPECT_LE(calls, 20) << "the listener kept the loop busy";
    EXPECT_EQ(capture.lines("CLISocketServer").size(), 1u) << "logged once, not per attempt";

    // Clearing the replacement brings back the real accept, and the client that has been queued
    // all along must now get its reply without reconnecting.
    server->acceptFunction = nullptr;
    EXPECT_EQ(client.readReply(), json({{"status", "opened"}, {"file", "/h/later.md"}}));
}

} // namespace

} // namespace cLISocketServerTests
