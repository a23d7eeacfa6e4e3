#pragma once

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestSupport.h"

namespace penvarro::test {

// A folder short enough for socket paths (the build tree's may not fit sockaddr_un).
class ShortDir {
public:
    ShortDir() {
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp("pvcli-XXXXXX", &error);
        if (!made) {
            std::string message = error ? error->message : "g_dir_make_tmp failed";
            g_clear_error(&error);
            throw std::runtime_error(message);
        }
        path_ = made;
        g_free(made);
    }
    ~ShortDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ShortDir(const ShortDir&) = delete;
    ShortDir& operator=(const ShortDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A blocking connect to a Unix socket; -1 when nobody answers.
inline int connectUnix(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A client of the socket server driven from the test's main thread: it sends, then runs the
// main loop (where the server lives) until the reply or the end of the stream arrives.
class TestClient {
public:
    explicit TestClient(const std::filesystem::path& socketPath) : fd_(connectUnix(socketPath)) {}
    ~TestClient() { closeNow(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends everything (the request must fit the socket buffer: the server reads on the loop).
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    void closeNow() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    // The next line (without its line feed), or nullopt at the end of the stream or timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        runMainLoopUntil([&] { return pump(), buffer_.find('\n') != std::string::npos || eof_; }, timeout);
        auto newline = buffer_.find('\n');
        if (newline == std::string::npos) return std::nullopt;
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
    }
    // The next line parsed as JSON (null when there is none or it is not JSON).
    nlohmann::json readReply(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto line = readLine(timeout);
        if (!line) return nullptr;
        auto parsed = nlohmann::json::parse(*line, nullptr, false);
        return parsed.is_discarded() ? nlohmann::json(nullptr) : parsed;
    }
    // True once the server closed the connection (with nothing more unread).
    bool waitForEOF(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        runMainLoopUntil([&] { return pump(), eof_; }, timeout);
        return eof_ && buffer_.empty();
    }
    // Bytes that arrived and were not read as lines yet.
    const std::string& pending() {
        pump();
        return buffer_;
    }
    bool sawEOF() {
        pump();
        return eof_;
    }

private:
    void pump() {
        if (fd_ < 0) {
            eof_ = true;
            return;
        }
        char chunk[4096];
        while (!eof_) {
            ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            eof_ = true;
        }
    }

    int fd_;
    std::string buffer_;
    bool eof_ = false;
};

// The number of open descriptors of this process.
inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

} // namespace penvarro::test
