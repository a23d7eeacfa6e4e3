/*
 * Brings file URLs and path texts to one comparable form and tests whether a URL lies in a Trash
 * folder serving its file system.
 */
#include "platform/URLHelpers.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/Paths.h"
#include "platform/Trash.h"

namespace penvarro::platform {

namespace {

std::string expandTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    auto slash = path.find('/');
    // In "~user/docs" the slash is at 5, so the name is the 4 characters after the tilde. "~/docs"
    // gives an empty name, meaning the current user.
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash));
    if (user.empty()) return Paths::homeDir().string() + rest;
    std::string name(user);
    // getpwnam answers in storage that a later call may overwrite, so the folder is copied into
    // the result at once.
    if (struct passwd* entry = ::getpwnam(name.c_str()); entry && entry->pw_dir) return entry->pw_dir + rest;
    return std::string(path); // an unknown user: left as it is, like the shell does
}

} // namespace

std::string standardizedPath(const FileURL& url) {
    return std::string(url.path());
}

std::string standardizedPath(std::string_view path) {
    return FileURL::standardizePath(expandTilde(path));
}

bool isInTrash(const FileURL& url) {
    if (url.isEmpty()) return false;
    for (const auto& folder : Trash::standard().trashDirectories(url.path())) {
        if (FileURL(folder).contains(url)) return true;
    }
    return false;
}

} // namespace penvarro::platform
