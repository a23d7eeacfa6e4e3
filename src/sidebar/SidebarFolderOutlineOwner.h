#pragma once

#include <giomm/liststore.h>

#include <memory>
#include <unordered_map>

#include "filetree/SidebarOutlineController.h"
#include "model/FileNode.h"
#include "sidebar/SidebarOutlineInteractionHandling.h"
#include "sidebar/SidebarOutlineItem.h"

namespace penvarro::filetree {
class SidebarController;
}

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::sidebar {

class SidebarOutlineView;

// Fills an outline with the tree of a window's sidebar controller, as plain rows: the root's
// children at the top level, chains of sole subfolders folded into one row. Every change of
// the tree or of what it shows reloads all rows and opens the folders the tree has open;
// expanding a folder loads it. It answers no menus and no commands. Main thread only.
class SidebarFolderOutlineOwner : public SidebarOutlineInteractionHandling,
                                  public std::enable_shared_from_this<SidebarFolderOutlineOwner> {
public:
    // Binds `outline` (which must outlive the owner) to `controller`'s tree.
    static std::shared_ptr<SidebarFolderOutlineOwner> create(SidebarOutlineView& outline,
                                                             std::shared_ptr<filetree::SidebarController> controller);
    ~SidebarFolderOutlineOwner() override;

    // Rebuilds every row from the tree.
    void reload();
    // How many full reloads ran (tests).
    unsigned reloadCount() const { return reloadCount_; }

    void handleReturnKey(SidebarOutlineView&) override {}
    void handleDeleteKey(SidebarOutlineView&) override {}
    std::optional<SidebarContextMenu> contextMenu(SidebarOutlineView&, unsigned) override { return std::nullopt; }
    void toggleExpansion(SidebarOutlineItem&) override {}
    void requestAddPin() override {}

    // What a node's row shows.
    static SidebarItemCellConfiguration configurationFor(const model::FileNode& node);

private:
    SidebarFolderOutlineOwner(SidebarOutlineView& outline, std::shared_ptr<filetree::SidebarController> controller);
    void install();
    Glib::RefPtr<Gio::ListModel> childrenOf(const Glib::RefPtr<SidebarOutlineItem>& item);
    Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>> storeFor(const std::vector<model::FileNode::Ptr>& nodes);
    void expansionChanged(const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded);
    void restoreExpansion();

    SidebarOutlineView& outline_;
    std::weak_ptr<filetree::SidebarController> controller_;
    filetree::SidebarOutlineController rows_;
    // One children store per folder row until the next reload (the list asks often).
    std::unordered_map<const model::FileNode*, Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>>> childStores_;
    std::shared_ptr<platform::ObservationLoop> loop_;
    bool restoring_ = false;
    unsigned reloadCount_ = 0;
};

} // namespace penvarro::sidebar
