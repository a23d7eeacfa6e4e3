#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/FileNode.h"

namespace penvarro::windows {

// What a document window shows of the files on disk, as Undo asks whether a step of the
// window's file operations acts on something the user can see there.
struct ShownFiles {
    // The standardized path of the window's file; none without one.
    std::optional<std::string> currentFile;
    // The tree the sidebar lists on screen; null while the sidebar is hidden or lists its
    // locations instead of a folder's files.
    model::FileNode::Ptr listedTree;
};

// True when a step acting on `subjects` (standardized paths) shows in the window: it names
// nothing, or it acts on the window itself (an empty subject: it shows the window's file again),
// on the window's file or a folder holding it, or on an item the sidebar lists (one in the
// tree's root folder or in a folder opened under it).
bool undoStepShows(const std::vector<std::string>& subjects, const ShownFiles& shown);

} // namespace penvarro::windows
