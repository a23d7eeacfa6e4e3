/*
 * Turns the menu model into a GTK popover menu. Opening the button calls willOpen, whose owner is
 * expected to call render(); render() first brings the actions in line with the model and then
 * rebuilds the Gio menu if anything visible in it changed. Menu entries and actions meet through
 * the name "more." plus the model's action name, and a chosen action is reported through perform.
 * The tag row is a real widget placed in the popover by a custom menu entry with the same id.
 */
#include "windows/MoreMenuView.h"

#include <giomm/themedicon.h>
#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popovermenu.h>

#include "editing/FileTagColorMenuView.h"
#include "platform/gtk/MenuTracking.h"
#include "platform/gtk/TooltipText.h"
#include "windows/ToolbarItemCatalog.h"

namespace penvarro::windows {

namespace {

constexpr const char* tagRowID = "file-tags";

} // namespace

MoreMenuView::MoreMenuView(Gtk::MenuButton& button, Callbacks callbacks)
    : button_(button), callbacks_(std::move(callbacks)), actions_(Gio::SimpleActionGroup::create()) {
    menu_ = Gio::Menu::create();
    popover_ = Gtk::make_managed<Gtk::PopoverMenu>(menu_);
    button_.set_popover(*popover_);
    platform::gtk::noteMenuTracking(*popover_);
    // The group's name is the prefix the entries use in rebuildMenu; the two must stay the same or
    // the entries find no action.
    button_.insert_action_group("more", actions_);
    // Brought up to date before every opening.
    button_.set_create_popup_func([this] {
        if (callbacks_.willOpen) callbacks_.willOpen();
    });
}

MoreMenuView::~MoreMenuView() {
    // The popup function captures this view, while the button is only referenced and may live
    // longer.
    button_.unset_create_popup_func();
}

std::string MoreMenuView::acceleratorFor(const model::AppShortcut& shortcut) {
    using model::AppShortcut;
    // Modifiers move to their usual keys on this platform: command becomes Control, option becomes
    // Alt and control becomes Super. A command+option shortcut is thus shown with Control and Alt.
    auto flags = shortcut.eventModifiers();
    int mods = 0;
    if (flags & AppShortcut::command) mods |= GDK_CONTROL_MASK;
    if (flags & AppShortcut::shift) mods |= GDK_SHIFT_MASK;
    if (flags & AppShortcut::option) mods |= GDK_ALT_MASK;
    if (flags & AppShortcut::control) mods |= GDK_SUPER_MASK;
    guint key = shortcut.keyEquivalent();
    // Key equivalents are Unicode characters that need converting, except the up arrow, which is
    // given as a GDK key value already.
    guint keyval = key == AppShortcut::upArrowKeyval ? key : gdk_unicode_to_keyval(key);
    gchar* name = gtk_accelerator_name(keyval, static_cast<GdkModifierType>(mods));
    std::string result = name ? name : "";
    // GTK hands over a newly allocated string, freed here once it is copied.
    g_free(name);
    return result;
}

void MoreMenuView::render(const MoreMenuModel& model) {
    // Runs before the early return below, because a change of enabling or check mark alone does
    // not rebuild the menu.
    syncActions(model);
    const auto& row = model.fileTagRow();
    std::uint64_t rowBuild = row ? row->build : 0;
    // The menu's items cannot change in place: a new menu when anything shown changed.
    std::vector<MoreMenuItem> shape = model.items();
    for (auto& item : shape) {
        item.enabled = true; // enabling and check marks live in the actions
        item.checked.reset();
    }
    // The flag forces the first build; after that the comparison covers the items and the row's
    // build number, so a forced rebuild of the same file's row is also noticed.
    if (rendered_ && shape == renderedItems_ && rowBuild == renderedRowBuild_) return;
    renderedItems_ = std::move(shape);
    renderedRowBuild_ = rowBuild;
    rendered_ = true;
    rebuildMenu(model);
}

void MoreMenuView::syncActions(const MoreMenuModel& model) {
    for (const auto& item : model.items()) {
        if (item.isSeparator || item.action.empty()) continue;
        auto action = std::dynamic_pointer_cast<Gio::SimpleAction>(actions_->lookup_action(item.action));
        if (!action) {
            auto name = item.action;
            // Whether an action has a state is settled when it is created, so an item must be a
            // check item from its first sync or not at all.
            if (item.checked) {
                action = Gio::SimpleAction::create_bool(name, *item.checked);
            } else {
                action = Gio::SimpleAction::create(name);
            }
            // With a handler connected, GIO no longer toggles a boolean action by itself. The
            // check mark moves when the model's new state is next synced.
            action->signal_activate().connect([this, name](const Glib::VariantBase&) {
                if (callbacks_.perform) callbacks_.perform(name);
            });
            actions_->add_action(action);
        }
        action->set_enabled(item.enabled);
        if (item.checked) {
            bool current = false;
            action->get_state(current);
            if (current != *item.checked) action->set_state(Glib::Variant<bool>::create(*item.checked));
        }
    }
}

void MoreMenuView::rebuildMenu(const MoreMenuModel& model) {
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    auto closeSection = [&] {
        // Sections with nothing in them are left out, so a group whose entries are all hidden
        // leaves no stray divider. With the diff entries hidden the menu has three sections,
        // otherwise four.
        if (section->get_n_items() > 0) menu->append_section(section);
        section = Gio::Menu::create();
    };
    const auto& row = model.fileTagRow();
    for (const auto& item : model.items()) {
        if (item.isSeparator) {
            // A hidden separator does not end the section: the entries around it run on together.
            if (!item.hidden) closeSection();
            continue;
        }
        if (item.hidden) continue;
        auto entry = Gio::MenuItem::create(item.title, "more." + item.action);
        if (item.shortcut) {
            entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(acceleratorFor(*item.shortcut)));
        }
        if (auto icon = themedIconName(item.symbol)) entry->set_icon(Gio::ThemedIcon::create(std::string(*icon)));
        section->append_item(entry);
        if (item.tag == moreMenuTag::moveToTrash && row) {
            // An entry with neither label nor action, serving only as the slot for the tag row
            // widget.
            auto custom = Glib::wrap(g_menu_item_new(nullptr, nullptr));
            custom->set_attribute_value("custom", Glib::Variant<Glib::ustring>::create(tagRowID));
            section->append_item(custom);
        }
    }
    closeSection();
    menu_ = menu;
    popover_->set_menu_model(menu_);
    if (row) {
        auto* view = Gtk::make_managed<editing::FileTagColorMenuView>(row->selectedLabelNumbers);
        // The handler keeps its own copy, so a pick reports the file the row was drawn for even if
        // the model has moved on to another.
        auto rowCopy = *row;
        view->onPick = [this, rowCopy](int label) {
            if (callbacks_.pickTagColor) callbacks_.pickTagColor(label, rowCopy);
            popover_->popdown();
        };
        // Must follow set_menu_model: GTK accepts the child only if the popover's current model
        // has a custom entry with this id.
        popover_->add_child(*view, tagRowID);
    }
}

} // namespace penvarro::windows
