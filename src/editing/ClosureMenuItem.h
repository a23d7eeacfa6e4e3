#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <giomm/simpleactiongroup.h>

namespace penvarro::editing {

// A menu item that runs the closure it was made with each time it is chosen: an action of its
// own (its handler owns the closure) and the menu entry naming it. The closure is set once and
// lives as long as the item's action; closures that capture an owner hold it weakly and do
// nothing once it is gone. Main thread.
class ClosureMenuItem {
public:
    ClosureMenuItem(std::string actionName, std::string title, std::function<void()> block);
    ClosureMenuItem(const ClosureMenuItem&) = delete;
    ClosureMenuItem& operator=(const ClosureMenuItem&) = delete;

    const std::string& title() const { return title_; }
    const std::string& actionName() const { return actionName_; }
    // A themed symbolic icon name, empty for none.
    const std::string& iconName() const { return iconName_; }
    void setIconName(std::string name) { iconName_ = std::move(name); }
    bool enabled() const { return action_->get_enabled(); }
    void setEnabled(bool enabled) { action_->set_enabled(enabled); }

    const Glib::RefPtr<Gio::SimpleAction>& action() const { return action_; }

private:
    std::string actionName_;
    std::string title_;
    std::string iconName_;
    Glib::RefPtr<Gio::SimpleAction> action_;
};

// A menu built for one popup out of closure items: the items' actions live in the menu's own
// action group (insert it on the widget that shows the menu under `prefix`), and separators
// start a new section. Items never show a key.
class ClosureMenu {
public:
    explicit ClosureMenu(std::string prefix = "closure");
    ClosureMenu(const ClosureMenu&) = delete;
    ClosureMenu& operator=(const ClosureMenu&) = delete;

    ClosureMenuItem& append(std::string title, std::function<void()> block, std::string iconName = {});
    // A separator before the next item; nothing when the menu is still empty.
    void appendSeparator();
    // A submenu titled `title`: its items' actions live in this menu's action group.
    ClosureMenu& appendSubmenu(std::string title);

    const std::string& prefix() const { return prefix_; }
    const std::vector<std::unique_ptr<ClosureMenuItem>>& items() const { return items_; }

    // The menu model (one section per separated group) and the action group behind it.
    Glib::RefPtr<Gio::Menu> menu() const { return menu_; }
    Glib::RefPtr<Gio::SimpleActionGroup> actions() const { return actions_; }

private:
    // A submenu sharing its parent's actions and item numbering.
    ClosureMenu(std::string prefix, Glib::RefPtr<Gio::SimpleActionGroup> actions, std::shared_ptr<int> nextItem);
    Glib::RefPtr<Gio::Menu> currentSection();

    std::string prefix_;
    Glib::RefPtr<Gio::Menu> menu_;
    Glib::RefPtr<Gio::Menu> section_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::shared_ptr<int> nextItem_ = std::make_shared<int>(0);
    std::vector<std::unique_ptr<ClosureMenuItem>> items_;
    std::vector<std::unique_ptr<ClosureMenu>> submenus_;
};

} // namespace penvarro::editing
