#include "filetree/FileTreeLoadOptions.h"

#include "model/FileNode.h"
#include "model/SidebarSettings.h"

namespace penvarro::filetree {

const std::unordered_set<std::string>& FileTreeLoadOptions::defaultExcludedNames() {
    // Never destroyed: a folder read on a background thread may use it while the program ends.
    static const auto& names = *new std::unordered_set<std::string>([] {
        std::unordered_set<std::string> result;
        for (auto name : model::FileNode::excludedNames()) result.emplace(name);
        return result;
    }());
    return names;
}

FileTreeLoadOptions FileTreeLoadOptions::fromSettings(const model::SidebarSettings& settings) {
    return {settings.showHiddenFiles(), settings.showUnopenableFiles(), defaultExcludedNames()};
}

} // namespace penvarro::filetree
