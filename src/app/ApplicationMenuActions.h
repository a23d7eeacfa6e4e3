#pragma once

#include <functional>
#include <memory>

#include "app/MenuCommandContext.h"

namespace penvarro::app {

// The commands of the application menu: About, Settings and Check for Updates (Quit is the
// application shell's own). Main thread only.
class ApplicationMenuActions {
public:
    struct Ports {
        // A user-initiated update check against the release feed; none while no feed is
        // configured (the command then only logs).
        std::function<void()> checkForUpdates;
        // The settings window (made on first use, then kept).
        std::function<void()> showSettingsWindow = [] {};
    };

    ApplicationMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports);

    void about() { context_->toolkitCommand("about"); }
    void showSettings();
    // "Check for Updates…" and the toolbar's update indicator: the check, or a log line without
    // a release feed.
    void checkForUpdates();

private:
    friend struct MenuActionsTestAccess;

    std::shared_ptr<const MenuCommandContext> context_;
    Ports ports_;
};

} // namespace penvarro::app
