#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <gtkmm/box.h>

#include "model/OpenRequest.h"
#include "model/SidebarStateSnapshot.h"
#include "model/UUID.h"
#include "platform/FileURL.h"

namespace penvarro::filetree {
class LocationStore;
}

namespace penvarro::state {
class WindowState;
}

namespace penvarro::sidebar {
class SidebarFileTreeCoordinator;
class SidebarOutlineView;
} // namespace penvarro::sidebar

namespace penvarro::windows {

// The sidebar's place in a document window: the outline of the folder the window's sidebar
// controller is rooted at, bound to that controller once the sidebar first shows; a click on a
// file opens it in the window, Delete moves the selected rows to the Trash.
class SidebarSlot : public Gtk::Box {
public:
    // What the sidebar shows: the root list, or the tree of one pinned location.
    struct ViewState {
        std::optional<model::UUID> treePinID; // none: the root list
    };

    explicit SidebarSlot(std::weak_ptr<state::WindowState> windowState);
    ~SidebarSlot() override;

    // Makes the visible outline the focus of the window.
    void focusOutline();
    // Switches at once to the tree of the pinned location `snapshot` names.
    void showPinnedLocationTree(const model::SidebarStateSnapshot& snapshot);
    const ViewState& viewState() const { return viewState_; }
    sidebar::SidebarOutlineView& outline() { return *outline_; }
    // The owner of the outline's rows; null until the sidebar first shows.
    sidebar::SidebarFileTreeCoordinator* coordinator() const { return coordinator_.get(); }

    // A file of the tree was chosen to be opened in this window.
    std::function<void(const platform::FileURL&)> onOpenFile;
    // Opens a file of the tree through the window's router (a new tab or window from the rows'
    // menus, this window's document for a click).
    std::function<void(const platform::FileURL&, model::OpenRequest::Source, model::OpenRequest::Preference)>
        openElsewhere;
    // A document was just created in a folder of the tree.
    std::function<void(const platform::FileURL&)> onNewDocumentCreated;
    // The pinned locations (for the rows' menus); set before the sidebar first shows.
    std::shared_ptr<filetree::LocationStore> locationStore;

private:
    void attach();
    void selectAllInEditor();

    std::weak_ptr<state::WindowState> windowState_;
    sidebar::SidebarOutlineView* outline_ = nullptr;
    std::shared_ptr<sidebar::SidebarFileTreeCoordinator> coordinator_;
    ViewState viewState_;
};

} // namespace penvarro::windows
