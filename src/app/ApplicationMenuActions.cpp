/*
 * Runs application menu commands by handing each to a callback in the ports given at construction.
 */
#include "app/ApplicationMenuActions.h"

#include "platform/Log.h"
#include "platform/TelemetryCapture.h"

namespace penvarro::app {

namespace {

const platform::Logger& applicationMenuActionsLog() {
    static const platform::Logger log{"com.penvarro", "ApplicationMenuActions"};
    return log;
}

} // namespace

ApplicationMenuActions::ApplicationMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports)
    : context_(std::move(context)), ports_(std::move(ports)) {}

void ApplicationMenuActions::showSettings() {
    // The event is sent before the window is asked for, so it counts requests, not windows shown.
    platform::captureTelemetry("settings.opened");
    ports_.showSettingsWindow();
}

void ApplicationMenuActions::checkForUpdates() {
    // An empty std::function throws std::bad_function_call when called, so without a feed the
    // command logs and returns.
    if (!ports_.checkForUpdates) {
        applicationMenuActionsLog().notice("[Updates] No release feed is configured; nothing to check");
        return;
    }
    ports_.checkForUpdates();
}

} // namespace penvarro::app
