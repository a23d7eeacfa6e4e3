#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "model/FileNode.h"
#include "model/SidebarOutlineItemID.h"

namespace penvarro::sidebar {

// What bringing a tree outline back to its open folders and its selection takes after a reload,
// decided from the nodes alone: which folder rows open (a folder whose node is open) and which
// close, which open folders still have to be read, and which rows the captured selection names
// once the folders are open. Rows are as the outline shows them: a folder holding nothing but
// one folder shares its row with it (the row of the chain's first folder), and a row's children
// are those of the chain's last folder. Rows under a closed folder do not exist, so nothing
// below it is planned. Main thread only (it reads the nodes).
class SidebarRestorePlan {
public:
    using Nodes = std::vector<model::FileNode::Ptr>;
    using ItemIDs = std::unordered_set<model::SidebarOutlineItemID>;

    // A folder row and what happens to it.
    struct Folder {
        // Its place among the rows of its level (its parent's children, or the top level).
        std::size_t position = 0;
        model::FileNode::Ptr node;
        bool open = false;
        // Open, but its children were never read (or are stale): they are read, and the folder
        // shows what it has meanwhile.
        bool load = false;
        // The folder rows of an open folder's children; empty for a closed one.
        std::vector<Folder> folders;
    };
    // A row to select: its number once the folders are open, and its item's identifier (the
    // first folder's for a chain).
    struct Selected {
        unsigned row = 0;
        model::SidebarOutlineItemID id;
    };

    // Plans the outline whose top-level rows are `topLevel` for the captured `selection`
    // (identifiers of other kinds than file rows, and those without a row, are left out).
    static SidebarRestorePlan make(const Nodes& topLevel, const ItemIDs& selection = {});

    // The folder rows of the top level, in row order.
    std::vector<Folder> folders;
    // Ascending rows.
    std::vector<Selected> selection;
    // The rows the outline shows once the plan is applied (a folder being read shows none
    // below it).
    unsigned rowCount = 0;

    // The rows under the row of `node`: the children of the end of its chain; none for files
    // and for folders never read.
    static const Nodes* rowsUnder(const model::FileNode& node);
};

} // namespace penvarro::sidebar
