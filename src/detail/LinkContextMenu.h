#pragma once

#include <memory>

#include "detail/LinkActions.h"
#include "editing/ClosureMenuItem.h"
#include "editing/LinkTapDecision.h"

namespace Gtk {
class PopoverMenu;
class Widget;
} // namespace Gtk

namespace penvarro::detail {

// The menu of a right-clicked link: its rows as closure items that hold the window weakly.
std::unique_ptr<editing::ClosureMenu> makeLinkContextMenu(const editing::LinkMenu& rows,
                                                          const std::weak_ptr<state::WindowState>& window,
                                                          const LinkActionPorts& ports);

// Shows link menus as a popover on the editor at the pointer; one at a time.
class LinkContextMenuPopup {
public:
    LinkContextMenuPopup() = default;
    LinkContextMenuPopup(const LinkContextMenuPopup&) = delete;
    LinkContextMenuPopup& operator=(const LinkContextMenuPopup&) = delete;
    ~LinkContextMenuPopup();

    void show(Gtk::Widget& anchor, std::unique_ptr<editing::ClosureMenu> menu);
    void close();

    Gtk::PopoverMenu* popover() const { return popover_; }
    editing::ClosureMenu* menu() const { return menu_.get(); }

private:
    Gtk::Widget* anchor_ = nullptr;
    Gtk::PopoverMenu* popover_ = nullptr;
    std::unique_ptr<editing::ClosureMenu> menu_;
};

} // namespace penvarro::detail
