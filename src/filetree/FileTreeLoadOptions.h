#pragma once

#include <string>
#include <unordered_set>

namespace penvarro::model {
class SidebarSettings;
}

namespace penvarro::filetree {

// What a folder listing of the file tree shows: passed with every load.
struct FileTreeLoadOptions {
    bool showHiddenFiles = false;
    bool showUnopenableFiles = false;
    // Entry names never listed, whatever showHiddenFiles says.
    std::unordered_set<std::string> excludedNames;

    bool operator==(const FileTreeLoadOptions&) const = default;

    // The model's fixed list of names the tree never shows.
    static const std::unordered_set<std::string>& defaultExcludedNames();
    // The two flags from the settings and the default excluded names.
    static FileTreeLoadOptions fromSettings(const model::SidebarSettings& settings);
};

} // namespace penvarro::filetree
