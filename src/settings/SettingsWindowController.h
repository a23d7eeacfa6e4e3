#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "settings/PenvarroSettingsPane.h"

namespace penvarro::settings {

// The settings window: a fixed-size window whose header bar switches between the five panes.
// The window follows the size of the pane shown and is never smaller than 620 by 420. Made
// once by its owner and kept: showing it again brings back the same window. Main thread.
class SettingsWindowController {
public:
    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 420;

    SettingsWindowController();
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Shows the window and makes it key.
    void showWindow();

    Gtk::Window& window() { return window_; }
    Gtk::Stack& stack() { return stack_; }
    // The identifier of the pane shown.
    std::string visiblePaneIdentifier() const;
    void showPane(PenvarroSettingsPane pane);

    // The view of one pane (a labelled page until the pane's own settings exist).
    static Gtk::Widget* makeView(PenvarroSettingsPane pane);

private:
    Gtk::Window window_;
    Gtk::HeaderBar header_;
    Gtk::StackSwitcher switcher_;
    Gtk::Stack stack_;
};

// The open-source licences window (a labelled page until the licence list exists). Made once
// and kept.
class OpenSourceLicensesWindowController {
public:
    OpenSourceLicensesWindowController();
    void showWindow();
    Gtk::Window& window() { return window_; }

private:
    Gtk::Window window_;
};

// The feedback window (a labelled page until the feedback form exists). Made once and kept.
class FeedbackWindowController {
public:
    FeedbackWindowController();
    // Sized to its content, then shown and made key.
    void showWindow();
    Gtk::Window& window() { return window_; }

private:
    Gtk::Window window_;
};

} // namespace penvarro::settings
