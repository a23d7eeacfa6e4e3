#pragma once

#include <map>
#include <optional>
#include <string>

namespace penvarro::model {

// The Git state of a changed file, or the rolled-up state of a folder. Here rather than with Git
// so that the file tree's status port can hand it to the sidebar without reaching up to Git.
enum class GitFileStatus { modified, added, deleted, untracked, conflict };

// What one published Git status moved: the files whose own status changed and the folders whose
// rolled-up status changed, by standardized path, each with the status it has now (none: clean).
// The rows that show one of these paths take the new status from here; every other row keeps its own.
struct GitStatusChange {
    std::map<std::string, std::optional<GitFileStatus>> files;
    std::map<std::string, std::optional<GitFileStatus>> folders;
    // The statuses come from another folder's Git state now (the tree was rooted elsewhere): every
    // row reads its status once again.
    bool fromAnotherSource = false;

    bool empty() const { return files.empty() && folders.empty() && !fromAnotherSource; }
    // The entry of `path` as a file or a folder; null when the change leaves that row alone.
    const std::optional<GitFileStatus>* find(const std::string& path, bool isFolder) const {
        const auto& entries = isFolder ? folders : files;
        auto found = entries.find(path);
        return found == entries.end() ? nullptr : &found->second;
    }
};

} // namespace penvarro::model
