/*
 * Walks down from a folder for as long as the last folder found holds a single countable entry
 * that is itself a folder, and returns the folders passed. Hidden and excluded names do not count,
 * and a second countable entry ends the walk.
 */
#include "filetree/CompactSignature.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace penvarro::filetree {

namespace {

// Whether `name` in the open folder `dirFd` is a folder (symbolic links are not followed).
bool entryIsDirectory(int dirFd, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN) return false;
    // Some file systems do not report a type in the listing, so the entry itself is asked; a
    // failure counts as no folder.
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISDIR(info.st_mode);
}

} // namespace

std::vector<platform::FileURL> diskCompactSignature(const platform::FileURL& folder, bool includeHidden,
                                                    const model::FileNode::NameSet& excluded, int maxDepth) {
    // The starting folder comes on top of `maxDepth`: a depth of 3 gives at most 4 entries.
    std::vector<platform::FileURL> result{platform::FileURL(folder.fsPath(), true)};
    for (int depth = 0; depth < maxDepth; ++depth) {
        const auto& current = result.back();
        DIR* dir = ::opendir(current.path().c_str());
        if (!dir) break;
        int remaining = 0;
        std::string onlyName;
        bool onlyIsDirectory = false;
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            if (!includeHidden && name.front() == '.') continue;
            if (excluded.count(name)) continue;
            if (++remaining > 1) break;
            onlyName = std::string(name);
            onlyIsDirectory = entryIsDirectory(::dirfd(dir), entry);
        }
        ::closedir(dir);
        // No packages here, so a folder is enough to continue.
        if (remaining != 1 || !onlyIsDirectory) break;
        // `push_back` may move the vector's storage and leave `current` dangling, so it is not
        // used after this.
        result.push_back(current.appending(onlyName, true));
    }
    return result;
}

} // namespace penvarro::filetree
