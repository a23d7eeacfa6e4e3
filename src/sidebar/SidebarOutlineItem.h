#pragma once

#include <glibmm/object.h>
#include <glibmm/refptr.h>

#include <memory>
#include <string>

#include "filetree/SidebarSectionItem.h"
#include "model/FileNode.h"
#include "model/SidebarOutlineItemID.h"
#include "sidebar/SidebarItemCellConfiguration.h"

namespace penvarro::sidebar {

// One row's object in a sidebar outline's list model: a section header or an item (a pinned
// location or a file-tree node) with what its cell shows. Rows are recycled by the list, so
// everything a row draws is read from here at bind time. Main thread only.
class SidebarOutlineItem : public Glib::Object {
public:
    // An item row; `node` is the file-tree node it stands for, if any.
    static Glib::RefPtr<SidebarOutlineItem> create(SidebarItemCellConfiguration configuration,
                                                   model::FileNode::Ptr node = nullptr);
    static Glib::RefPtr<SidebarOutlineItem> createSection(std::shared_ptr<filetree::SidebarSectionItem> section);

    const model::SidebarOutlineItemID& id() const;
    // The title type-select and the tests read.
    const std::string& title() const;
    bool isSection() const { return section_ != nullptr; }
    const std::shared_ptr<filetree::SidebarSectionItem>& section() const { return section_; }
    const model::FileNode::Ptr& node() const { return node_; }
    const SidebarItemCellConfiguration& configuration() const { return configuration_; }
    // Owners replace what the row shows; a bound row shows it at its next bind.
    void setConfiguration(SidebarItemCellConfiguration configuration) { configuration_ = std::move(configuration); }
    // The Git status a change named for this row; false when the row already showed it.
    bool setGitStatus(std::optional<model::GitFileStatus> status) {
        if (configuration_.gitStatus == status) return false;
        configuration_.gitStatus = status;
        return true;
    }
    // The node a row stands for is replaced when its folder is read again (same file, new node).
    void setNode(model::FileNode::Ptr node) { node_ = std::move(node); }

private:
    SidebarOutlineItem(SidebarItemCellConfiguration configuration, model::FileNode::Ptr node,
                       std::shared_ptr<filetree::SidebarSectionItem> section);

    SidebarItemCellConfiguration configuration_;
    model::FileNode::Ptr node_;
    std::shared_ptr<filetree::SidebarSectionItem> section_;
};

} // namespace penvarro::sidebar
