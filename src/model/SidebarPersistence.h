#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "model/FileNode.h"
#include "model/SidebarOutlineItemID.h"
#include "model/SortPreference.h"
#include "platform/Defaults.h"
#include "platform/FileURL.h"

namespace penvarro::model {

// The per-folder sidebar state in the user defaults: expanded folders per tree root, the
// sort order per folder and whether each top-level section is open. Reads never fail:
// missing or malformed values read as the defaults. Main thread.
class SidebarPersistence {
public:
    static constexpr const char* expandedDirsPrefix = "sidebar.expandedDirs.";
    static constexpr const char* sortPreferencePrefix = "sidebar.sortPreference.";
    static constexpr const char* sectionPrefix = "sidebar.section.";

    // Appends the paths of expanded folders below `node` (depth first, parents first). The
    // root itself never counts; collapsed folders are still walked.
    static void collectExpandedPaths(const FileNode& node, const FileNode& root, std::vector<std::string>& paths);
    // Stores the paths under the root's key; an empty list removes the key.
    static void saveExpandedDirectories(const std::vector<std::string>& paths, const platform::FileURL& root,
                                        platform::Defaults& defaults = platform::Defaults::standard());
    static std::unordered_set<platform::FileURL> loadExpandedDirectories(
        const platform::FileURL& root, platform::Defaults& defaults = platform::Defaults::standard());
    // Expands the folders of one level whose URL is in `expanded`; never collapses.
    static void restoreExpandedState(const std::vector<FileNode::Ptr>& nodes,
                                     const std::unordered_set<platform::FileURL>& expanded);

    // "sidebar.section.pinnedLocations.expanded", "...currentLocation..." or "...unknown...".
    static std::string sectionExpandedKey(const SidebarOutlineItemID& item);
    static bool isSectionExpanded(const SidebarOutlineItemID& item,
                                  platform::Defaults& defaults = platform::Defaults::standard());

    static SortPreference loadSortPreference(const platform::FileURL& folder,
                                             platform::Defaults& defaults = platform::Defaults::standard());
    static void saveSortPreference(const SortPreference& preference, const platform::FileURL& folder,
                                   platform::Defaults& defaults = platform::Defaults::standard());

    static std::string expandedDirsKey(const platform::FileURL& root);
    static std::string sortPreferenceKey(const platform::FileURL& folder);
};

} // namespace penvarro::model
