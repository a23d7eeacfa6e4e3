/*
 * Copies a file, link, FIFO or folder tree so that the destination name appears only once the copy
 * is complete, and removes trees. FileCopy::copy() checks both paths, builds the copy under a
 * temporary name in the destination folder and renames it into place; on failure it tries to
 * remove the partial copy. copyEntry() handles one entry by its type and, for a folder, recurses
 * through copyFolderContents(). Entries are opened relative to their parent folder's descriptor,
 * while the path strings serve errors and the test hook. One Context carries the options and the
 * fallback buffer through the recursion.
 */
#include "platform/FileCopy.h"

#include "platform/PathText.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "platform/FileMove.h"

namespace penvarro::platform {

namespace {

using Error = std::optional<FileSystemError>;

FileSystemError errnoError(const std::string& path) {
    return FileSystemError::fromErrno("copy", path);
}
FileSystemError codeError(int code, const std::string& path) {
    return FileSystemError{code, "copy", path};
}

// Purely textual: "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string parentOrDot(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Lives for one copy() call. The options are held by reference, and the buffer stays empty until
// copyData() first needs it, then serves the later files too.
struct Context {
    const FileCopy::Options& options;
    std::vector<char> buffer;
};

// Extended attributes (tags, encodings); failures are ignored (file systems without xattrs).
void copyXattrs(int from, int to) {
    // The first call, with size 0, only asks how much room is needed. If the list outgrows that
    // room before the second call, that call fails and no attributes are copied.
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
    if (size <= 0) return;
    std::vector<char> value;
    // The names lie one after another, each ended by a zero byte: after "user.a" the step is 6 + 1
    // = 7 bytes.
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) continue;
        value.resize(static_cast<std::size_t>(length));
        length = ::fgetxattr(from, name, value.data(), value.size());
        if (length < 0) continue;
        (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0);
    }
}

// Runs after the data or the folder's contents are in place, because writing them would move the
// modification time again and a read-only folder mode could block new entries. Owner comes before
// mode, since changing the owner can clear the set-user-ID and set-group-ID bits. Failures here do
// not fail the copy.
void copyMetadata(int from, int to, const struct stat& st) {
    copyXattrs(from, to);
    if (::geteuid() == 0) (void)::fchown(to, st.st_uid, st.st_gid);
    (void)::fchmod(to, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(to, times);
}

Error copyData(int from, int to, const struct stat& st, const std::string& path, Context& ctx) {
    bool useRange = true;
    off_t remaining = st.st_size;
    while (true) {
        if (ctx.options.token.isCancelled()) return codeError(ECANCELED, path);
        ssize_t n;
        if (useRange) {
            // Null offsets make the call use and advance both descriptors' own positions, so a
            // later switch to read() and write() goes on where this stopped. One call moves at
            // most 64 MiB, which also bounds the data copied between two cancellation checks.
            n = ::copy_file_range(from, nullptr, to, nullptr, 64u << 20, 0);
            if (n < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                useRange = false;
                continue;
            }
        } else {
            if (ctx.buffer.empty()) ctx.buffer.resize(1u << 20);
            n = ::read(from, ctx.buffer.data(), ctx.buffer.size());
            if (n > 0) {
                for (ssize_t written = 0; written < n;) {
                    ssize_t w = ::write(to, ctx.buffer.data() + written, static_cast<std::size_t>(n - written));
                    if (w < 0) {
                        if (errno == EINTR) continue;
                        return errnoError(path);
                    }
                    written += w;
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return errnoError(path);
        }
        if (n == 0) break;
        remaining -= n;
    }
    (void)remaining;
    return std::nullopt;
}

Error copyEntry(int srcDir, const char* srcName, const std::string& srcPath, int dstDir, const char* dstName,
                Context& ctx);

Error copyFolderContents(int srcFd, const std::string& srcPath, int dstFd, Context& ctx) {
    // closedir() closes the descriptor given to fdopendir(), and srcFd is still needed to open the
    // children, so the listing gets a duplicate.
    int listFd = ::dup(srcFd);
    if (listFd < 0) return errnoError(srcPath);
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return errnoError(srcPath);
    }
    std::vector<std::string> names;
    // readdir() returns null both at the end and on an error; only errno tells them apart, and it
    // is saved before closedir() can change it.
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        names.emplace_back(name);
    }
    int readError = errno;
    ::closedir(dir);
    if (readError) return codeError(readError, srcPath);
    for (const auto& name : names) {
        if (auto error = copyEntry(srcFd, name.c_str(), joinPath(srcPath, name.c_str()), dstFd, name.c_str(), ctx)) {
            return error;
        }
    }
    return std::nullopt;
}

Error copyEntry(int srcDir, const char* srcName, const std::string& srcPath, int dstDir, const char* dstName,
                Context& ctx) {
    if (ctx.options.token.isCancelled()) return codeError(ECANCELED, srcPath);
    if (ctx.options.faultForTesting) {
        if (int code = ctx.options.faultForTesting(srcPath)) return codeError(code, srcPath);
    }
    struct stat st {};
    if (::fstatat(srcDir, srcName, &st, AT_SYMLINK_NOFOLLOW) != 0) return errnoError(srcPath);

    if (S_ISREG(st.st_mode)) {
        Fd from(::openat(srcDir, srcName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (from.fd < 0) return errnoError(srcPath);
        // O_EXCL refuses a name that already exists, and 0600 keeps the data to the owner until
        // copyMetadata() sets the source's mode.
        Fd to(::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (to.fd < 0) return errnoError(srcPath);
        if (auto error = copyData(from.fd, to.fd, st, srcPath, ctx)) return error;
        copyMetadata(from.fd, to.fd, st);
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        // readlinkat() adds no terminator and cuts long targets silently, so a completely filled
        // buffer counts as possibly cut and is doubled. A 5-byte target gets 6 bytes, returns 5
        // and is ended at index 5.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n;
        while ((n = ::readlinkat(srcDir, srcName, target.data(), target.size())) == ssize_t(target.size())) {
            target.resize(target.size() * 2);
        }
        if (n < 0) return errnoError(srcPath);
        target[static_cast<std::size_t>(n)] = 0;
        if (::symlinkat(target.data(), dstDir, dstName) != 0) return errnoError(srcPath);
        if (::geteuid() == 0) (void)::fchownat(dstDir, dstName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        (void)::utimensat(dstDir, dstName, times, AT_SYMLINK_NOFOLLOW);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        Fd from(::openat(srcDir, srcName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (from.fd < 0) return errnoError(srcPath);
        // 0700 lets the children be created even when the source folder is read-only; the source's
        // mode follows after the contents.
        if (::mkdirat(dstDir, dstName, 0700) != 0) return errnoError(srcPath);
        Fd to(::openat(dstDir, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (to.fd < 0) return errnoError(srcPath);
        if (auto error = copyFolderContents(from.fd, srcPath, to.fd, ctx)) return error;
        copyMetadata(from.fd, to.fd, st);
        return std::nullopt;
    }
    if (S_ISFIFO(st.st_mode)) {
        if (::mkfifoat(dstDir, dstName, st.st_mode & 07777) != 0) return errnoError(srcPath);
        return std::nullopt;
    }
    // Sockets and devices cannot be copied meaningfully into a document folder.
    return std::nullopt;
}

// True when the folder `from` (device, inode) is `folder` or one of its real ancestors.
bool isAncestorOrSelf(const struct stat& from, const std::string& folder) {
    // Resolving links first makes each textual parent a real one; comparing device and inode then
    // finds the folder whatever path it was named by. From "/a/b" the walk tests "/a/b", "/a" and
    // "/".
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return false;
    std::string path = real;
    std::free(real);
    while (true) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && st.st_dev == from.st_dev && st.st_ino == from.st_ino) return true;
        if (path == "/") return false;
        path = parentOrDot(path);
    }
}

// The suffix is 15 + 8 = 23 bytes, which leaves 231 for the name: one of 240 bytes is cut to 231,
// and 1 + 231 + 23 = 255.
std::string temporaryName(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix = ".penvarro-copy-";
    for (int i = 0; i < 8; ++i) suffix += digits[random() % 36];
    // Stay within the 255-byte name limit.
    std::string base = name.substr(0, 255 - 1 - suffix.size());
    return "." + base + suffix;
}

Error removeEntry(int dirFd, const char* name, const std::string& path) {
    if (::unlinkat(dirFd, name, 0) == 0) return std::nullopt;
    // unlinkat() without AT_REMOVEDIR refuses a folder with one of these codes, so any other code
    // is final, and an entry that is already gone counts as removed.
    if (errno != EISDIR && errno != EPERM) {
        if (errno == ENOENT) return std::nullopt;
        return FileSystemError::fromErrno("remove", path);
    }
    Fd folder(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) return FileSystemError::fromErrno("remove", path);
    // A read-only folder (copied with its mode) must be writable to be emptied.
    struct stat st {};
    if (::fstat(folder.fd, &st) == 0 && (st.st_mode & 0700) != 0700) (void)::fchmod(folder.fd, st.st_mode | 0700);
    int listFd = ::dup(folder.fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        return FileSystemError::fromErrno("remove", path);
    }
    // Collected in full first, so the folder is not changed while it is being read.
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* child = entry->d_name;
        if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) continue;
        names.emplace_back(child);
    }
    ::closedir(dir);
    for (const auto& child : names) {
        if (auto error = removeEntry(folder.fd, child.c_str(), joinPath(path, child.c_str()))) return error;
    }
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return FileSystemError::fromErrno("remove", path);
    }
    return std::nullopt;
}

} // namespace

// A link at the path is removed itself, not its target. A missing entry is a success, but a
// missing parent folder is an error.
Result<void, FileSystemError> removeTree(const std::string& path) {
    std::string parent = parentOrDot(path);
    std::string name = lastComponentOf(path);
    Fd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentFd.fd < 0) return failure(FileSystemError::fromErrno("remove", path));
    if (auto error = removeEntry(parentFd.fd, name.c_str(), path)) return failure(*error);
    return {};
}

Result<void, FileSystemError> FileCopy::copy(const std::string& from, const std::string& to, const Options& options) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) return failure(errnoError(from));
    // An early refusal that spares the work; the rename at the end tests again, as the name may
    // appear during the copy.
    if (existsNoFollow(to)) return failure(codeError(EEXIST, to));
    std::string srcParent = parentOrDot(from), srcName = lastComponentOf(from);
    std::string dstParent = parentOrDot(to), dstName = lastComponentOf(to);
    if (srcName.empty() || dstName.empty() || srcName == "." || srcName == ".." || dstName == "." || dstName == "..") {
        return failure(codeError(EINVAL, from));
    }
    if (dstName.size() > 255) return failure(codeError(ENAMETOOLONG, to));
    // A folder copied into itself would find its own temporary copy among its entries and descend
    // into it again and again.
    if (S_ISDIR(source.st_mode) && isAncestorOrSelf(source, dstParent)) return failure(codeError(EINVAL, to));

    Fd srcDir(::open(srcParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (srcDir.fd < 0) return failure(errnoError(from));
    Fd dstDir(::open(dstParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dstDir.fd < 0) return failure(errnoError(to));

    // Placed in the destination's own folder, so the final step is a rename within one folder and
    // moves no data.
    std::string temp = temporaryName(dstName);
    std::string tempPath = joinPath(dstParent, temp.c_str());
    Context ctx{options, {}};
    auto error = copyEntry(srcDir.fd, srcName.c_str(), from, dstDir.fd, temp.c_str(), ctx);
    if (!error && ::renameat2(dstDir.fd, temp.c_str(), dstDir.fd, dstName.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EINVAL || errno == ENOSYS) {
            // No RENAME_NOREPLACE here: check, then rename (see FileMove for the narrow race).
            if (existsNoFollow(to)) {
                errno = EEXIST;
            } else if (::renameat(dstDir.fd, temp.c_str(), dstDir.fd, dstName.c_str()) == 0) {
                return {};
            }
        }
        error = codeError(errno, to);
    }
    if (error) {
        // Our own partial copy; the source was never touched.
        (void)removeEntry(dstDir.fd, temp.c_str(), tempPath);
        return failure(*error);
    }
    return {};
}

} // namespace penvarro::platform
