#include "filetree/FileDropPolicy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace penvarro::filetree {

namespace {

// Checked for every dragged item on every pointer motion: no allocation.
bool refusesDrop(const platform::FileURL& source, const platform::FileURL& destination) {
    std::string_view sourcePath = source.path();
    const std::string_view destinationPath = destination.path();
    // Onto itself.
    if (sourcePath == destinationPath) return true;
    // Into the dragged folder or below it.
    if (sourcePath == "/") return true;
    if (destinationPath.size() > sourcePath.size() && destinationPath.substr(0, sourcePath.size()) == sourcePath &&
        destinationPath[sourcePath.size()] == '/')
        return true;
    // Onto the folder that already holds it.
    const auto slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view parent = slash == 0 ? std::string_view("/") : sourcePath.substr(0, slash);
    return parent == destinationPath;
}

} // namespace

std::optional<FileDropOperation> fileDropPolicy(const std::vector<platform::FileURL>& sources,
                                                const platform::FileURL& destination, DragOperationMask mask) {
    if (sources.empty()) return std::nullopt;
    for (const auto& source : sources) {
        if (refusesDrop(source, destination)) return std::nullopt;
    }
    if (mask.copy && !mask.move) return FileDropOperation::copy;
    if (mask.move && !mask.copy) return FileDropOperation::move;
    // The destination is looked at once, each source once, by its name in its folder (dragged
    // items mostly share a folder, which is then looked up once).
    struct stat destinationInfo {};
    if (destination.isEmpty() || ::stat(destination.path().c_str(), &destinationInfo) != 0)
        return FileDropOperation::move;
    std::string openFolder;
    int folder = -1;
    bool copy = false;
    for (const auto& source : sources) {
        if (source.isEmpty()) continue;
        const std::string& path = source.path();
        const auto slash = path.rfind('/');
        struct stat sourceInfo {};
        int result = -1;
        if (slash == std::string::npos || slash + 1 >= path.size()) {
            result = ::stat(path.c_str(), &sourceInfo);
        } else {
            const std::string_view parent = slash == 0 ? std::string_view("/")
                                                       : std::string_view(path).substr(0, slash);
            if (parent != openFolder || folder < 0) {
                if (folder >= 0) ::close(folder);
                openFolder.assign(parent);
                folder = ::open(openFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            result = folder >= 0 ? ::fstatat(folder, path.c_str() + slash + 1, &sourceInfo, 0)
                                 : ::stat(path.c_str(), &sourceInfo);
        }
        // A source that cannot be examined counts as on the same volume.
        if (result == 0 && sourceInfo.st_dev != destinationInfo.st_dev) {
            copy = true;
            break;
        }
    }
    if (folder >= 0) ::close(folder);
    return copy ? FileDropOperation::copy : FileDropOperation::move;
}

bool areOnSameVolume(const platform::FileURL& a, const platform::FileURL& b) {
    struct stat sa {};
    struct stat sb {};
    if (a.isEmpty() || b.isEmpty()) return true;
    if (::stat(a.path().c_str(), &sa) != 0 || ::stat(b.path().c_str(), &sb) != 0) return true;
    return sa.st_dev == sb.st_dev;
}

} // namespace penvarro::filetree
