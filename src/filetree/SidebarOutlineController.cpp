/*
 * Supplies the outline with the child nodes of an item, and with a comparable value built from
 * pins, root and revision.
 */
#include "filetree/SidebarOutlineController.h"

namespace penvarro::filetree {

using model::FileNode;

std::vector<FileNode::Ptr> SidebarOutlineController::children(const Item& item) const {
    FileNode::Ptr start;
    if (std::holds_alternative<std::monostate>(item))
        start = fileTreeRoot;
    else if (const auto* node = std::get_if<FileNode::Ptr>(&item))
        start = *node;
    // The loop below steps down while singleChildDirectory returns a node: if it gives b for a and
    // nothing for b, item a lists the children of b.
    if (!start) return {};
    while (auto next = FileNode::singleChildDirectory(*start)) start = std::move(next);
    return start->children ? *start->children : std::vector<FileNode::Ptr>{};
}

SidebarOutlineContentSignature SidebarOutlineController::contentSignature(
    const std::vector<model::PinnedLocation>& pins, const FileNode::Ptr& root, std::uint64_t revision) {
    SidebarOutlineContentSignature signature;
    signature.pinnedLocations.reserve(pins.size());
    for (const auto& pin : pins) {
        // The stored path as written: a pin's path is not standardized here.
        std::string path = pin.lastKnownPath;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // Trailing slashes are gone by now: "/x//" became "/x", while "/" stays whole because the
        // loop stops at one character.
        signature.pinnedLocations.push_back({pin.id, pin.name, std::move(path), pin.sortOrder});
    }
    if (root) signature.fileTreeRootPath = root->url().path();
    signature.fileTreeRevision = revision;
    return signature;
}

} // namespace penvarro::filetree
