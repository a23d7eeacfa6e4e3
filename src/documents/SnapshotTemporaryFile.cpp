/*
 * Writes a text snapshot to a uniquely named file and ties that file's life to one object.
 * create() opens the file, hands its path to the object and then writes; moving passes the duty to
 * unlink on to the new object.
 */
#include "documents/SnapshotTemporaryFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "model/UUID.h"
#include "platform/Paths.h"

namespace penvarro::documents {

std::optional<SnapshotTemporaryFile> SnapshotTemporaryFile::create(const std::string& text,
                                                                   const std::filesystem::path& folder) {
    const std::filesystem::path dir = folder.empty() ? platform::Paths::tempDir() : folder;
    const std::filesystem::path path = dir / ("penvarro-snapshot-" + model::UUID::random().string());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    // Built only after the open succeeded, so a name clash never unlinks somebody else's file.
    SnapshotTemporaryFile file(path);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt; // `file` removes the partial file
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::nullopt;
    return file;
}

SnapshotTemporaryFile::SnapshotTemporaryFile(SnapshotTemporaryFile&& other) noexcept : path_(std::move(other.path_)) {
    // An empty path marks an object that no longer owns a file, so its destructor unlinks nothing.
    other.path_.clear();
}

SnapshotTemporaryFile::~SnapshotTemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

} // namespace penvarro::documents
