#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/FileURL.h"

namespace penvarro::sidebar {

// Which rows a report of changed folders touches beyond the folders themselves: the folders
// between each changed one and the tree's root, whose own rows (their titles, their counts)
// are redrawn without their children.
struct SidebarReloadScope {
    // The ancestors of the URLs of `changed` that lie inside `root` (all of them without a
    // root), below the root, each once, nearest first per URL. URLs outside the root add none.
    static std::vector<platform::FileURL> ancestorRows(const std::unordered_set<platform::FileURL>& changed,
                                                       const std::optional<platform::FileURL>& root);
};

} // namespace penvarro::sidebar
