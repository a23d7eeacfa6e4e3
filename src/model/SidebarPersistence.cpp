/*
 * Translates sidebar state to and from entries in a defaults store, with one key per tree root,
 * folder or section. For expansion, the tree is walked into a list of paths, the list is saved
 * under the root's key, and later it is loaded as a set and applied to one level of nodes at a
 * time. Sort orders are stored as JSON bytes instead. The functions hold no state of their own, so
 * everything they share lies in the key scheme and in the store passed in.
 */
#include "model/SidebarPersistence.h"
#include "platform/UTF8.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace penvarro::model {

namespace {

// The defaults store is JSON, which holds only UTF-8 text; a path that is not UTF-8 (legal in
// Linux file names) cannot be a key or a value there and is left out.
bool isUTF8(std::string_view text) {
    return platform::isUTF8Text(text);
}

} // namespace

// The root is standardized first, so that spellings which standardize to the same path share one
// entry. Saving and loading must both build the key here.
std::string SidebarPersistence::expandedDirsKey(const platform::FileURL& root) {
    return expandedDirsPrefix + root.standardized().path();
}

std::string SidebarPersistence::sortPreferenceKey(const platform::FileURL& folder) {
    return sortPreferencePrefix + folder.standardized().path();
}

void SidebarPersistence::collectExpandedPaths(const FileNode& node, const FileNode& root,
                                              std::vector<std::string>& paths) {
    if (!node.isFolder()) return;
    // The root is recognized by address, not by URL, so the first call has to pass the same object
    // as `node` and `root`. A root that is expanded adds nothing to the list.
    if (&node != &root && node.isExpanded) paths.push_back(node.url().path());
    // Null children end the walk here, so nothing is recorded below such a folder.
    if (!node.children) return;
    for (const auto& child : *node.children) {
        if (child) collectExpandedPaths(*child, root, paths);
    }
}

void SidebarPersistence::saveExpandedDirectories(const std::vector<std::string>& paths, const platform::FileURL& root,
                                                 platform::Defaults& defaults) {
    auto key = expandedDirsKey(root);
    // Leaves the store untouched: without a storable key there is no entry to write or remove.
    if (!isUTF8(key)) return;
    std::vector<std::string> storable;
    for (const auto& path : paths) {
        if (isUTF8(path)) storable.push_back(path);
    }
    // Tested after the filter, so a list whose paths are all unstorable also removes the entry
    // rather than leaving an outdated one behind.
    if (storable.empty()) {
        defaults.remove(key);
        return;
    }
    defaults.set(key, nlohmann::json(storable));
}

std::unordered_set<platform::FileURL> SidebarPersistence::loadExpandedDirectories(const platform::FileURL& root,
                                                                                  platform::Defaults& defaults) {
    std::unordered_set<platform::FileURL> result;
    auto paths = defaults.stringArrayForKey(expandedDirsKey(root));
    if (!paths) return result;
    for (const auto& path : *paths) {
        // Paths are stored absolute; anything else cannot name a folder of this tree.
        if (path.empty() || path.front() != '/') continue;
        result.insert(platform::FileURL(std::filesystem::path(path)));
    }
    return result;
}

void SidebarPersistence::restoreExpandedState(const std::vector<FileNode::Ptr>& nodes,
                                              const std::unordered_set<platform::FileURL>& expanded) {
    if (expanded.empty()) return;
    for (const auto& node : nodes) {
        // Handles only the nodes given, without descending into their children; deeper levels need
        // a call of their own.
        if (node && node->isFolder() && expanded.count(node->url().standardized())) node->isExpanded = true;
    }
}

std::string SidebarPersistence::sectionExpandedKey(const SidebarOutlineItemID& item) {
    const char* name = "unknown";
    if (item.isPinnedLocationsSection())
        name = "pinnedLocations";
    else if (item.isBrowseSection())
        name = "currentLocation";
    return std::string(sectionPrefix) + name + ".expanded";
}

bool SidebarPersistence::isSectionExpanded(const SidebarOutlineItemID& item, platform::Defaults& defaults) {
    auto value = defaults.objectForKey(sectionExpandedKey(item));
    // A section counts as open until a Boolean says otherwise, so a stored string or number reads
    // as open too.
    if (!value || !value->is_boolean()) return true;
    return value->get<bool>();
}

SortPreference SidebarPersistence::loadSortPreference(const platform::FileURL& folder, platform::Defaults& defaults) {
    auto data = defaults.dataForKey(sortPreferenceKey(folder));
    if (!data) return SortPreference{};
    // With exceptions turned off, malformed bytes give a discarded value, which is tested next;
    // the try block below covers well-formed JSON with wrong content.
    auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (json.is_discarded()) return SortPreference{};
    try {
        return SortPreference::fromJSON(json);
    } catch (const std::exception&) {
        return SortPreference{};
    }
}

void SidebarPersistence::saveSortPreference(const SortPreference& preference, const platform::FileURL& folder,
                                            platform::Defaults& defaults) {
    auto key = sortPreferenceKey(folder);
    if (!isUTF8(key)) return;
    auto text = preference.toJSON().dump();
    // Written as bytes, not as a JSON object, because loadSortPreference reads the entry back
    // through dataForKey.
    defaults.set(key, platform::Defaults::Bytes(text.begin(), text.end()));
}

} // namespace penvarro::model
