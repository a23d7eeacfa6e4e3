/*
 * Walks the menu entries once and builds a sectioned Gio menu next to an action group, tied
 * together by generated action names. Activating an action passes a copy of its entry to the
 * shared callback, so the result does not depend on the entry list staying alive. The tag row
 * takes another path: a placeholder goes into the menu, while its files, preselected labels and
 * pick handler travel in the returned struct.
 */
#include "sidebar/SidebarMenuView.h"

#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <giomm/simpleaction.h>
#include <giomm/themedicon.h>

#include <gio/gio.h>

#include <memory>
#include <string>

#include "editing/FileTagPick.h"

namespace penvarro::sidebar {

SidebarContextMenu makeSidebarContextMenu(const SidebarMenuTable::Entries& entries,
                                          std::function<void(const SidebarMenuEntry&)> perform,
                                          SidebarTagColorPick pickTagColor) {
    SidebarContextMenu menu;
    auto model = Gio::Menu::create();
    auto actions = Gio::SimpleActionGroup::create();
    auto section = Gio::Menu::create();
    // The action handlers share this one callable instead of each holding a copy of it.
    auto shared = std::make_shared<std::function<void(const SidebarMenuEntry&)>>(std::move(perform));
    // Empty sections are dropped, so item, separator, separator, item gives two sections. A fresh
    // section must follow each append, or later items would land in the one already added.
    const auto closeSection = [&] {
        if (section->get_n_items() > 0) model->append_section(section);
        section = Gio::Menu::create();
    };
    int index = 0;
    for (const auto& entry : entries) {
        switch (entry.type) {
        case SidebarMenuEntry::Type::separator: closeSection(); break;
        case SidebarMenuEntry::Type::tagRow: {
            // The first usable tag row wins; a later one is skipped because the result has room
            // for a single row.
            if (!pickTagColor || entry.urls.empty() || menu.tagRow) break;
            auto custom = Glib::wrap(g_menu_item_new(nullptr, nullptr));
            custom->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(SidebarContextMenu::tagRowID));
            section->append_item(custom);
            SidebarContextMenu::TagRow row;
            row.urls = entry.urls;
            row.selectedLabelNumbers = editing::commonFileTagLabelNumbers(entry.urls);
            // The handler keeps the label set computed here, so a pick reports the selection as it
            // was when the menu was built.
            row.pick = [pickTagColor, selected = row.selectedLabelNumbers, urls = entry.urls](int label) {
                pickTagColor(label, selected, urls);
            };
            menu.tagRow = std::move(row);
            break;
        }
        case SidebarMenuEntry::Type::item:
        case SidebarMenuEntry::Type::batchTrash: {
            // Separators and tag rows take no number: item, separator, item yields "item-0" and
            // "item-1".
            const std::string name = "item-" + std::to_string(index++);
            auto action = Gio::SimpleAction::create(name);
            action->signal_activate().connect([shared, entry](const Glib::VariantBase&) {
                if (*shared) (*shared)(entry);
            });
            actions->add_action(action);
            // The item resolves only if the returned group is inserted in the widget tree under
            // this same prefix.
            auto item = Gio::MenuItem::create(entry.title, std::string(SidebarContextMenu::actionPrefix) + "." + name);
            if (!entry.iconName.empty()) item->set_icon(Gio::ThemedIcon::create(entry.iconName));
            section->append_item(item);
            break;
        }
        }
    }
    // No separator follows the last section, so it is closed here.
    closeSection();
    menu.model = model;
    menu.actions = actions;
    return menu;
}

} // namespace penvarro::sidebar
