#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/MenuActions.h"
#include "app/MenuActionsGtk.h"
#include "app/MenuValidator.h"

namespace penvarro::app {

// The handlers' inner steps and what the GTK side keeps, for the tests that drive or read
// them directly.
struct MenuActionsTestAccess {
    using WindowListEntry = MenuActionsGtk::WindowListEntry;

    static void toggleFindMode(EditMenuActions& edit, editing::FindMode requested) { edit.toggleFindMode(requested); }
    static platform::Task<void> runPDFExport(FileMenuActions& file, std::shared_ptr<MenuEditorTarget> editor,
                                             platform::FileURL destination, MenuActions::Window window = nullptr) {
        return file.runPDFExport(std::move(editor), std::move(destination), std::move(window));
    }
    // The open panel's command: the panel, then what is done with its choice.
    static platform::Task<void> runOpenPanel(FileMenuActions& file) { return file.runOpenPanel(); }
    // The update check "Check for Updates…" and the toolbar's update indicator start.
    static void setUpdateCheck(ApplicationMenuActions& application, std::function<void()> check) {
        application.ports_.checkForUpdates = std::move(check);
    }

    static const std::shared_ptr<MenuActions>& actions(const MenuActionsGtk& menus) { return menus.actions_; }
    // The application action of a row, or null.
    static Glib::RefPtr<Gio::SimpleAction> simpleAction(const MenuActionsGtk& menus, std::string_view name) {
        return menus.simpleAction(name);
    }
    static const Glib::RefPtr<Gio::Menu>& menubar(const MenuActionsGtk& menus) { return menus.menubar_; }
    static const std::vector<platform::FileURL>& recentURLs(const MenuActionsGtk& menus) { return menus.recentURLs_; }
    static const std::vector<WindowListEntry>& windowList(const MenuActionsGtk& menus) { return menus.windowList_; }
    // The index of the window list's marked entry, -1 for none.
    static int windowListMarkedIndex(const MenuActionsGtk& menus) { return menus.windowListMarked_; }

    // The validation passes run so far.
    static std::size_t passCount(const MenuValidator& validator) { return validator.passes_; }
};

} // namespace penvarro::app
