/*
 * Describes the menu bar as plain data and derives from it the key lists and the Gio menu model.
 * table() lays out the titles, sections and submenus; an item made by command() takes its action
 * and keys from its CommandTable row, so the menu and the key lists agree. accelerators(bool)
 * lists the keys that run at once and keysAfterTyping() those that must wait for typed keys.
 * build() turns a table into nested Gio menus through makeItem().
 */
#include "app/MainMenu.h"

#include <gtk/gtk.h>

namespace penvarro::app {

namespace {

using S = model::AppShortcut;
using C = windows::CommandID;

// Leaves the sections empty, which makes makeItem() build a plain action item, not a submenu.
// waitsForTypedKeys is no argument here; table() sets it afterwards where it is needed.
MainMenuItem item(std::string title, std::string action, std::vector<std::string> accelerators = {},
                  std::string identifier = {}) {
    return MainMenuItem{std::move(title), std::move(action), std::move(accelerators), std::move(identifier), {}};
}

// The detailed action of a command ("app.saveDocument").
std::string appAction(C id) {
    return "app." + std::string(windows::CommandTable::of(id).name);
}

// An item that runs a command: its action and keys come from the command's row.
MainMenuItem command(std::string title, C id, std::string identifier = {}) {
    return item(std::move(title), appAction(id), MainMenu::accelerators(windows::CommandTable::of(id)),
                std::move(identifier));
}

// Has no action and no keys of its own, so the collectors add nothing for it and only descend into
// its sections.
MainMenuItem submenu(std::string title, std::vector<std::vector<MainMenuItem>> sections, std::string identifier = {}) {
    MainMenuItem result{std::move(title), {}, {}, std::move(identifier), std::move(sections)};
    return result;
}

// Appends depth first to what `out` already holds. Items of the command table are skipped because
// accelerators(bool) has added their rows before, and they would otherwise appear twice. The
// "app." prefix is tested first: substr(4) would throw on an empty action, such as that of the
// window list's placeholder.
void collect(const std::vector<std::vector<MainMenuItem>>& sections,
             std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
    for (const auto& section : sections) {
        for (const auto& entry : section) {
            // A command's keys come from its row, with or without an item; the key monitor runs
            // the keys that wait for the typed keys.
            const bool isCommand = entry.action.rfind("app.", 0) == 0 &&
                                   windows::CommandTable::named(std::string_view(entry.action).substr(4));
            if (!entry.action.empty() && !entry.accelerators.empty() && !isCommand && !entry.waitsForTypedKeys)
                out.emplace_back(entry.action, entry.accelerators);
            // Outside the condition, because a submenu fails it for want of an action while its
            // children may still have keys.
            collect(entry.sections, out);
        }
    }
}

// Needs no test for commands: command() does not copy the row's waitsForTypedKeys to the item, so
// the rows that keysAfterTyping() lists are not found here again.
void collectAfterTyping(const std::vector<std::vector<MainMenuItem>>& sections,
                        std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
    for (const auto& section : sections) {
        for (const auto& entry : section) {
            if (entry.waitsForTypedKeys && !entry.accelerators.empty())
                out.emplace_back(entry.action, entry.accelerators);
            collectAfterTyping(entry.sections, out);
        }
    }
}

} // namespace

// Maps each modifier to a different GDK one: command to Control, option to Alt and control to
// Super. Command plus Shift thus becomes Control plus Shift, and a shortcut with control cannot
// collide with one that uses command.
std::string MainMenu::accelerator(model::AppShortcut shortcut) {
    unsigned mods = 0;
    const auto flags = shortcut.eventModifiers();
    if (flags & S::command) mods |= GDK_CONTROL_MASK;
    if (flags & S::shift) mods |= GDK_SHIFT_MASK;
    if (flags & S::option) mods |= GDK_ALT_MASK;
    if (flags & S::control) mods |= GDK_SUPER_MASK;
    g_autofree char* name = gtk_accelerator_name(shortcut.keyEquivalent(), static_cast<GdkModifierType>(mods));
    return name ? name : "";
}

// Builds a fresh table at each call. hasReleaseFeed only decides whether the update item has a
// section: with it the application menu has four sections, without it three, and no empty one is
// left behind.
std::vector<MainMenuMenu> MainMenu::table(bool hasReleaseFeed) {
    std::vector<MainMenuItem> updates;
    if (hasReleaseFeed) updates.push_back(command("Check for Updates…", C::checkForUpdates));
    std::vector<std::vector<MainMenuItem>> application = {
        {command("About Penvarro", C::about)},
        {command("Settings", C::showSettings)},
    };
    if (!updates.empty()) application.push_back(updates);
    // Quit saves what was typed.
    auto quit = item("Quit", "app.quit", {"<Control>q"});
    // Moves the item's keys from accelerators(bool) to keysAfterTyping(), so that Control+Q is in
    // exactly one of the two lists.
    quit.waitsForTypedKeys = true;
    application.push_back({quit});

    // Close ends the text the keys were typed into: it waits for them.
    auto close = item("Close", "win.performClose", {MainMenu::accelerator(S::close)});
    close.waitsForTypedKeys = true;

    // Open Recent starts with an empty section ahead of Clear Menu, and the last Window section
    // holds only a placeholder, which build() leaves out. Both keep their place in the built menu
    // as empty sections.
    return {
        {"Penvarro", application},
        {"File",
         {
             {command("New Document", C::newDocument), command("New Tab", C::newTab),
              command("New Window", C::newPlaceholderWindow), command("Open...", C::openDocument),
              submenu("Open Recent", {{}, {command("Clear Menu", C::clearRecentDocuments)}}, openRecentIdentifier),
              command("Pin to Sidebar...", C::pinToSidebar)},
             {close, command("Reopen Closed Tab", C::reopenClosedTab)},
             {command("Save", C::saveDocument), command("Save As...", C::saveDocumentAs)},
             {command("Browse All Versions...", C::browseVersions),
              command("Compare with Version...", C::compareWithVersion), command("Revert to Saved", C::revertToSaved)},
             {command("Print...", C::printDocument), command("Export as PDF...", C::exportPDF)},
         }},
        {"Edit",
         {
             {command("Undo", C::undo), command("Redo", C::redo)},
             {command("Cut", C::cut), command("Copy", C::copy), command("Paste", C::paste),
              command("Select All", C::selectAll)},
             {command("Insert Image…", C::insertImage)},
             {submenu("Find", {{command("Find...", C::showFind), command("Find and Replace...", C::showFindReplace),
                                command("Find Next", C::findNext), command("Find Previous", C::findPrevious),
                                command("Use Selection for Find", C::useSelectionForFind)}})},
         }},
        {"View",
         {
             {command("Toggle Sidebar", C::toggleSidebar)},
             {command("Read-Only Mode", C::toggleReadingMode),
              command("Full Width", C::toggleFullWidth, editorLayoutToggleIdentifier)},
             {command("Increase Text Size", C::increaseFontSize), command("Decrease Text Size", C::decreaseFontSize),
              command("Actual Text Size", C::resetFontSize)},
             {command("Show Diff", C::toggleDiff, diffSeparatorIdentifier),
              command("Switch to Side by Side Diff", C::toggleDiffStyle)},
             {command("Enclosing Folder", C::enclosingFolder)},
         }},
        {"Navigate",
         {
             {command("Back", C::navigateBack), command("Forward", C::navigateForward)},
         }},
        {"Window",
         {
             {command("Minimize", C::minimize), command("Maximize", C::zoom)},
             {command("Merge All Windows", C::mergeAllWindows),
              command("Move Tab to New Window", C::moveTabToNewWindow)},
             {item("", "", {}, windowListIdentifier)},
         }},
        {"Help",
         {
             {command("Share Feedback…", C::showFeedback), command("Open Source Licenses", C::showOpenSourceLicenses)},
         }},
    };
}

// The order matters: makeItem() puts only the first entry on the item, so a row's first shortcut
// comes before its extra keys.
std::vector<std::string> MainMenu::accelerators(const windows::Command& command) {
    std::vector<std::string> result;
    for (auto shortcut : command.shortcuts) result.push_back(accelerator(shortcut));
    for (auto key : command.keys) result.emplace_back(key);
    return result;
}

// Starts from the rows, not the menu, so a command without a menu item keeps its keys. Rows that
// wait for typed keys are left to keysAfterTyping(), and rows without keys are dropped.
std::vector<std::pair<std::string, std::vector<std::string>>> MainMenu::accelerators(bool hasReleaseFeed) {
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const auto& row : windows::CommandTable::rows()) {
        if (row.waitsForTypedKeys) continue;
        auto keys = accelerators(row);
        if (!keys.empty()) result.emplace_back(appAction(row.id), std::move(keys));
    }
    // The items that run no command of the table.
    for (const auto& menu : table(hasReleaseFeed)) collect(menu.sections, result);
    return result;
}

std::vector<std::pair<std::string, std::vector<std::string>>> MainMenu::keysAfterTyping() {
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const auto& row : windows::CommandTable::rows()) {
        // Unlike in accelerators(bool), a waiting row is listed even when its key list is empty.
        if (row.waitsForTypedKeys) result.emplace_back(appAction(row.id), accelerators(row));
    }
    // The argument makes no difference to the result: the update item comes from command() and so
    // never carries the waiting flag.
    for (const auto& menu : table(true)) collectAfterTyping(menu.sections, result);
    return result;
}

// Calls itself for the children, so submenus may nest to any depth. Once an entry has sections,
// its own action and keys are ignored.
Glib::RefPtr<Gio::MenuItem> MainMenu::makeItem(const MainMenuItem& entry) {
    if (!entry.sections.empty()) {
        auto menu = Gio::Menu::create();
        for (const auto& section : entry.sections) {
            auto part = Gio::Menu::create();
            for (const auto& child : section) part->append_item(makeItem(child));
            menu->append_section(part);
        }
        return Gio::MenuItem::create(entry.title, menu);
    }
    auto result = Gio::MenuItem::create(entry.title, entry.action);
    // An item carries a single accel attribute, so a command with two keys has just the first one
    // here; the key lists still hold both.
    if (!entry.accelerators.empty())
        result->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(entry.accelerators.front()));
    return result;
}

// Each menu becomes a submenu of the bar and each section a Gio section, appended even when
// nothing is left in it, so section positions match the table's.
Glib::RefPtr<Gio::Menu> MainMenu::build(const std::vector<MainMenuMenu>& menus) {
    auto bar = Gio::Menu::create();
    for (const auto& menu : menus) {
        auto submenu = Gio::Menu::create();
        for (const auto& section : menu.sections) {
            auto part = Gio::Menu::create();
            for (const auto& entry : section) {
                // The window list is filled from the open windows.
                if (entry.identifier == windowListIdentifier) continue;
                // The special cases in this loop see only a menu's direct entries. Children of a
                // submenu are made inside makeItem(), which has neither, so moving the window list
                // or the version comparison into a submenu would lose its handling.
                auto item = makeItem(entry);
                // Shown only while validation enables it (a document with stored versions).
                if (entry.action == appAction(C::compareWithVersion))
                    item->set_attribute_value("hidden-when", Glib::Variant<Glib::ustring>::create("action-disabled"));
                part->append_item(item);
            }
            submenu->append_section(part);
        }
        bar->append_submenu(menu.title, submenu);
    }
    return bar;
}

} // namespace penvarro::app
