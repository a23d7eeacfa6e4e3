#pragma once

#include <memory>
#include <optional>

#include <gtkmm/box.h>

#include "model/SidebarStateSnapshot.h"
#include "model/UUID.h"

namespace penvarro::state {
class WindowState;
}

namespace penvarro::sidebar {
class SidebarFolderOutlineOwner;
class SidebarOutlineView;
} // namespace penvarro::sidebar

namespace penvarro::windows {

// The sidebar's place in a document window: an outline of the folder the window's sidebar
// controller is rooted at, bound to that controller once the sidebar first shows.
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

private:
    void attach();
    void selectAllInEditor();

    std::weak_ptr<state::WindowState> windowState_;
    sidebar::SidebarOutlineView* outline_ = nullptr;
    std::shared_ptr<sidebar::SidebarFolderOutlineOwner> owner_;
    ViewState viewState_;
};

} // namespace penvarro::windows
