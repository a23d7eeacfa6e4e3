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
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash));
    if (user.empty()) return Paths::homeDir().string() + rest;
    std::string name(user);
    if (struct passwd* entry = ::getpwnam(name.c_str()); entry && entry->pw_dir) return entry->pw_dir + rest;
    return std::string(path); // an unknown user: left as it is, like the shell does
}

std::string realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string result = real;
    std::free(real);
    return result;
}

} // namespace

std::string standardizedPath(const FileURL& url) {
    return std::string(url.path());
}

std::string standardizedPath(std::string_view path) {
    return FileURL::standardizePath(expandTilde(path));
}

std::string resolvingSymlinksInPath(std::string_view path) {
    std::string standard = FileURL::standardizePath(path);
    if (auto real = realPath(standard); !real.empty()) return real;
    // Resolve the longest existing prefix and keep the missing tail as written.
    std::string prefix = standard;
    std::string tail;
    while (prefix != "/") {
        auto slash = prefix.find_last_of('/');
        tail = prefix.substr(slash) + tail;
        prefix = slash == 0 ? "/" : prefix.substr(0, slash);
        if (auto real = realPath(prefix); !real.empty()) return FileURL::standardizePath(real + tail);
    }
    return standard;
}

bool isSameOrDescendant(const FileURL& url, const FileURL& root) {
    if (url.isEmpty() || root.isEmpty()) return false;
    FileURL resolvedURL(resolvingSymlinksInPath(url.path()));
    FileURL resolvedRoot(resolvingSymlinksInPath(root.path()));
    return resolvedRoot.contains(resolvedURL);
}

bool isInTrash(const FileURL& url) {
    if (url.isEmpty()) return false;
    for (const auto& folder : Trash::standard().trashDirectories(url.path())) {
        if (FileURL(folder).contains(url)) return true;
    }
    return false;
}

} // namespace penvarro::platform
