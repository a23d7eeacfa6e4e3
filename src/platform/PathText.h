#pragma once

#include <string>

// Paths as text, for the file-system code that works on plain strings.
namespace penvarro::platform {

// The folder part of an absolute path: "/a/b" → "/a"; "/a" and a path without a slash → "/".
inline std::string parentPathOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// The last component: "/a/b.md" → "b.md"; a path without a slash is its own name.
inline std::string lastComponentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` inside `folder`, without a doubled slash below the root.
inline std::string joinPath(const std::string& folder, const char* name) {
    return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

} // namespace penvarro::platform
