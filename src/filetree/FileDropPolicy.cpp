/*
 * Decides whether a drop is refused, copies or moves. `verdictWithoutVolumes` settles what paths
 * and the allowed operations can settle; only when these leave the choice open are devices
 * compared, with a copy across volumes and a move within one. One `fileDropPolicy` examines the
 * sources on each call. The other takes a `SourceVolumes` gathered beforehand from the same
 * sources, so that a call examines only the destination.
 */
#include "filetree/FileDropPolicy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // The slash after the prefix keeps siblings apart: `/a/b` refuses `/a/b/c` but not `/a/bc`.
    if (destinationPath.size() > sourcePath.size() && destinationPath.substr(0, sourcePath.size()) == sourcePath &&
        destinationPath[sourcePath.size()] == '/')
        return true;
    // Onto the folder that already holds it.
    const auto slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos) return false;
    // For `/x` the slash is at 0 and the cut would give an empty parent, so the root is named
    // outright.
    const std::string_view parent = slash == 0 ? std::string_view("/") : sourcePath.substr(0, slash);
    return parent == destinationPath;
}

// Examines each source once, by its name in its folder (dragged items mostly share a folder,
// which is then opened once); `visit` gets each that could be examined and stops at false.
template <typename Visit>
void examineSources(const std::vector<platform::FileURL>& sources, Visit visit) {
    std::string openFolder;
    int folder = -1;
    for (const auto& source : sources) {
        if (source.isEmpty()) continue;
        const std::string& path = source.path();
        const auto slash = path.rfind('/');
        struct stat sourceInfo {};
        int result = -1;
        // A path with no name after its last slash, such as `/`, cannot be looked up within a
        // parent folder and is examined whole.
        if (slash == std::string::npos || slash + 1 >= path.size()) {
            result = ::stat(path.c_str(), &sourceInfo);
        } else {
            const std::string_view parent = slash == 0 ? std::string_view("/")
                                                       : std::string_view(path).substr(0, slash);
            // Sources that alternate between folders reopen them each time, as only the last one
            // is kept. After a failed open the next source tries again.
            if (parent != openFolder || folder < 0) {
                if (folder >= 0) ::close(folder);
                openFolder.assign(parent);
                // `O_PATH` gives a handle for lookups only, so the folder need not be readable.
                folder = ::open(openFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            // The flag 0 follows symbolic links, as `stat` does, so a link counts with the volume
            // of its target.
            result = folder >= 0 ? ::fstatat(folder, path.c_str() + slash + 1, &sourceInfo, 0)
                                 : ::stat(path.c_str(), &sourceInfo);
        }
        // Leaves the loop instead of returning, so that the folder is still closed below.
        if (result == 0 && !visit(sourceInfo)) break;
    }
    if (folder >= 0) ::close(folder);
}

// The part of the policy that needs no volume.
enum class Verdict { refuse, copy, move, byVolume };
Verdict verdictWithoutVolumes(const std::vector<platform::FileURL>& sources, const platform::FileURL& destination,
                              DragOperationMask mask) {
    if (sources.empty()) return Verdict::refuse;
    // Refusal comes before the mask: one source that cannot go there refuses the whole drop.
    for (const auto& source : sources) {
        if (refusesDrop(source, destination)) return Verdict::refuse;
    }
    if (mask.copy && !mask.move) return Verdict::copy;
    if (mask.move && !mask.copy) return Verdict::move;
    // Reached when both operations are allowed, and also when neither is.
    return Verdict::byVolume;
}

// The operation of a verdict other than byVolume.
std::optional<FileDropOperation> operationOf(Verdict verdict) {
    if (verdict == Verdict::copy) return FileDropOperation::copy;
    if (verdict == Verdict::move) return FileDropOperation::move;
    return std::nullopt;
}

} // namespace

std::optional<FileDropOperation> fileDropPolicy(const std::vector<platform::FileURL>& sources,
                                                const platform::FileURL& destination, DragOperationMask mask) {
    if (auto verdict = verdictWithoutVolumes(sources, destination, mask); verdict != Verdict::byVolume)
        return operationOf(verdict);
    struct stat destinationInfo {};
    if (destination.isEmpty() || ::stat(destination.path().c_str(), &destinationInfo) != 0)
        return FileDropOperation::move;
    // A source that cannot be examined counts as on the same volume.
    bool copy = false;
    examineSources(sources, [&](const struct stat& info) {
        // Overwriting is fine because the visit stops at the first source on another volume, so a
        // true value is kept.
        copy = info.st_dev != destinationInfo.st_dev;
        return !copy;
    });
    return copy ? FileDropOperation::copy : FileDropOperation::move;
}

SourceVolumes SourceVolumes::of(const std::vector<platform::FileURL>& sources) {
    SourceVolumes volumes;
    examineSources(sources, [&](const struct stat& info) {
        const auto device = static_cast<std::uint64_t>(info.st_dev);
        // Each device is kept once, so a thousand files on one volume leave one entry to compare.
        if (std::find(volumes.devices.begin(), volumes.devices.end(), device) == volumes.devices.end())
            volumes.devices.push_back(device);
        return true;
    });
    return volumes;
}

std::optional<FileDropOperation> fileDropPolicy(const std::vector<platform::FileURL>& sources,
                                                const platform::FileURL& destination, DragOperationMask mask,
                                                const SourceVolumes& volumes) {
    if (auto verdict = verdictWithoutVolumes(sources, destination, mask); verdict != Verdict::byVolume)
        return operationOf(verdict);
    struct stat destinationInfo {};
    if (destination.isEmpty() || ::stat(destination.path().c_str(), &destinationInfo) != 0)
        return FileDropOperation::move;
    // Sources that could not be examined left no device, so they do not cause a copy, and an empty
    // list gives a move, as in the other overload.
    for (const auto device : volumes.devices)
        if (device != static_cast<std::uint64_t>(destinationInfo.st_dev)) return FileDropOperation::copy;
    return FileDropOperation::move;
}

} // namespace penvarro::filetree
