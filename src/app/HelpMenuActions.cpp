/*
 * Reports a feedback.opened event, then has the owner's port show the window.
 */
#include "app/HelpMenuActions.h"

#include "platform/TelemetryCapture.h"

namespace penvarro::app {

void HelpMenuActions::showFeedback() {
    platform::captureTelemetry("feedback.opened");
    ports_.showFeedbackWindow();
}

} // namespace penvarro::app
