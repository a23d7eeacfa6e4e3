#pragma once

#include <vector>

#include "model/FileNode.h"
#include "platform/FileURL.h"

namespace penvarro::filetree {

// The compact chain of `folder` as read from the disk: the folder, then while a folder holds
// exactly one entry (after exclusions) that is a folder, that entry; at most `maxDepth` levels.
// The tree's listings read it on their workers into `model::FileNode::cachedDiskCompactSignature`.
std::vector<platform::FileURL> diskCompactSignature(const platform::FileURL& folder, bool includeHidden,
                                                    const model::FileNode::NameSet& excluded, int maxDepth);

} // namespace penvarro::filetree
