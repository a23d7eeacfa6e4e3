/*
 * Chooses a Trash folder by device number, claims a name in it by creating the info file, then
 * moves the item in and withdraws the claim if the move fails. Items on the home Trash's device go
 * there; others go to the top directory of the mount that the lookup function reports. Restoring
 * works out the info file from the trashed path alone, so nothing has to be remembered between the
 * two calls. The object holds just the home folder and the lookup, and its methods change neither.
 */
#include "platform/Trash.h"

#include "platform/PathText.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/FileMove.h"
#include "platform/FileURL.h"
#include "platform/Paths.h"

namespace penvarro::platform {

namespace {

constexpr const char* kOperation = "move to the Trash";

// The device of `path`, or of its nearest existing ancestor.
std::optional<dev_t> deviceOf(std::string path) {
    while (true) {
        struct stat st {};
        // lstat gives a symbolic link the device it sits on, not that of its target.
        if (::lstat(path.c_str(), &st) == 0) return st.st_dev;
        if (path == "/" || path.empty()) return std::nullopt;
        path = parentPathOf(path);
    }
}

// Climbs until something exists, because realpath and the mount lookup need an existing path. Only
// a hit or "/" ends the loop.
std::string nearestExisting(std::string path) {
    while (path != "/") {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) return path;
        path = parentPathOf(path);
    }
    return path;
}

// "\040" and friends in /proc/self/mountinfo.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        auto isOctal = [&](std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            // Skips the three digits; the loop's own step passes the backslash.
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Local time without a zone offset, the form the Trash specification uses for DeletionDate. The
// text takes 19 characters, well within the buffer.
std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Needs the result of lstat: stat would follow a link and describe the folder behind it.
bool isRealFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

// `folder` exists as a real folder owned by us with mode 0700, made so when missing.
bool ensurePrivateFolder(const std::string& folder, bool create) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (!create || errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0) return false;
        // Read again after mkdir, since the umask may have taken bits from the requested mode and
        // the test below wants exactly 0700.
        if (::lstat(folder.c_str(), &st) != 0) return false;
    }
    // The mask 0777 leaves out the setgid bit, so a folder that inherited it from its parent still
    // passes.
    return isRealFolder(st) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

// Makes one level only, so the Trash folder itself must exist already. An existing entry is
// accepted by mkdir's EEXIST and then checked with lstat, so a link or plain file named "files" or
// "info" is refused.
bool ensureTrashLayout(const std::string& trash) {
    for (const char* sub : {"/files", "/info"}) {
        std::string folder = trash + sub;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !isRealFolder(st)) return false;
    }
    return true;
}

} // namespace

std::optional<Trash::Mount> Trash::systemMount(const std::string& path) {
    // Mount points are listed by their real paths, so links are resolved before comparing.
    // realpath allocates the result, which is freed once it has been copied.
    char* real = ::realpath(nearestExisting(FileURL::standardizePath(path)).c_str(), nullptr);
    if (!real) return std::nullopt;
    FileURL target{std::string(real)};
    std::free(real);
    std::ifstream info("/proc/self/mountinfo");
    std::optional<Mount> best;
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options)) continue;
        mountPoint = unescapeMountField(mountPoint);
        if (!FileURL(mountPoint).contains(target)) continue;
        // The longest mount point wins: for /media/usb/a, "/" gives way to "/media/usb". On equal
        // length the later line replaces the earlier, so of several mounts on one point the last
        // listed counts.
        if (best && best->mountPoint.size() > mountPoint.size()) continue;
        // These are the options of this mount; those of the file system stand further along the
        // line and are not read.
        bool readOnly = options == "ro" || options.starts_with("ro,");
        best = Mount{mountPoint, readOnly};
    }
    return best;
}

Trash& Trash::standard() {
    // Never deleted, so it can still be used while the program ends.
    static Trash* trash = new Trash();
    return *trash;
}

Trash::Trash(std::string homeTrash, MountLookup lookup)
    : homeTrash_(std::move(homeTrash)), lookup_(std::move(lookup)) {}

std::string Trash::homeTrash() const {
    if (!homeTrash_.empty()) return homeTrash_;
    return (Paths::xdgDataHome() / "Trash").string();
}

std::optional<std::string> Trash::usableTopDirectoryTrash(const std::string& topDirectory, bool create) const {
    std::string uid = std::to_string(::geteuid());
    // The root becomes an empty prefix, so the names below start with "/.Trash" and not
    // "//.Trash".
    std::string top = topDirectory == "/" ? "" : topDirectory;
    // $topdir/.Trash shared by all users: a real folder with the sticky bit, or not used.
    std::string shared = top + "/.Trash";
    struct stat st {};
    if (::lstat(shared.c_str(), &st) == 0 && isRealFolder(st) && (st.st_mode & S_ISVTX)) {
        std::string mine = shared + "/" + uid;
        // A shared folder without a usable subfolder for this user is no failure yet: the user's
        // own top-level folder is tried next.
        if (ensurePrivateFolder(mine, create)) return mine;
    }
    std::string own = top + "/.Trash-" + uid;
    if (ensurePrivateFolder(own, create)) return own;
    return std::nullopt;
}

std::vector<std::string> Trash::trashDirectories(const std::string& path) const {
    std::vector<std::string> result;
    std::string standard = FileURL::standardizePath(path);
    auto device = deviceOf(standard);
    if (!device) return result;
    std::string home = homeTrash();
    if (auto homeDevice = deviceOf(home); homeDevice && *homeDevice == *device) result.push_back(home);
    if (auto mount = lookup_ ? lookup_(nearestExisting(standard)) : std::nullopt) {
        std::string top = mount->mountPoint == "/" ? "" : mount->mountPoint;
        std::string uid = std::to_string(::geteuid());
        // Both forms are listed without checking that they exist or are usable, so that callers
        // comparing paths recognise an item in either one.
        result.push_back(top + "/.Trash/" + uid);
        result.push_back(top + "/.Trash-" + uid);
    }
    return result;
}

Result<std::string, FileSystemError> Trash::trash(const std::string& path) const {
    std::string item = FileURL::standardizePath(path);
    struct stat st {};
    // lstat, so a link is trashed as a link, even when its target is gone.
    if (::lstat(item.c_str(), &st) != 0) return failure(FileSystemError::fromErrno(kOperation, item));
    FileURL itemURL(item);
    auto candidates = trashDirectories(item);
    for (const auto& folder : candidates) {
        // Trashing a Trash, something inside one, or a folder holding one.
        FileURL trashURL(folder);
        if (trashURL.contains(itemURL) || itemURL.contains(trashURL)) {
            return failure(FileSystemError{EINVAL, kOperation, item});
        }
    }

    // Where the item goes: the home Trash on its own file system, else its mount's.
    std::string trash;
    std::string pathInInfo = item;
    std::string home = homeTrash();
    auto homeDevice = deviceOf(home);
    // The item's own device decides. Once the home branch is taken there is no fallback to a
    // mount's Trash: if the home Trash is a link or cannot be made, the call ends with EACCES
    // below.
    if (homeDevice && *homeDevice == st.st_dev) {
        Paths::ensureFolder(home);
        struct stat homeStat {};
        if (::lstat(home.c_str(), &homeStat) == 0 && isRealFolder(homeStat)) trash = home;
    } else if (auto mount = lookup_ ? lookup_(item) : std::nullopt) {
        if (mount->readOnly) return failure(FileSystemError{EROFS, kOperation, item});
        if (auto top = usableTopDirectoryTrash(mount->mountPoint, true)) {
            trash = *top;
            // Relative to the top directory, so the Trash still works when mounted elsewhere.
            std::string prefix = mount->mountPoint == "/" ? "/" : mount->mountPoint + "/";
            // With the mount /media/usb, the item /media/usb/docs/a.txt is recorded as
            // "docs/a.txt". An item whose text does not start with the mount point, such as one
            // reached through a link, keeps its absolute path.
            if (item.starts_with(prefix)) pathInInfo = item.substr(prefix.size());
        }
    }
    if (trash.empty() || !ensureTrashLayout(trash)) {
        return failure(FileSystemError{EACCES, kOperation, item});
    }

    // The info file name must fit with ".trashinfo" and a counter in 255 bytes.
    std::string base = lastComponentOf(item);
    // The base is cut to 237 bytes: 10 are kept for ".trashinfo" and 8 for the counter, whose
    // longest form ".9999" takes 5.
    if (base.size() > 255 - 10 - 8) base = base.substr(0, 255 - 10 - 8);
    std::string info = "[Trash Info]\nPath=" + percentEncodePath(pathInInfo) + "\nDeletionDate=" + deletionDate() +
                       "\n";
    // The names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to "a.txt.9999".
    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::string name = attempt == 1 ? base : base + "." + std::to_string(attempt);
        std::string infoPath = trash + "/info/" + name + ".trashinfo";
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return failure(FileSystemError::fromErrno(kOperation, item));
        }
        bool written = ::write(fd, info.data(), info.size()) == ssize_t(info.size());
        // Saved before close, which may overwrite errno.
        int writeError = errno;
        // close can report a write error that was delayed; it counts only if the write itself
        // succeeded, so the first error is the one returned.
        if (::close(fd) != 0 && written) {
            written = false;
            writeError = errno;
        }
        if (!written) {
            ::unlink(infoPath.c_str());
            return failure(FileSystemError{writeError, kOperation, item});
        }
        std::string target = trash + "/files/" + name;
        auto moved = FileMove::renameNoReplace(item, target);
        if (moved) return target;
        ::unlink(infoPath.c_str());
        if (moved.error().code == EEXIST) continue; // a leftover in files/ without its info
        // The error is relabelled with the caller's item and this operation, so it does not expose
        // the inner rename.
        auto error = moved.error();
        error.operation = kOperation;
        error.path = item;
        return failure(error);
    }
    // Reached only when all 9999 names were taken.
    return failure(FileSystemError{EEXIST, kOperation, item});
}

Result<void, FileSystemError> Trash::restore(const std::string& trashedPath, const std::string& to) const {
    std::string trashed = FileURL::standardizePath(trashedPath);
    std::string files = parentPathOf(trashed);
    // Only a direct child of a "files" folder has an info file: /t/files/a.txt belongs to
    // /t/info/a.txt.trashinfo. An item deeper inside a trashed folder is normally refused here.
    if (lastComponentOf(files) != "files") return failure(FileSystemError{EINVAL, "restore", trashed});
    std::string infoPath = parentPathOf(files) + "/info/" + lastComponentOf(trashed) + ".trashinfo";
    auto moved = FileMove::moveNoReplace(trashed, to);
    // The info file is still there at this point, so an item that could not be moved keeps its
    // entry in the Trash.
    if (!moved) {
        auto error = moved.error();
        error.operation = "restore";
        return failure(error);
    }
    // No ghost entry left in the Trash.
    (void)::unlink(infoPath.c_str());
    return {};
}

} // namespace penvarro::platform
