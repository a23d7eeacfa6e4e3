/*
 * Decides from path strings and the loaded file tree whether a step touches something on show. A
 * subject is compared with the current file first; failing that, its parent folder is looked up in
 * the listed tree, and the first match ends the search.
 */
#include "windows/UndoStepVisibility.h"

#include <string_view>

namespace penvarro::windows {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string withSlash(const std::string& folder) {
    // The closing slash makes prefixes end at a folder boundary: "/a/b/" is no prefix of
    // "/a/bc.md", while "/a/b" would be. An empty folder gives "/".
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// Whether the sidebar lists the items of `folder`: the tree's root, or a folder under it whose
// row and every row above it are open.
bool listsFolder(const model::FileNode& root, const std::string& folder) {
    const std::string rootPath = root.url().standardized().path();
    if (folder == rootPath) return true;
    const std::string prefix = withSlash(rootPath);
    if (!startsWith(folder, prefix)) return false;
    const model::FileNode* node = &root;
    std::string_view rest(folder);
    rest.remove_prefix(prefix.size());
    // With root "/n" and folder "/n/a/b", `rest` starts as "a/b": first "a", then "b" must be an
    // expanded folder among the children of the node before it.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty()) continue;
        if (!node->children) return false;
        const model::FileNode* next = nullptr;
        for (const auto& child : *node->children) {
            if (child && child->isFolder() && child->url().lastPathComponent() == name) next = child.get();
        }
        if (!next || !next->isExpanded) return false;
        node = next;
    }
    return true;
}

} // namespace

bool undoStepShows(const std::vector<std::string>& subjects, const ShownFiles& shown) {
    if (subjects.empty()) return true;
    for (const auto& subject : subjects) {
        if (subject.empty()) return true;
        if (shown.currentFile && (*shown.currentFile == subject || startsWith(*shown.currentFile, withSlash(subject))))
            return true;
        if (!shown.listedTree) continue;
        const auto slash = subject.find_last_of('/');
        if (slash == std::string::npos) continue;
        // The parent of "/x.md" is "/", which the plain substr would turn into an empty string.
        const std::string folder = slash == 0 ? std::string("/") : subject.substr(0, slash);
        if (listsFolder(*shown.listedTree, folder)) return true;
    }
    return false;
}

} // namespace penvarro::windows
