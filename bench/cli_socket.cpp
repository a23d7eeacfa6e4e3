/*
 * Times a file-open request over a Unix domain socket, with client and server sharing one thread.
 * The server starts once, in a fresh temporary folder, and its token goes into a request text that
 * is built once and sent unchanged in each iteration. The open handler does nothing, so the figure
 * covers the exchange and not the opening of files.
 */
#include "cli/CLISocketServer.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace cliSocketBench {

using penvarro::cli::CLISocketServer;

// One non-waiting "open": connect, request, reply, close. The server runs on this thread's
// main loop, which is turned until the reply is in.
static void CLISocketOpenRoundTrip(benchmark::State& state) {
    gchar* folder = g_dir_make_tmp("pvbench-XXXXXX", nullptr);
    CLISocketServer::Options options;
    options.socketPath = std::filesystem::path(folder) / "s.sock";
    options.tokenFilePath = std::filesystem::path(folder) / "socket.token";
    CLISocketServer server(options);
    server.fileOpenHandler = [](const auto&, bool) {};
    server.start();
    const std::string request = R"({"action":"open","token":")" + server.authToken() +
                                R"(","files":["/home/user/notes/today.md"]})"
                                "\n";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, options.socketPath.c_str());

    for (auto _ : state) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel completes this from the listening socket's backlog, so it succeeds before the
        // main loop has let the server accept.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            state.SkipWithError("connect failed");
            close(fd);
            break;
        }
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string reply;
        char chunk[256];
        while (reply.find('\n') == std::string::npos) {
            // Neither call may block, since the server can answer only when this thread turns its
            // loop. With no data yet recv returns -1 and the loop goes round again; 0 means the
            // server closed the connection.
            g_main_context_iteration(nullptr, FALSE);
            ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0)
                reply.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0)
                break;
        }
        close(fd);
        benchmark::DoNotOptimize(reply);
    }
    server.stop();
    std::filesystem::remove_all(folder);
    g_free(folder);
}
BENCHMARK(CLISocketOpenRoundTrip)
    ->Name("cli_socket/OpenRoundTrip")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace cliSocketBench
