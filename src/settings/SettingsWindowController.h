#pragma once

#include <gtkmm.h>

#include <array>
#include <memory>
#include <string>

#include "platform/Defaults.h"
#include "settings/PenvarroSettingsPane.h"

namespace penvarro::state {
class AppState;
}

namespace penvarro::settings {

// What the panes need of the running program.
struct SettingsWindowContext {
    // The application's services (command-line link, default applications); without it the
    // General pane shows only its three stored settings.
    state::AppState* appState = nullptr;
    // Whether the program has a release feed to check: "Check for Updates" is hidden without.
    bool hasReleaseFeed = false;
    // Where the panes' stored settings and the last pane live (the standard store when null).
    platform::Defaults* defaults = nullptr;
};

// The settings window: a fixed-size window whose header bar switches between the five panes.
// The window follows the size of the pane shown and is never smaller than 620 by 420; its
// title is the pane's label; Escape closes it and Ctrl+Q quits as elsewhere. It opens on the
// pane last chosen. Made once by its owner and kept: showing it again brings back the same
// window. Main thread.
//
// The compositor places windows in GTK 4, so a pane of another height cannot keep the window's
// top edge where it was.
class SettingsWindowController {
public:
    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 420;

    explicit SettingsWindowController(SettingsWindowContext context = {});
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Shows the window and makes it key; the first time, on the pane last chosen.
    void showWindow();

    Gtk::Window& window() { return window_; }
    Gtk::Stack& stack() { return stack_; }
    // The identifier of the pane shown.
    std::string visiblePaneIdentifier() const;
    void showPane(PenvarroSettingsPane pane);

    // The view of one pane, built on first use and kept (in the stack's page for the pane).
    Gtk::Widget* makeView(PenvarroSettingsPane pane);

private:
    platform::Defaults& defaults() const;
    // The visible pane changed: the title follows, and after the first showing it is remembered.
    void paneChanged();
    // Once a pane change has settled (its crossfade ended), says which pane the keyboard now moves
    // through.
    void noteSettledPane();
    void followAnimationSetting();

    SettingsWindowContext context_;
    Gtk::Window window_;
    Gtk::HeaderBar header_;
    Gtk::StackSwitcher switcher_;
    Gtk::Stack stack_;
    // The stack's page of each pane, and the pane's view once it is made.
    std::array<Gtk::Box*, 5> holders_{};
    std::array<Gtk::Widget*, 5> views_{};
    bool shown_ = false;
    bool paneSettling_ = false;
    sigc::connection animationsChanged_;
    sigc::connection settleCheck_;
};

} // namespace penvarro::settings
