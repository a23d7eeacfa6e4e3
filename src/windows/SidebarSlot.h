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

namespace penvarro::git {
class GitStatusManager;
}

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::state {
class WindowState;
}

namespace penvarro::sidebar {
class SidebarFileTreeCoordinator;
class SidebarOutlineView;
class SidebarRootOutline;
} // namespace penvarro::sidebar

namespace penvarro::windows {

// The sidebar's place in a document window: the root list (pinned locations and the current
// location) while no pin is selected, else an outline of the folder the window's sidebar
// controller is rooted at; both bound to the window once the sidebar first shows.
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
    // The root list; null until the sidebar first shows.
    sidebar::SidebarRootOutline* rootOutline() { return root_.get(); }
    // Whether the root list is the outline shown (no pin is selected).
    bool showsRootOutline() const { return showsRoot_; }
    // Colours the pins by their Git status; set before the sidebar first shows.
    std::weak_ptr<git::GitStatusManager> gitStatusManager;

private:
    void attach();
    void attachRoot();
    // Shows the root list without a selected pin, the folder outline with one.
    void showCurrentOutline();
    void selectAllInEditor();

    std::weak_ptr<state::WindowState> windowState_;
    std::shared_ptr<sidebar::SidebarRootOutline> root_;
    std::shared_ptr<platform::ObservationLoop> pinSelectionLoop_;
    bool showsRoot_ = false;
    sidebar::SidebarOutlineView* outline_ = nullptr;
    std::shared_ptr<sidebar::SidebarFileTreeCoordinator> coordinator_;
    ViewState viewState_;
};

} // namespace penvarro::windows
