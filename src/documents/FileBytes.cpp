#include "documents/FileBytes.h"
#include "platform/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace penvarro::documents {

namespace {

struct AfterReadHook {
    std::mutex mutex;
    std::function<void(const std::string&)> hook;
};

AfterReadHook& afterReadHook() {
    static AfterReadHook hook;
    return hook;
}

platform::FileChangeMonitor::Signature signatureOfStat(const struct stat& st) {
    return {static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size),
            st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec};
}

// One read of the whole file, with the descriptor's state before and after it.
platform::Result<FileBytesAndState, FileError> readOnce(const std::string& path, std::uint64_t limit,
                                                        const std::string& tooLargeDescription,
                                                        std::optional<platform::FileChangeMonitor::Signature>& before) {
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
    before = signatureOfStat(info);
    // Files that grow meanwhile are read on to the end, up to the limit.
    auto bytes = platform::readToEnd(fd, static_cast<std::uint64_t>(info.st_size), limit);
    if (!bytes) {
        if (bytes.error() == EFBIG) return platform::failure(tooLarge());
        errno = bytes.error();
        return platform::failure(FileError::fromErrno("read", path));
    }
    if (::fstat(fd, &info) != 0) {
        return platform::failure(FileError::fromErrno("read", path));
    }
    return FileBytesAndState{std::move(*bytes), signatureOfStat(info)};
}

} // namespace

platform::FileChangeMonitor::Signature signatureOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    return signatureOfStat(info);
}

void setAfterFileReadHookForTesting(std::function<void(const std::string& path)> hook) {
    std::lock_guard guard(afterReadHook().mutex);
    afterReadHook().hook = std::move(hook);
}

platform::Result<FileBytesAndState, FileError> readFileBytesAndState(const std::string& path, std::uint64_t limit,
                                                                     const std::string& tooLargeDescription) {
    constexpr int kTries = 4;
    std::optional<platform::Result<FileBytesAndState, FileError>> last;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::optional<platform::FileChangeMonitor::Signature> before;
        auto read = readOnce(path, limit, tooLargeDescription, before);
        const bool settled = !read || (before && *before == read->signature);
        last.emplace(std::move(read));
        if (settled) break;
    }
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard guard(afterReadHook().mutex);
        hook = afterReadHook().hook;
    }
    if (hook) hook(path);
    return std::move(*last);
}

platform::Result<std::string, FileError> readFileBytes(const std::string& path, std::uint64_t limit,
                                                       const std::string& tooLargeDescription) {
    auto read = readFileBytesAndState(path, limit, tooLargeDescription);
    if (!read) return platform::failure(read.error());
    return std::move(read->bytes);
}

bool overwriteInPlace(int fd, std::string_view bytes, bool& changed) {
    changed = false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    const off_t oldSize = info.st_size;
    const off_t newSize = static_cast<off_t>(bytes.size());
    if (newSize > 0 && ::fallocate(fd, 0, 0, newSize) != 0) {
        const int error = errno;
        if (error != EOPNOTSUPP && error != ENOSYS) {
            // A full disk or a size limit: the old length comes back (a partial reservation
            // may have grown the file) and nothing of the text was touched.
            if (::fstat(fd, &info) == 0 && info.st_size != oldSize) {
                (void)::ftruncate(fd, oldSize);
            }
            errno = error;
            return false;
        }
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    off_t offset = 0;
    while (left > 0) {
        ssize_t n = ::pwrite(fd, p, left, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            if (offset == 0 && ::fstat(fd, &info) == 0 && info.st_size != oldSize) {
                (void)::ftruncate(fd, oldSize);
            }
            errno = error;
            return false;
        }
        changed = true;
        p += n;
        left -= static_cast<std::size_t>(n);
        offset += n;
    }
    changed = changed || newSize != oldSize;
    // Cut last: until here the old bytes past the new text were still in place.
    if (::ftruncate(fd, newSize) != 0) {
        return false;
    }
    // Synced so that a failure the disk reports late (full disk, quota, a network file
    // system) still counts as a failed write.
    return ::fsync(fd) == 0;
}

namespace {

// Writes one block, retrying short writes and EINTR.
bool writeBlock(int fd, const char* p, std::size_t left) {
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

// Large texts are written through a small buffer that stays in the cache. A text is mostly
// memory the program has just filled (made from the editor's changes), and the kernel's first
// read of each such page can cost far more than copying it (under a hypervisor that shadows
// page tables, a fault per page): a 50 MB write from the text itself then takes several times
// as long as through a reused buffer.
constexpr std::size_t kStagingBytes = std::size_t{1} << 20;

} // namespace

bool writeAllBytes(int fd, std::string_view bytes) {
    if (bytes.size() <= kStagingBytes) {
        return writeBlock(fd, bytes.data(), bytes.size());
    }
    thread_local std::unique_ptr<char[]> staging;
    if (!staging) {
        staging = std::make_unique_for_overwrite<char[]>(kStagingBytes);
    }
    for (std::size_t offset = 0; offset < bytes.size(); offset += kStagingBytes) {
        const std::size_t length = std::min(kStagingBytes, bytes.size() - offset);
        std::memcpy(staging.get(), bytes.data() + offset, length);
        if (!writeBlock(fd, staging.get(), length)) {
            return false;
        }
    }
    return true;
}

} // namespace penvarro::documents
