#include "documents/DefaultAtomicDocumentFileReplacer.h"

#include "documents/FileBytes.h"

#include <glib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

namespace penvarro::documents {

namespace {

const platform::Logger& defaultAtomicDocumentFileReplacerLog() {
    static const platform::Logger log{"com.penvarro.app", "DocumentFileWriter"};
    return log;
}

constexpr std::size_t kMaxNameBytes = NAME_MAX; // 255 on Linux file systems
constexpr int kMaxSymlinkHops = 40;             // the kernel's own limit
constexpr std::size_t kUUIDLength = 36;

std::string directoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// The path a chain of symbolic links at `path` ends in (which may not exist yet: a dangling
// link is saved by creating its target). Writing beside that final target, not beside the
// link, keeps the link pointing at the edited file.
platform::Result<std::string, FileError> resolveFinalTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return platform::failure(FileError::fromErrno("resolve the link", path));
        }
        std::string target(buffer.data(), static_cast<std::size_t>(length));
        current = (!target.empty() && target.front() == '/') ? target : joinPath(directoryOf(current), target);
    }
    return platform::failure(FileError(ELOOP, "resolve the link", path));
}

// Copies what a replace must carry over from the original: the user.* extended attributes, the
// access ACL, owner and group (refused for other owners' files when not running as root, which
// is ignored), and permission bits. Missing attribute support is not an error: there is nothing
// to copy.
void copyMetadata(const std::string& original, int temporaryFd, const struct stat& info) {
    // Attributes first, while the temporary file is still writable by its owner: user.*
    // attributes need write permission, which the original's mode may take away (a read-only
    // file would otherwise lose its tags and recorded encoding).
    ssize_t listSize = ::listxattr(original.c_str(), nullptr, 0);
    std::vector<char> names(listSize > 0 ? static_cast<std::size_t>(listSize) : 0);
    if (listSize > 0) {
        listSize = ::listxattr(original.c_str(), names.data(), names.size());
    }
    for (std::size_t offset = 0; listSize > 0 && offset < static_cast<std::size_t>(listSize);) {
        std::string name(names.data() + offset);
        offset += name.size() + 1;
        // The access ACL too: without it the mode's group bits (which then hold the ACL's mask)
        // would hand the owning group whatever the named users and groups were granted.
        if (name.rfind("user.", 0) != 0 && name != "system.posix_acl_access") {
            continue;
        }
        ssize_t valueSize = ::getxattr(original.c_str(), name.c_str(), nullptr, 0);
        if (valueSize < 0) {
            continue;
        }
        std::vector<char> value(static_cast<std::size_t>(valueSize) + 1);
        valueSize = ::getxattr(original.c_str(), name.c_str(), value.data(), value.size());
        if (valueSize < 0) {
            continue;
        }
        (void)::fsetxattr(temporaryFd, name.c_str(), value.data(), static_cast<std::size_t>(valueSize), 0);
    }

    if (::fchown(temporaryFd, info.st_uid, info.st_gid) != 0) {
        // Not allowed to give the file away; keeping the group is often still possible.
        (void)::fchown(temporaryFd, static_cast<uid_t>(-1), info.st_gid);
    }
    // After chown, which clears set-id bits.
    (void)::fchmod(temporaryFd, info.st_mode & 07777);
}

// Moves `from` to `to` only when nothing is at `to`.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // File systems without RENAME_NOREPLACE: a hard link fails as atomically when `to` exists.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return -1;
    }
    (void)::unlink(from.c_str());
    return 0;
}

// The process's umask, read without changing it (umask() itself would race with other threads).
mode_t currentUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    mode_t mask = 022;
    if (!status) {
        return mask;
    }
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned value;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

void syncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // Some file systems refuse to sync a folder; the rename itself has happened either way.
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

DefaultAtomicDocumentFileReplacer::DefaultAtomicDocumentFileReplacer() = default;

std::string DefaultAtomicDocumentFileReplacer::temporaryFileName(const std::string& targetName) {
    char* uuid = g_uuid_string_random();
    std::string name = temporaryFilePrefix(targetName);
    for (const char* c = uuid; *c; ++c) {
        name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
    }
    g_free(uuid);
    return name;
}

std::string DefaultAtomicDocumentFileReplacer::temporaryFilePrefix(const std::string& targetName) {
    const std::string marker = ".penvarro-write-";
    std::string name = targetName;
    std::size_t room = kMaxNameBytes - 1 - marker.size() - kUUIDLength;
    if (name.size() > room) {
        std::size_t cut = room;
        // Do not split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return "." + name + marker;
}

int DefaultAtomicDocumentFileReplacer::removeAbandonedTemporaryFiles(const std::string& target) {
    const std::string directory = directoryOf(target);
    const std::string prefix = temporaryFilePrefix(nameOf(target));
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) {
        return 0;
    }
    int removed = 0;
    const int folderFd = ::dirfd(folder);
    while (struct dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kUUIDLength || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened {};
        struct stat named {};
        // A writer holds its temporary file locked until it is renamed or removed: an unlocked
        // one belongs to a save that was cut short.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino && ::unlinkat(folderFd, name.c_str(), 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(folder);
    if (removed > 0) {
        defaultAtomicDocumentFileReplacerLog().notice("Removed {} temporary file(s) left by an interrupted save of {}",
                                                      removed, platform::pub(nameOf(target)));
    }
    return removed;
}

platform::Result<void, FileError> DefaultAtomicDocumentFileReplacer::replace(std::string_view bytes,
                                                                             const platform::FileURL& url,
                                                                             const platform::FilePresenter* presenter) {
    auto replaced = replaceNotingState(bytes, url, presenter);
    if (!replaced) {
        return platform::failure(replaced.error());
    }
    return {};
}

platform::Result<std::optional<platform::FileChangeMonitor::Signature>, FileError> DefaultAtomicDocumentFileReplacer::
    replaceNotingState(std::string_view bytes, const platform::FileURL& url, const platform::FilePresenter* presenter) {
    std::optional<platform::FileChangeMonitor::Signature> placed;
    auto resolved = resolveFinalTarget(url.path());
    if (!resolved) {
        return platform::failure(resolved.error());
    }
    const std::string target = *resolved;
    const std::string directory = directoryOf(target);

    removeAbandonedTemporaryFiles(target);

    // 1. The new bytes in a private temporary file beside the target, locked for as long as
    // it exists under its name (a save cut short leaves it unlocked for the next save to remove).
    std::string temporaryPath;
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        temporaryPath = joinPath(directory, temporaryFileName(nameOf(target)));
        fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return platform::failure(FileError::fromErrno("create a temporary file for", target));
        }
        // Another save's clean-up may have taken the file between its creation and the lock:
        // then the name is gone, and a new one is made.
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
            ::lstat(temporaryPath.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
            named.st_dev != opened.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        return platform::failure(FileError(EAGAIN, "create a temporary file for", target));
    }
    bool renamed = false;
    auto cleanUp = [&] {
        // Removed while still locked, so no other save's clean-up takes it meanwhile.
        if (!renamed) {
            (void)::unlink(temporaryPath.c_str());
        }
        ::close(fd);
    };
    if (!writeAllBytes(fd, bytes)) {
        auto error = FileError::fromErrno("write", target);
        cleanUp();
        return platform::failure(error);
    }
    if (::fsync(fd) != 0) {
        auto error = FileError::fromErrno("write", target);
        cleanUp();
        return platform::failure(error);
    }

    // 2. Swap it in while no one else in the program reads or writes the file.
    std::optional<FileError> accessError;
    platform::FileCoordinator coordinator(presenter);
    auto coordination = coordinator.coordinateWriting(
        url, platform::FileCoordinationWritingOptions::forReplacing, [&](const platform::FileURL& handed) {
            // Logged under the document's own name, which for a link is the link's, not its target's.
            const std::string documentName = handed.lastPathComponent();
            struct stat info {};
            if (::stat(target.c_str(), &info) == 0) {
                defaultAtomicDocumentFileReplacerLog().notice("Replacing existing file {}",
                                                              platform::pub(documentName));
                copyMetadata(target, fd, info);
                if (::rename(temporaryPath.c_str(), target.c_str()) != 0) {
                    accessError = FileError::fromErrno("replace", target);
                    return;
                }
            } else {
                defaultAtomicDocumentFileReplacerLog().notice("First-save move for {} - no snapshot (creation)",
                                                              platform::pub(documentName));
                // The temporary file was private while it was written; a new document gets the
                // mode any newly created file would have.
                (void)::fchmod(fd, 0666 & ~currentUmask());
                if (renameNoReplace(temporaryPath, target) != 0) {
                    accessError = FileError::fromErrno("move into place", target);
                    return;
                }
            }
            renamed = true;
            // The state of the file just put in place, from the file itself: the name may
            // already show another program's file.
            placed = signatureOfDescriptor(fd);
            syncDirectory(directory);
        });
    cleanUp();
    if (accessError) {
        return platform::failure(*accessError);
    }
    if (!coordination) {
        return platform::failure(FileError::fromCoordination(coordination.error(), target));
    }
    return placed;
}

} // namespace penvarro::documents
