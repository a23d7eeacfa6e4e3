#pragma once

#include <string>

#include "model/SidebarOutlineItemID.h"

namespace penvarro::filetree {

// A section header row of the root outline ("Current Location", "Pinned Locations").
// Main thread only.
class SidebarSectionItem {
public:
    SidebarSectionItem(model::SidebarOutlineItemID id, std::string title, bool isExpanded)
        : id_(std::move(id)), title_(std::move(title)), isExpanded(isExpanded) {}

    const model::SidebarOutlineItemID& id() const { return id_; }
    const std::string& title() const { return title_; }

private:
    model::SidebarOutlineItemID id_;
    std::string title_;

public:
    bool isExpanded;
};

} // namespace penvarro::filetree
