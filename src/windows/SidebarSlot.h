#pragma once

#include <optional>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "model/SidebarStateSnapshot.h"
#include "model/UUID.h"

namespace penvarro::windows {

// The sidebar's place in a document window until the sidebar's own view fills it: a
// focusable outline stand-in that records what it was asked to show.
class SidebarSlot : public Gtk::Box {
public:
    // What the sidebar shows: the root list, or the tree of one pinned location.
    struct ViewState {
        std::optional<model::UUID> treePinID; // none: the root list
    };

    SidebarSlot();

    // Makes the visible outline the focus of the window.
    void focusOutline();
    // Switches at once to the tree of the pinned location `snapshot` names.
    void showPinnedLocationTree(const model::SidebarStateSnapshot& snapshot);
    const ViewState& viewState() const { return viewState_; }
    Gtk::Widget& outline() { return outline_; }

private:
    Gtk::Label outline_;
    ViewState viewState_;
};

} // namespace penvarro::windows
