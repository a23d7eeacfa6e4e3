/*
 * Pairs each menu entry with an action that runs a closure. Appending creates the action, adds it
 * to a group and puts an entry naming it into the current section. A submenu has its own menu
 * model but shares the parent's action group and counter, so one group inserted on a widget serves
 * the whole tree.
 */
#include "editing/ClosureMenuItem.h"

#include <giomm/menuitem.h>
#include <giomm/themedicon.h>

namespace penvarro::editing {

ClosureMenuItem::ClosureMenuItem(std::string actionName, std::string title, std::function<void()> block)
    : actionName_(std::move(actionName)), title_(std::move(title)), action_(Gio::SimpleAction::create(actionName_)) {
    // The handler owns the closure; a copy of the pointer keeps it alive while it runs.
    auto closure = std::make_shared<const std::function<void()>>(std::move(block));
    action_->signal_activate().connect([closure](const Glib::VariantBase&) {
        auto keep = closure;
        if (*keep) (*keep)();
    });
}

ClosureMenu::ClosureMenu(std::string prefix)
    : prefix_(std::move(prefix)), menu_(Gio::Menu::create()), actions_(Gio::SimpleActionGroup::create()) {}

// With one counter, names stay unique across the tree; a repeated name would replace the earlier
// action in the group.
ClosureMenu::ClosureMenu(std::string prefix, Glib::RefPtr<Gio::SimpleActionGroup> actions,
                         std::shared_ptr<int> nextItem)
    : prefix_(std::move(prefix)), menu_(Gio::Menu::create()), actions_(std::move(actions)),
      nextItem_(std::move(nextItem)) {}

Glib::RefPtr<Gio::Menu> ClosureMenu::currentSection() {
    // Sections are created on demand, so a trailing separator leaves no empty section behind.
    if (!section_) {
        section_ = Gio::Menu::create();
        menu_->append_section(section_);
    }
    return section_;
}

ClosureMenuItem& ClosureMenu::append(std::string title, std::function<void()> block, std::string iconName) {
    // The first item is "item0", which the entry names as "closure.item0" under the default
    // prefix.
    auto item = std::make_unique<ClosureMenuItem>("item" + std::to_string((*nextItem_)++), std::move(title),
                                                  std::move(block));
    item->setIconName(std::move(iconName));
    actions_->add_action(item->action());
    auto entry = Gio::MenuItem::create(item->title(), prefix_ + "." + item->actionName());
    if (!item->iconName().empty()) entry->set_icon(Gio::ThemedIcon::create(item->iconName()));
    // The menu copies the entry's attributes here, so a later setIconName does not reach it, while
    // setEnabled still works through the action.
    currentSection()->append_item(entry);
    items_.push_back(std::move(item));
    return *items_.back();
}

ClosureMenu& ClosureMenu::appendSubmenu(std::string title) {
    submenus_.push_back(std::unique_ptr<ClosureMenu>(new ClosureMenu(prefix_, actions_, nextItem_)));
    currentSection()->append_submenu(title, submenus_.back()->menu_);
    return *submenus_.back();
}

void ClosureMenu::appendSeparator() {
    // No section yet: the menu is empty or its last entry is already a separator.
    if (!section_) return;
    section_.reset();
}

} // namespace penvarro::editing
