#pragma once

#include <gtkmm.h>

#include <memory>

#include "app/MenuActions.h"

namespace penvarro::state {
class AppState;
class WindowRegistry;
} // namespace penvarro::state

namespace penvarro::windows {
class RouterWindowEnvironment;
class WindowRouter;
} // namespace penvarro::windows

namespace penvarro::settings {
class FeedbackWindowController;
class OpenSourceLicensesWindowController;
class SettingsWindowController;
} // namespace penvarro::settings

namespace penvarro::app {

class AppearanceModeWindowBinding;

// The menu commands in the running program: every row of MenuActions::table() becomes the
// application action "app.<name>", the ports reach the GTK window layer, and the settings,
// licences and feedback windows are made on first use and kept. Main thread.
class MenuActionsGtk {
public:
    struct Context {
        Glib::RefPtr<Gtk::Application> application;
        state::AppState* appState = nullptr;
        state::WindowRegistry* registry = nullptr;
        windows::WindowRouter* router = nullptr;
        // Where the current document window is found (the router's window port).
        const windows::RouterWindowEnvironment* windows = nullptr;
    };

    explicit MenuActionsGtk(Context context);
    ~MenuActionsGtk();
    MenuActionsGtk(const MenuActionsGtk&) = delete;
    MenuActionsGtk& operator=(const MenuActionsGtk&) = delete;

    const std::shared_ptr<MenuActions>& actions() const { return actions_; }
    // The application action of a row ("newDocument" → the action named so), or null.
    Glib::RefPtr<Gio::SimpleAction> simpleAction(std::string_view name) const;

    // The lazily made auxiliary windows.
    settings::SettingsWindowController& settingsWindowController();
    settings::OpenSourceLicensesWindowController& openSourceLicensesWindowController();
    settings::FeedbackWindowController& feedbackWindowController();

private:
    std::shared_ptr<MenuActions> makeActions();
    void registerActions();
    Gtk::Window* activeWindow() const;

    Context context_;
    std::shared_ptr<MenuActions> actions_;
    std::vector<Glib::RefPtr<Gio::SimpleAction>> simpleActions_;
    std::unique_ptr<settings::SettingsWindowController> settings_;
    std::unique_ptr<settings::OpenSourceLicensesWindowController> licenses_;
    std::unique_ptr<settings::FeedbackWindowController> feedback_;
    std::vector<std::unique_ptr<AppearanceModeWindowBinding>> appearanceBindings_;
};

} // namespace penvarro::app
