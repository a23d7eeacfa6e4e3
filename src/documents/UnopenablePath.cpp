/*
 * Says in one sentence why a path cannot be opened, or gives nothing when it can. stat shows what
 * the path leads to; a folder is tried by opening its listing, a special file is named by its kind
 * without being opened, and a regular file is put to access.
 */
#include "documents/UnopenablePath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace penvarro::documents {

namespace {

std::string reasonForErrno(int code, bool folder) {
    switch (code) {
    case ENOENT:
    case ENOTDIR: return "There is no file or folder at this path.";
    case EACCES:
    case EPERM:
        return folder ? "You don't have permission to open this folder." : "You don't have permission to open it.";
    default: return std::string(std::strerror(code)) + ".";
    }
}

} // namespace

std::optional<std::string> unopenableReason(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return reasonForErrno(errno, false);
    if (S_ISDIR(info.st_mode)) {
        DIR* folder = ::opendir(path.c_str());
        if (!folder) return reasonForErrno(errno, true);
        ::closedir(folder);
        return std::nullopt;
    }
    if (S_ISSOCK(info.st_mode)) return "It is a socket, not a file.";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "It is a device, not a file.";
    if (S_ISFIFO(info.st_mode)) return "It is a named pipe, not a file.";
    if (!S_ISREG(info.st_mode)) return "It is not a file.";
    // access answers for the real user and group IDs, not the effective ones.
    if (::access(path.c_str(), R_OK) != 0) return reasonForErrno(errno, false);
    return std::nullopt;
}

} // namespace penvarro::documents
