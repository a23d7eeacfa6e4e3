/*
 * Finds the resource folder and the helper programs by starting from the running executable's own
 * location. Both searches climb from its folder towards the filesystem root, and the first folder
 * with a CMakeCache.txt counts as the build tree. Helper programs are looked for in the installed
 * layout first, whereas the resource search tries the build tree first. Nothing is cached, so each
 * call searches again.
 */
#include "platform/Resources.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace penvarro::platform {

namespace {

// Gives an empty path when the link can't be read, which makes the climbing loops below end at
// once.
std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

// A program of the installation, at `installed` below the prefix of an installed executable in
// <prefix>/bin, else at `built` below the build tree holding this executable.
std::optional<std::filesystem::path> installedOrBuilt(const std::filesystem::path& installed,
                                                      const std::filesystem::path& built) {
    std::error_code ec;
    auto exe = executableFolder();
    if (exe.empty()) return std::nullopt;
    auto atPrefix = exe.parent_path() / installed;
    // For an executable in /usr/bin, `exe` is /usr/bin and `installed` is resolved against /usr.
    if (exe.filename() == "bin" && std::filesystem::is_regular_file(atPrefix, ec)) return atPrefix;
    for (auto dir = exe; !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt", ec)) {
            auto inTree = dir / built;
            if (std::filesystem::is_regular_file(inTree, ec)) return inTree;
            // The nearest build tree settles the search: if the program isn't built there, no
            // outer tree is tried.
            break;
        }
        // The parent of "/" is "/" itself, so without this check the loop would never end.
        if (dir == dir.parent_path()) break;
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path Resources::root() {
    // An empty variable counts as unset; any other value is returned without checking that the
    // folder exists.
    if (const char* env = std::getenv("PENVARRO_RESOURCES"); env && *env) {
        return env;
    }
    std::error_code ec;
    // In a build tree the executables sit in <build>/src/app, <build>/tests/<folder>, ...;
    // the build root holds the resource folders.
    for (auto dir = executableFolder(); !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt", ec)) {
            return dir;
        }
        if (dir == dir.parent_path()) break;
    }
    auto installed = executableFolder().parent_path() / "share" / "penvarro";
    if (std::filesystem::is_directory(installed, ec)) {
        return installed;
    }
#ifdef PENVARRO_BUILD_RESOURCE_DIR
    return PENVARRO_BUILD_RESOURCE_DIR;
#else
    return installed;
#endif
}

std::filesystem::path Resources::folder(std::string_view name) {
    return root() / std::filesystem::path(name);
}

std::optional<std::filesystem::path> Resources::companionExecutable() {
    return installedOrBuilt(std::filesystem::path("lib") / "penvarro" / "bin" / "penvarro",
                            std::filesystem::path("tools") / "penvarro" / "penvarro");
}

std::optional<std::filesystem::path> Resources::decoderExecutable() {
    return installedOrBuilt(std::filesystem::path("libexec") / "penvarro" / "penvarro-decode",
                            std::filesystem::path("src") / "decodetool" / "penvarro-decode");
}

} // namespace penvarro::platform
