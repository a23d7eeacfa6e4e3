#include "documents/FileBytes.h"
#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace penvarro::documents {

platform::Result<std::string, FileError> readFileBytes(const std::string& path, std::uint64_t limit,
                                                       const std::string& tooLargeDescription) {
    auto tooLarge = [&] {
        FileError error(EFBIG, "read", path);
        return tooLargeDescription.empty() ? error : error.withDescription(tooLargeDescription);
    };
    // Non-blocking, so that a named pipe cannot hang the open; only regular files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return platform::failure(FileError::fromErrno("open", path));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return platform::failure(FileError::fromErrno("read", path));
    }
    if (S_ISDIR(info.st_mode)) {
        return platform::failure(FileError(EISDIR, "read", path));
    }
    if (!S_ISREG(info.st_mode)) {
        // Pipes, sockets and devices never end or block: they are not documents.
        return platform::failure(FileError(EINVAL, "read", path).withDescription("The item is not a regular file."));
    }
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        return platform::failure(tooLarge());
    }
    // Files that grow meanwhile are read on to the end, up to the limit.
    auto bytes = platform::readToEnd(fd, static_cast<std::uint64_t>(info.st_size), limit);
    if (!bytes) {
        if (bytes.error() == EFBIG) return platform::failure(tooLarge());
        errno = bytes.error();
        return platform::failure(FileError::fromErrno("read", path));
    }
    return std::move(*bytes);
}

bool writeAllBytes(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace penvarro::documents
