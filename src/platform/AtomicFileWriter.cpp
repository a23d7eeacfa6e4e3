/*
 * Replaces a file by filling a temporary sibling and renaming it into place. The target's name is
 * touched only by the rename, so an earlier failure leaves it alone. The first failure decides the
 * error, and its errno is copied before cleanup calls can overwrite it.
 */
#include "platform/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace penvarro::platform {

bool AtomicFileWriter::writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<void, AtomicFileWriter::Error> AtomicFileWriter::replace(const std::filesystem::path& target,
                                                                std::string_view bytes, unsigned mode) {
    // A bare name such as "a.txt" has no parent, so the template becomes "./.a.txt.XXXXXX". It
    // stays in the target's folder because rename cannot cross file systems.
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // Made with O_EXCL and mode 0600 before any byte is in it.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failure(Error{Error::Step::createTemporary, errno});
    // The chain stops at the first failure, so errno still belongs to that step.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int code = ok ? 0 : errno;
    // A close error counts only if nothing failed before it.
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return failure(Error{Error::Step::write, code});
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        code = errno;
        ::unlink(temporary.c_str());
        return failure(Error{Error::Step::rename, code});
    }
    // The new name is only durable once the folder's entry is on disk too.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return {};
}

} // namespace penvarro::platform
