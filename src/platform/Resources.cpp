#include "platform/Resources.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace penvarro::platform {

namespace {

std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : exe.parent_path();
}

} // namespace

std::filesystem::path Resources::root() {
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
    std::error_code ec;
    auto exe = executableFolder();
    if (exe.empty()) return std::nullopt;
    auto installed = exe.parent_path() / "lib" / "penvarro" / "bin" / "penvarro";
    if (exe.filename() == "bin" && std::filesystem::is_regular_file(installed, ec)) return installed;
    for (auto dir = exe; !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt", ec)) {
            auto built = dir / "tools" / "penvarro" / "penvarro";
            if (std::filesystem::is_regular_file(built, ec)) return built;
            break;
        }
        if (dir == dir.parent_path()) break;
    }
    return std::nullopt;
}

} // namespace penvarro::platform
