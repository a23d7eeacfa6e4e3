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

void ClosureMenuItem::invoke() const {
    action_->activate();
}

ClosureMenu::ClosureMenu(std::string prefix)
    : prefix_(std::move(prefix)), menu_(Gio::Menu::create()), actions_(Gio::SimpleActionGroup::create()) {}

ClosureMenu::ClosureMenu(std::string title, std::string prefix, Glib::RefPtr<Gio::SimpleActionGroup> actions,
                         std::shared_ptr<int> nextItem)
    : title_(std::move(title)), prefix_(std::move(prefix)), menu_(Gio::Menu::create()), actions_(std::move(actions)),
      nextItem_(std::move(nextItem)) {}

Glib::RefPtr<Gio::Menu> ClosureMenu::currentSection() {
    if (!section_) {
        section_ = Gio::Menu::create();
        menu_->append_section(section_);
    }
    return section_;
}

ClosureMenuItem& ClosureMenu::append(std::string title, std::function<void()> block, std::string iconName) {
    auto item = std::make_unique<ClosureMenuItem>("item" + std::to_string((*nextItem_)++), std::move(title),
                                                  std::move(block));
    item->setIconName(std::move(iconName));
    actions_->add_action(item->action());
    auto entry = Gio::MenuItem::create(item->title(), prefix_ + "." + item->actionName());
    if (!item->iconName().empty()) entry->set_icon(Gio::ThemedIcon::create(item->iconName()));
    currentSection()->append_item(entry);
    layout_.push_back(item->title());
    items_.push_back(std::move(item));
    return *items_.back();
}

ClosureMenu& ClosureMenu::appendSubmenu(std::string title) {
    submenus_.push_back(std::unique_ptr<ClosureMenu>(new ClosureMenu(title, prefix_, actions_, nextItem_)));
    currentSection()->append_submenu(title, submenus_.back()->menu_);
    layout_.push_back(std::move(title));
    return *submenus_.back();
}

void ClosureMenu::appendSeparator() {
    if (layout_.empty() || !section_) return;
    section_.reset();
    layout_.emplace_back("-");
}

std::vector<std::string> ClosureMenu::layout() const {
    auto out = layout_;
    if (!out.empty() && out.back() == "-") out.pop_back();
    return out;
}

ClosureMenuItem* ClosureMenu::item(const std::string& title) const {
    for (const auto& item : items_) {
        if (item->title() == title) return item.get();
    }
    for (const auto& submenu : submenus_) {
        if (auto* found = submenu->item(title)) return found;
    }
    return nullptr;
}

ClosureMenu* ClosureMenu::submenu(const std::string& title) const {
    for (const auto& submenu : submenus_) {
        if (submenu->title_ == title) return submenu.get();
    }
    return nullptr;
}

} // namespace penvarro::editing
