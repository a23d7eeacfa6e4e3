#pragma once

#include <giomm/menu.h>

#include <optional>
#include <string>
#include <vector>

#include "model/AppShortcut.h"
#include "windows/CommandTable.h"

namespace penvarro::app {

// One item of the menu bar as data: its title exactly as shown, the action it activates
// ("app.newDocument", "win.performClose"), its accelerators in GTK's form, and an identifier
// for the items validation finds by identity. An item with sections is a submenu.
struct MainMenuItem {
    std::string title;
    std::string action;
    std::vector<std::string> accelerators;
    std::string identifier;
    std::vector<std::vector<MainMenuItem>> sections;
    // An item that runs no command of the table (Quit) and reads what was typed: its keys wait
    // for it, as windows::Command::waitsForTypedKeys says of a command.
    bool waitsForTypedKeys = false;
};

// A top-level menu: its title and its sections (a separator between two sections).
struct MainMenuMenu {
    std::string title;
    std::vector<std::vector<MainMenuItem>> sections;
};

// The menu bar as data, built once. "Check for Updates…" is left out without a release feed.
class MainMenu {
public:
    static constexpr const char* editorLayoutToggleIdentifier = "com.penvarro.view-menu-editor-layout-toggle";
    static constexpr const char* diffSeparatorIdentifier = "com.penvarro.view-menu-diff-separator";
    static constexpr const char* openRecentIdentifier = "com.penvarro.file-menu-open-recent";
    static constexpr const char* windowListIdentifier = "com.penvarro.window-menu-window-list";

    static std::vector<MainMenuMenu> table(bool hasReleaseFeed);

    // The accelerator of an application shortcut in GTK's form ("<Shift><Control>s").
    static std::string accelerator(model::AppShortcut shortcut);
    // A command's keys in GTK's form: its shortcuts, then its further keys.
    static std::vector<std::string> accelerators(const windows::Command& command);
    // Every action with accelerators, as set on the application: every command's keys, with
    // or without an item (the second Toggle Sidebar key, Soft Wrap Lines), and the items' own;
    // none of the keys that wait for the keys typed before them.
    static std::vector<std::pair<std::string, std::vector<std::string>>> accelerators(bool hasReleaseFeed);
    // The actions whose keys wait for the keys typed before them (their rows say so), with
    // those keys: the application's key monitor runs them, never the toolkit's accelerators.
    // The menus show them from their items' own "accel" attribute.
    static std::vector<std::pair<std::string, std::vector<std::string>>> keysAfterTyping();

    // The menu bar model of `menus`.
    static Glib::RefPtr<Gio::Menu> build(const std::vector<MainMenuMenu>& menus);
    static Glib::RefPtr<Gio::MenuItem> makeItem(const MainMenuItem& item);
};

} // namespace penvarro::app
