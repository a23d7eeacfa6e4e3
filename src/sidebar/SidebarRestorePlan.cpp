#include "sidebar/SidebarRestorePlan.h"

#include <string_view>

namespace penvarro::sidebar {

using model::FileNode;
using model::SidebarOutlineItemID;

namespace {

const FileNode* chainEnd(const FileNode& node) {
    const FileNode* end = &node;
    while (auto next = FileNode::singleChildDirectory(*end)) end = next.get();
    return end;
}

struct Walk {
    SidebarRestorePlan& plan;
    // The selected paths; the rows are matched by path, read once per row and only while a
    // selection is sought.
    std::unordered_set<std::string_view> selected;

    bool rowIsSelected(const FileNode& node) const {
        if (selected.count(node.url().path())) return true;
        // A folder in the middle of a chain is shown by the chain's row.
        if (!node.isFolder()) return false;
        for (auto next = FileNode::singleChildDirectory(node); next; next = FileNode::singleChildDirectory(*next))
            if (selected.count(next->url().path())) return true;
        return false;
    }

    void level(const SidebarRestorePlan::Nodes& nodes, std::vector<SidebarRestorePlan::Folder>& folders) {
        for (std::size_t position = 0; position < nodes.size(); ++position) {
            const auto& node = nodes[position];
            const unsigned row = plan.rowCount++;
            if (!node) continue;
            if (!selected.empty() && rowIsSelected(*node))
                plan.selection.push_back({row, SidebarOutlineItemID::fileNode(node->url().standardized())});
            if (!node->isFolder()) continue;
            auto& folder = folders.emplace_back();
            folder.position = position;
            folder.node = node;
            folder.open = node->isExpanded;
            if (!folder.open) continue;
            const FileNode* end = chainEnd(*node);
            folder.load = !end->children || end->needsReload;
            // What a folder being read holds meanwhile is shown, and its open folders with it.
            if (end->children) level(*end->children, folder.folders);
        }
    }
};

} // namespace

const SidebarRestorePlan::Nodes* SidebarRestorePlan::rowsUnder(const FileNode& node) {
    if (!node.isFolder()) return nullptr;
    const FileNode* end = chainEnd(node);
    return end->children ? &*end->children : nullptr;
}

SidebarRestorePlan SidebarRestorePlan::make(const Nodes& topLevel, const ItemIDs& selection) {
    SidebarRestorePlan plan;
    Walk walk{plan, {}};
    for (const auto& id : selection)
        if (const auto* url = std::get_if<platform::FileURL>(&id.value())) walk.selected.insert(url->path());
    walk.level(topLevel, plan.folders);
    return plan;
}

} // namespace penvarro::sidebar
