/*
 * Derives facts about a path for diagnostics, so that the path itself need not be passed on.
 * describePathForDiagnostics combines the hash from pathFingerprint with a depth and a home folder
 * check, all from the path's text and the home folder. isFileInGitRepository stands apart and asks
 * the disk.
 */
#include "documents/PathDiagnostics.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "platform/Paths.h"

namespace penvarro::documents {

std::string pathFingerprint(std::string_view path) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Room for 16 digits and the closing NUL; smaller hashes are padded with zeros.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

model::BreadcrumbData describePathForDiagnostics(const platform::FileURL& url, const std::string& prefix) {
    const std::string& path = url.path();
    // Like URL path components, the root "/" counts as one.
    std::int64_t depth = path.empty() ? 0 : 1;
    // A component begins at a non-slash that starts the path or follows a slash, so "/home//a/"
    // has depth 3: the root, "home" and "a".
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) ++depth;
    }
    const platform::FileURL home(platform::Paths::homeDir());
    return {
        {prefix + "Fingerprint", pathFingerprint(path)},
        {prefix + "Depth", depth},
        {prefix + "InHomeDirectory", !url.isEmpty() && home.contains(url)},
    };
}

bool isFileInGitRepository(const model::FileItem& file, const std::vector<std::filesystem::path>& temporaryRoots) {
    if (!file.url()) return false;
    std::string folder = std::filesystem::path(file.url()->path()).parent_path().lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || platform::isInTemporaryDirectory(folder, temporaryRoots)) return false;
    std::string probe;
    struct stat info {};
    while (true) {
        probe = folder == "/" ? std::string("/.git") : folder + "/.git";
        // A folder or a file (worktrees and submodules have a ".git" file).
        if (::lstat(probe.c_str(), &info) == 0) return true;
        if (folder == "/") return false;
        const auto slash = folder.rfind('/');
        // Goes from "/home/a" to "/home" and then to "/". A relative folder without a slash also
        // becomes "/", so the loop always ends there.
        folder = slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
    }
}

} // namespace penvarro::documents
