#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Async.h"
#include "platform/DocumentFramework.h"

namespace penvarro::documents {

enum class AlertStyle { warning, informational, critical };

// A question or message for the user: a title, an explanation and buttons.
struct Alert {
    AlertStyle style = AlertStyle::warning;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    // The window to attach the alert to as a window-modal sheet; null for an alert on the
    // application's active window.
    std::shared_ptr<platform::DocumentWindowController> window;
    // The index of the button Return presses (the first unless said otherwise).
    int defaultButton = 0;
    // The alert comes unasked (another program changed the file): it waits until the user pauses
    // typing in its window, so that it takes none of the keys meant for the text.
    bool waitsForTypingPause = false;
};

// Responses: the index of the button that ended the alert (0 for the first button, like
// NSAlertFirstButtonReturn), or alertDismissed when it was closed otherwise.
inline constexpr int alertFirstButton = 0;
inline constexpr int alertSecondButton = 1;
inline constexpr int alertThirdButton = 2;
inline constexpr int alertDismissed = -1;

// Shows alerts and waits for the answer without blocking the main loop. The window layer
// provides the GTK implementation (window-modal message dialogs); tests script the answers.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows `alert` and completes with the response. Main thread.
    virtual platform::Task<int> present(Alert alert) = 0;
    // True when the application has a window an alert without `window` can appear on.
    virtual bool hasActiveWindow() const = 0;
};

} // namespace penvarro::documents
