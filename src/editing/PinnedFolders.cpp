/*
 * Finds which pinned folder a file lies in and hands the list of pins between threads. Paths are
 * compared after resolvedPath has followed their links, so a file reached through a link still
 * matches its pin. The snapshot guards just a shared pointer; the list behind it is const.
 */
#include "editing/PinnedFolders.h"

#include <filesystem>

namespace penvarro::editing {

PinnedFolders pinnedFolderPaths(const std::vector<model::PinnedLocation>& pins) {
    PinnedFolders paths;
    paths.reserve(pins.size());
    for (const auto& pin : pins) paths.push_back(pin.lastKnownPath);
    return paths;
}

std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist yet; if it fails, the path as
    // given is standardised instead.
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return platform::FileURL::standardizePath(ec ? path : resolved.string());
}

namespace {

// The "/" after the prefix matters: "/a/notes-old" begins with "/a/notes" but has "-" at index 8,
// so it is not inside. "/" needs its own case because it already ends in the separator.
bool isSameOrInside(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

std::optional<platform::FileURL> findPinnedFolderContaining(const platform::FileURL& url, const PinnedFolders& pins) {
    if (url.isEmpty()) return std::nullopt;
    const std::string target = resolvedPath(url.path());
    std::optional<platform::FileURL> best;
    std::size_t bestLength = 0;
    for (const auto& pin : pins) {
        if (pin.empty() || pin.front() != '/') continue;
        const std::string folder = resolvedPath(pin);
        if (!isSameOrInside(target, folder)) continue;
        if (!best || folder.size() > bestLength) {
            // Lengths are compared on resolved paths, but the result is the pin as written, links
            // included.
            best = platform::FileURL(std::filesystem::path(pin), true);
            bestLength = folder.size();
        }
    }
    return best;
}

PinnedFoldersSnapshot::PinnedFoldersSnapshot(PinnedFolders folders)
    : folders_(std::make_shared<const PinnedFolders>(std::move(folders))) {}

std::shared_ptr<const PinnedFolders> PinnedFoldersSnapshot::current() const {
    std::lock_guard lock(mutex_);
    return folders_;
}

void PinnedFoldersSnapshot::replace(PinnedFolders folders) {
    // Built before locking, so readers do not wait for the allocation.
    auto next = std::make_shared<const PinnedFolders>(std::move(folders));
    std::lock_guard lock(mutex_);
    folders_ = std::move(next);
}

} // namespace penvarro::editing
