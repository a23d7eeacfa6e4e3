// penvarro [--wait|-w] [FILE...]
//
// Opens files in the running Penvarro, or brings it to the front when no file is given. With
// --wait it returns only once the first file is closed again, so that it can serve as the
// editor of Git and similar tools (GIT_EDITOR="penvarro --wait"). When no Penvarro answers,
// it starts one and tries again for about ten seconds.
//
// The exchange: one line of JSON to the socket $XDG_RUNTIME_DIR/penvarro/penvarro.sock (else
// <cache folder>/penvarro/socket/penvarro.sock) with the token from
// <data folder>/penvarro/socket.token, then one line of JSON back ("opened", "closed",
// "activated" or "error"). Both the socket and the token file must belong to the user.

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr const char*
    kUsage = "Usage: penvarro [--wait|-w] [FILE...]\n"
             "Opens FILEs in Penvarro, or brings Penvarro to the front when no file is given.\n"
             "  -w, --wait   return only when the first file is closed (GIT_EDITOR=\"penvarro --wait\")\n"
             "  -h, --help   show this help\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "penvarro: %s\n", message.c_str());
    return 1;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path homeFolder() {
    if (auto home = env("HOME"); !home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The program's data folder, found the way the program finds it.
fs::path tokenFilePath() {
    if (auto home = env("PENVARRO_HOME"); !home.empty()) return fs::path(home) / "data" / "socket.token";
    fs::path dataHome = env("XDG_DATA_HOME");
    if (dataHome.empty() || !dataHome.is_absolute()) dataHome = homeFolder() / ".local" / "share";
    return dataHome / "penvarro" / "socket.token";
}

// The program's cache folder, found the way the program finds it.
fs::path cacheFolder() {
    if (auto home = env("PENVARRO_HOME"); !home.empty()) return fs::path(home) / "cache";
    fs::path cacheHome = env("XDG_CACHE_HOME");
    if (cacheHome.empty() || !cacheHome.is_absolute()) cacheHome = homeFolder() / ".cache";
    return cacheHome / "penvarro";
}

// Where the program listens, by its rules: PENVARRO_SOCKET, else the user's runtime folder
// (when it is an absolute path to a folder of the user's own), else the cache folder; never a
// shared folder such as /tmp, where another user could take the name first.
fs::path socketPath() {
    if (auto path = env("PENVARRO_SOCKET"); !path.empty()) return path;
    if (fs::path runtime = env("XDG_RUNTIME_DIR"); runtime.is_absolute()) {
        struct stat st;
        if (lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            return runtime / "penvarro" / "penvarro.sock";
        }
    }
    return cacheFolder() / "socket" / "penvarro.sock";
}

// The program to start when none answers: beside an installed companion
// (<prefix>/lib/penvarro/bin/penvarro → <prefix>/bin/penvarro), else in the build tree.
std::optional<fs::path> applicationPath() {
    if (auto path = env("PENVARRO_APP"); !path.empty()) return fs::path(path);
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    fs::path installed = self.parent_path().parent_path().parent_path().parent_path() / "bin" / "penvarro";
    if (access(installed.c_str(), X_OK) == 0 && !fs::equivalent(installed, self, ec)) return installed;
    for (fs::path dir = self.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt", ec)) {
            fs::path built = dir / "src" / "app" / "penvarro";
            if (access(built.c_str(), X_OK) == 0) return built;
            break;
        }
        if (dir == dir.parent_path()) break;
    }
    return std::nullopt;
}

// Starts the program with the files, detached from this process and its terminal.
bool launchApplication(const fs::path& app, const std::vector<std::string>& files) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // A second fork so the program is not our child and no zombie is left behind.
        if (fork() != 0) _exit(0);
        setsid();
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        std::vector<char*> argv;
        std::string program = app.string();
        argv.push_back(program.data());
        std::vector<std::string> copies = files;
        for (auto& file : copies) argv.push_back(file.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return true;
}

enum class ConnectResult { connected, noServer, foreign };

// Connects when the socket is the user's own and a server answers there.
ConnectResult connectToServer(const fs::path& path, int& fd, std::string& problem) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return ConnectResult::noServer;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
        problem = path.string() + " is not the user's own socket; not sending the token there";
        return ConnectResult::foreign;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        problem = "socket path too long: " + path.string();
        return ConnectResult::foreign;
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = std::string("cannot create a socket: ") + std::strerror(errno);
        return ConnectResult::foreign;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
        return ConnectResult::noServer;
    }
    // The file could have been swapped since lstat: the peer itself must be the user's.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != getuid()) {
        close(fd);
        fd = -1;
        problem = path.string() + " is served by another user; not sending the token there";
        return ConnectResult::foreign;
    }
    return ConnectResult::connected;
}

std::optional<std::string> readToken(const fs::path& path, std::string& problem) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot read the token file " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        close(fd);
        problem = "the token file " + path.string() + " is not private to the user (owner and mode 0600)";
        return std::nullopt;
    }
    std::string token;
    char chunk[256];
    while (token.size() < 4096) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        token.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    if (token.empty()) {
        problem = "the token file " + path.string() + " is empty";
        return std::nullopt;
    }
    return token;
}

bool sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads replies until the exchange is over; the exit status of the program.
int readReplies(int fd, bool wait) {
    std::string buffer;
    bool opened = false;
    char chunk[4096];
    while (true) {
        std::size_t newline;
        while ((newline = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            Json reply = Json::parse(line, nullptr, false);
            if (reply.is_discarded() || !reply.is_object() || !reply.contains("status") ||
                !reply["status"].is_string()) {
                return fail("unexpected reply from Penvarro: " + line);
            }
            const std::string status = reply["status"];
            if (status == "error") {
                std::string message = reply.contains("message") && reply["message"].is_string()
                                          ? reply["message"].get<std::string>()
                                          : std::string("unknown error");
                return fail(message);
            }
            if (status == "opened") {
                if (!wait) return 0;
                opened = true;
                continue;
            }
            if (status == "closed" || status == "activated") return 0;
            return fail("unexpected reply from Penvarro: " + line);
        }
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // With --wait the end of the stream also means the file is done with.
            if (opened) return 0;
            return fail("Penvarro closed the connection without a reply");
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        if (buffer.size() > (1 << 20)) return fail("reply from Penvarro too long");
    }
}

} // namespace

int main(int argc, char** argv) {
    bool wait = false;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "-w" || arg == "--wait")) {
            wait = true;
        } else if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "penvarro: unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    // The program resolves relative paths against its own folder, so send absolute ones.
    for (auto& file : files) {
        std::error_code ec;
        fs::path absolute = fs::absolute(file, ec);
        if (!ec) file = absolute.string();
    }

    const fs::path socket = socketPath();
    int fd = -1;
    std::string problem;
    ConnectResult result = connectToServer(socket, fd, problem);
    if (result == ConnectResult::foreign) return fail(problem);
    if (result == ConnectResult::noServer) {
        auto app = applicationPath();
        if (!app) return fail("Penvarro is not running and the program to start was not found");
        if (!launchApplication(*app, files)) return fail(std::string("cannot start Penvarro: ") + std::strerror(errno));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (result == ConnectResult::noServer && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            result = connectToServer(socket, fd, problem);
        }
        if (result == ConnectResult::foreign) return fail(problem);
        if (result == ConnectResult::noServer) {
            return fail("Penvarro did not answer at " + socket.string() + " after it was started");
        }
    }

    auto token = readToken(tokenFilePath(), problem);
    if (!token) {
        close(fd);
        return fail(problem);
    }
    Json request = {{"action", files.empty() ? "activate" : "open"}, {"token", *token}};
    if (!files.empty()) {
        request["files"] = files;
        request["wait"] = wait;
    }
    std::string line;
    try {
        line = request.dump();
    } catch (const std::exception&) {
        close(fd);
        return fail("a file name is not valid UTF-8");
    }
    line.push_back('\n');
    if (!sendAll(fd, line)) {
        close(fd);
        return fail(std::string("cannot send to Penvarro: ") + std::strerror(errno));
    }
    int status = readReplies(fd, wait && !files.empty());
    close(fd);
    return status;
}
