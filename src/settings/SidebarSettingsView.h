#pragma once

#include <gtkmm.h>

#include "model/SidebarSettings.h"

namespace penvarro::settings {

// The Sidebar pane: the file tree's two filters, bound to the sidebar settings both ways
// (a change made elsewhere moves the switches; a switch writes the setting). Main thread.
class SidebarSettingsView : public Gtk::Box {
public:
    static constexpr const char* hiddenFilesTitle = "Show hidden files";
    static constexpr const char* hiddenFilesHelp = "Display dotfiles such as .gitignore, .env, and the .github folder. "
                                                   "Folders like .git and node_modules are always hidden.";
    static constexpr const char* unsupportedFilesTitle = "Show unsupported regular files";
    static constexpr const char* unsupportedFilesHelp = "Show files that can't be opened in the editor (e.g. videos, "
                                                        "archives). Folders and bundles like .xcodeproj are always "
                                                        "shown.";

    explicit SidebarSettingsView(model::SidebarSettings& settings = model::SidebarSettings::shared());

private:
    friend struct SettingsTestAccess;

    model::SidebarSettings& settings_;
    Gtk::Switch hiddenFiles_;
    Gtk::Switch unsupportedFiles_;
};

} // namespace penvarro::settings
