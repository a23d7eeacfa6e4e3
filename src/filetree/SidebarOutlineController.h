#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "filetree/SidebarOutlineContentSignature.h"
#include "filetree/SidebarSectionItem.h"
#include "model/FileNode.h"
#include "model/PinnedLocation.h"
#include "platform/FileURL.h"

namespace penvarro::filetree {

// Tells the tree outline which rows lie under a row, folding chains of single subfolders into
// one row. Refilled by the outline before each reload; main thread only.
class SidebarOutlineController {
public:
    // A row of an outline: the top level (monostate), a tree node or a section header.
    using Item = std::variant<std::monostate, model::FileNode::Ptr, std::shared_ptr<SidebarSectionItem>>;

    std::vector<model::PinnedLocation> pinnedLocations;
    std::optional<model::PinnedLocation> selectedPin;
    model::FileNode::Ptr fileTreeRoot;
    std::function<model::FileNode::Ptr(const platform::FileURL&)> nodeLookup;

    // The rows under `item`, computed afresh from the nodes: the children of the end of its
    // chain of sole subfolders; none for section headers or unloaded folders.
    std::vector<model::FileNode::Ptr> children(const Item& item = std::monostate{}) const;

    static SidebarOutlineContentSignature contentSignature(const std::vector<model::PinnedLocation>& pins,
                                                           const model::FileNode::Ptr& root, std::uint64_t revision);
};

} // namespace penvarro::filetree
