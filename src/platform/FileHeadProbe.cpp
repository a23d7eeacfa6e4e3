/*
 * Both questions are answered with direct system calls and no state is kept between them. Whatever
 * goes wrong, the caller gets an empty optional without the reason.
 */
#include "platform/FileHeadProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace penvarro::platform {

std::optional<bool> FileHeadProbe::isDirectory(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return S_ISDIR(info.st_mode);
}

std::optional<FileHeadProbe::Head> FileHeadProbe::readHead(const std::string& path, std::span<std::uint8_t> buffer) {
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting. The type is then checked
    // on the descriptor, so it is the opened file that is judged, even if the path changes
    // meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Head head;
    // A read may return less than asked, so this repeats until the buffer is full or the file
    // ends.
    while (head.length < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + head.length, buffer.size() - head.length);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        head.length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // With a 16-byte buffer, a 100-byte file gives length 16 and true; a 10-byte file gives 10 and
    // false.
    head.fileIsLonger = std::cmp_greater(info.st_size, head.length);
    return head;
}

} // namespace penvarro::platform
