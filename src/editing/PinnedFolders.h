#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/PinnedLocation.h"
#include "platform/FileURL.h"

namespace penvarro::editing {

// The pinned folders as the image code needs them: each pin's last known path, in the store's
// order. A plain value, so code off the main thread never touches the location store.
using PinnedFolders = std::vector<std::string>;

// The paths of `pins`, in order.
PinnedFolders pinnedFolderPaths(const std::vector<model::PinnedLocation>& pins);

// The pinned folder that contains `url`, both compared with symbolic links resolved: equal, or
// the folder's path followed by "/" begins the URL's ("/" contains every path). The longest
// folder wins; the first of equal length stays. nullopt when none does. Any thread.
std::optional<platform::FileURL> findPinnedFolderContaining(const platform::FileURL& url, const PinnedFolders& pins);

// An immutable copy of the pinned folders that any thread may read while the main thread
// replaces it as a whole when the pins change.
class PinnedFoldersSnapshot {
public:
    explicit PinnedFoldersSnapshot(PinnedFolders folders = {});

    // The current copy (never null). Any thread.
    std::shared_ptr<const PinnedFolders> current() const;
    // Replaces the copy; readers holding the old one keep it until they let go.
    void replace(PinnedFolders folders);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const PinnedFolders> folders_;
};

// The path with every symbolic link resolved as far as it exists (the rest kept lexically),
// standardised.
std::string resolvedPath(const std::string& path);

} // namespace penvarro::editing
