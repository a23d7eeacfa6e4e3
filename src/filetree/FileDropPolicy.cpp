#include "filetree/FileDropPolicy.h"

#include <sys/stat.h>

namespace penvarro::filetree {

namespace {

bool refusesDrop(const platform::FileURL& source, const platform::FileURL& destination) {
    const std::string& sourcePath = source.path();
    const std::string& destinationPath = destination.path();
    // Onto itself.
    if (sourcePath == destinationPath) return true;
    // Into the dragged folder or below it.
    const std::string prefix = sourcePath == "/" ? std::string("/") : sourcePath + "/";
    if (destinationPath.compare(0, prefix.size(), prefix) == 0) return true;
    // Onto the folder that already holds it.
    return source.deletingLastPathComponent().path() == destinationPath;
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
    for (const auto& source : sources) {
        if (!areOnSameVolume(source, destination)) return FileDropOperation::copy;
    }
    return FileDropOperation::move;
}

bool areOnSameVolume(const platform::FileURL& a, const platform::FileURL& b) {
    struct stat sa {};
    struct stat sb {};
    if (a.isEmpty() || b.isEmpty()) return true;
    if (::stat(a.path().c_str(), &sa) != 0 || ::stat(b.path().c_str(), &sb) != 0) return true;
    return sa.st_dev == sb.st_dev;
}

} // namespace penvarro::filetree
