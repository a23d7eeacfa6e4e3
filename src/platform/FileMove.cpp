#include "platform/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace penvarro::platform {

namespace {

FileSystemError moveError(const std::string& path) {
    return FileSystemError::fromErrno("move", path);
}

} // namespace

Result<void, FileSystemError> FileMove::renameNoReplace(const std::string& from, const std::string& to) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) return failure(moveError(from));
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return failure(moveError(errno == EEXIST ? to : from));
    // The file system has no RENAME_NOREPLACE (EINVAL is also what a folder moved into itself
    // gives; the fallbacks below report that case the same way).
    if (!S_ISDIR(source.st_mode)) {
        // A hard link fails atomically when `to` exists.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) != 0) {
                int error = errno;
                (void)::unlink(to.c_str());
                errno = error;
                return failure(moveError(from));
            }
            return {};
        }
        if (errno == EEXIST) return failure(moveError(to));
        if (errno != EPERM && errno != EOPNOTSUPP) return failure(moveError(from));
        // No hard links either (FAT and the like): fall through to the checked rename.
    }
    // Checked rename: something made at `to` between the check and the rename could be
    // replaced if it is a file (or an empty folder for a folder move). Only file systems
    // without RENAME_NOREPLACE get here.
    if (existsNoFollow(to)) {
        errno = EEXIST;
        return failure(moveError(to));
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return failure(moveError(from));
    return {};
}

Result<void, FileSystemError> FileMove::moveNoReplace(const std::string& from, const std::string& to,
                                                      const FileCopy::Options& options) {
    auto renamed = renameNoReplace(from, to);
    if (renamed || renamed.error().code != EXDEV) return renamed;
    // Another file system: copy everything, then remove the original only once the whole copy
    // is in place. A failed copy has already removed its own partial result.
    auto copied = FileCopy::copy(from, to, options);
    if (!copied) {
        auto error = copied.error();
        error.operation = "move";
        return failure(error);
    }
    auto removed = removeTree(from);
    if (!removed) {
        // The copy is complete at `to`; what is left of the original stays for the user.
        auto error = removed.error();
        error.operation = "remove the original of";
        return failure(error);
    }
    return {};
}

Result<void, FileSystemError> createFileExclusively(const std::string& path, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return failure(FileSystemError::fromErrno("create", path));
    ::close(fd);
    return {};
}

Result<void, FileSystemError> createFolderExclusively(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), mode) != 0) return failure(FileSystemError::fromErrno("create", path));
    return {};
}

bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace penvarro::platform
