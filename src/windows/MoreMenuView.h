#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>

#include "windows/MoreMenuModel.h"

namespace Gtk {
class MenuButton;
class PopoverMenu;
} // namespace Gtk

namespace penvarro::windows {

// Shows a MoreMenuModel as the More item's popover menu: a Gio menu rebuilt when what it shows
// changed (menu items cannot be changed in place), window-local actions ("more.<action>") that
// carry each item's enabled and checked state, and the tag colour row as a custom child after
// "Move to Trash". Shortcuts show in the popover's accelerator column.
class MoreMenuView {
public:
    struct Callbacks {
        // The menu is about to open (the owner brings the model up to date and renders it).
        std::function<void()> willOpen;
        // An item was chosen: its action name (the model's, e.g. "moreMenuCopyPath").
        std::function<void(const std::string& action)> perform;
        // A colour of the tag row was picked.
        std::function<void(int labelNumber, const FileTagRow& row)> pickTagColor;
    };

    MoreMenuView(Gtk::MenuButton& button, Callbacks callbacks);
    ~MoreMenuView();

    void render(const MoreMenuModel& model);

    Gtk::PopoverMenu& popover() { return *popover_; }
    const Glib::RefPtr<Gio::Menu>& menu() const { return menu_; }
    const Glib::RefPtr<Gio::SimpleActionGroup>& actions() const { return actions_; }
    // The accelerator text of a shortcut as the popover shows it ("<Control><Shift>f").
    static std::string acceleratorFor(const model::AppShortcut& shortcut);

private:
    void syncActions(const MoreMenuModel& model);
    void rebuildMenu(const MoreMenuModel& model);

    Gtk::MenuButton& button_;
    Callbacks callbacks_;
    Gtk::PopoverMenu* popover_ = nullptr;
    Glib::RefPtr<Gio::Menu> menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::vector<MoreMenuItem> renderedItems_;
    std::uint64_t renderedRowBuild_ = 0;
    bool rendered_ = false;
};

} // namespace penvarro::windows
