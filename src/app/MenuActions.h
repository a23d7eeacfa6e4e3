#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/ApplicationMenuActions.h"
#include "app/EditMenuActions.h"
#include "app/FileMenuActions.h"
#include "app/HelpMenuActions.h"
#include "app/MenuCommandContext.h"
#include "app/MenuValidation.h"
#include "app/NavigateMenuActions.h"
#include "app/ViewMenuActions.h"
#include "app/WindowMenuActions.h"
#include "windows/CommandTable.h"

namespace penvarro::app {

// The application's commands, one handler per menu of the menu bar (the application menu,
// File, Edit, View, Navigate, Window, Help), and table() as the one index of them: each row
// binds a command of windows::CommandTable (its name, enabled rule and keys) to the handler's
// member that runs it. Every command acts on the current document window or on every window,
// and does nothing when what it needs is missing.
// Free of the toolkit: the GTK side binds each row to an application action and fills the
// ports with the window layer. Main thread only.
class MenuActions {
public:
    using Window = MenuCommandContext::Window;

    // What every menu shares, then each menu's own ports.
    struct Ports : MenuCommandContext::Ports {
        ApplicationMenuActions::Ports application;
        FileMenuActions::Ports file;
        EditMenuActions::Ports edit;
        ViewMenuActions::Ports view;
        NavigateMenuActions::Ports navigate;
        HelpMenuActions::Ports help;
    };

    static std::shared_ptr<MenuActions> create(Ports ports);

    // --- The action table: one row per application action ---
    struct Action {
        windows::CommandID id;
        std::string_view name; // the command's: the application action ("app." + name)
        void (*run)(MenuActions& actions);

        const windows::Command& command() const { return windows::CommandTable::of(id); }
    };
    static const std::vector<Action>& table();
    // The row named `name`, or null.
    static const Action* action(std::string_view name);
    // Runs the action named `name`; false when there is none.
    bool activate(std::string_view name);

    // --- The handlers, one per menu ---
    ApplicationMenuActions& application() const { return *application_; }
    FileMenuActions& file() const { return *file_; }
    EditMenuActions& edit() const { return *edit_; }
    ViewMenuActions& view() const { return *view_; }
    NavigateMenuActions& navigate() const { return *navigate_; }
    WindowMenuActions& window() const { return *window_; }
    HelpMenuActions& help() const { return *help_; }
    // The view commands the editor's keys reach (the View menu's handler).
    std::shared_ptr<detail::ViewCommands> viewCommands() const { return view_; }
    // The current document window, the open windows and the application state.
    const MenuCommandContext& context() const { return *context_; }

    // The facts of the current document window and the application, read under observation.
    MenuValidationContext validationContext();

private:
    explicit MenuActions(Ports ports);

    std::shared_ptr<const MenuCommandContext> context_;
    std::shared_ptr<ApplicationMenuActions> application_;
    std::shared_ptr<FileMenuActions> file_;
    std::shared_ptr<EditMenuActions> edit_;
    std::shared_ptr<ViewMenuActions> view_;
    std::shared_ptr<NavigateMenuActions> navigate_;
    std::shared_ptr<WindowMenuActions> window_;
    std::shared_ptr<HelpMenuActions> help_;
};

} // namespace penvarro::app
