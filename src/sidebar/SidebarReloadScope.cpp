/*
 * Walks up from each changed URL, collecting folders until it meets the root or one already
 * collected.
 */
#include "sidebar/SidebarReloadScope.h"

#include <string>

namespace penvarro::sidebar {

using platform::FileURL;

std::vector<FileURL> SidebarReloadScope::ancestorRows(const std::unordered_set<FileURL>& changed,
                                                      const std::optional<FileURL>& root) {
    std::optional<std::string> rootPath;
    std::optional<std::string> prefix;
    if (root) {
        rootPath = root->standardized().path();
        // The closing slash keeps siblings out: root /a gives /a/, which /ab/c does not match.
        prefix = *rootPath == "/" ? std::string("/") : *rootPath + "/";
    }
    std::vector<FileURL> out;
    std::unordered_set<std::string> seen;
    for (const auto& url : changed) {
        const auto& path = url.standardized().path();
        if (prefix && path.rfind(*prefix, 0) != 0) continue;
        FileURL folder = url.deletingLastPathComponent().standardized();
        while (!rootPath || folder.path() != *rootPath) {
            // A folder seen before already had its ancestors walked: after /a/b/c under root /a,
            // /a/b/d stops at /a/b.
            if (!seen.insert(folder.path()).second) break;
            out.push_back(folder);
            FileURL parent = folder.deletingLastPathComponent().standardized();
            // The file system's root has no parent.
            if (parent.path() == folder.path()) break;
            folder = std::move(parent);
        }
    }
    return out;
}

} // namespace penvarro::sidebar
