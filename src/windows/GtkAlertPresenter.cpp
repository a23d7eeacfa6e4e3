/*
 * Shows an alert as a message dialog and returns the chosen button. If the alert asks for it, the
 * dialog first waits until the keyboard has been quiet for a set time, so that keys meant for the
 * text do not land on its buttons. The parent is chosen only after that wait, since windows may
 * change meanwhile: the alert's own window if it offers one, otherwise the most recent group's.
 */
#include "windows/GtkAlertPresenter.h"

#include <gtkmm.h>

#include "platform/Log.h"
#include "platform/gtk/MessageDialog.h"
#include "platform/gtk/WindowKeyboardOwner.h"
#include "platform/gtk/TabGroup.h"
#include "windows/AlertAnchor.h"
#include "windows/PenvarroWindowController.h"

namespace penvarro::windows {

namespace {

const platform::Logger& gtkAlertPresenterLog() {
    static const platform::Logger log{"com.penvarro.app", "Alert"};
    return log;
}

platform::gtk::MessageKind kindOf(documents::AlertStyle style) {
    switch (style) {
    case documents::AlertStyle::warning: return platform::gtk::MessageKind::warning;
    case documents::AlertStyle::informational: return platform::gtk::MessageKind::info;
    case documents::AlertStyle::critical: return platform::gtk::MessageKind::error;
    }
    // Reached only by a value outside the enumeration.
    return platform::gtk::MessageKind::warning;
}

} // namespace

platform::Task<int> GtkAlertPresenter::present(documents::Alert alert) {
    if (alert.waitsForTypingPause) {
        auto wait = untilTypingPauses(alert);
        co_await std::move(wait);
    }
    Gtk::Window* parent = nullptr;
    if (auto* anchor = dynamic_cast<AlertAnchor*>(alert.window.get())) parent = anchor->prepareForAlert();
    if (!parent) {
        if (auto* group = groups_.mostRecentGroup()) parent = &group->window();
    }
    platform::gtk::MessageDialogRequest request;
    request.kind = kindOf(alert.style);
    request.message = alert.messageText;
    request.detail = alert.informativeText;
    request.buttons = alert.buttons;
    request.defaultButton = alert.defaultButton;
    auto run = platform::gtk::runMessageDialog(parent, std::move(request));
    int response = co_await std::move(run);
    // Any negative response counts as dismissed; zero and above are passed on unchanged.
    co_return response < 0 ? documents::alertDismissed : response;
}

platform::Task<void> GtkAlertPresenter::untilTypingPauses(const documents::Alert& alert) {
    bool told = false;
    for (;;) {
        // The window is looked up again on each round, because it may close or change groups
        // during the sleep.
        Gtk::Window* window = nullptr;
        if (auto* controller = dynamic_cast<PenvarroWindowController*>(alert.window.get());
            controller && controller->group())
            window = &controller->group()->window();
        if (!window) {
            if (auto* group = groups_.mostRecentGroup()) window = &group->window();
        }
        auto* hold = window ? platform::gtk::WindowKeyboardOwner::of(GTK_WIDGET(window->gobj())) : nullptr;
        // An inactive window receives no typing, so there is nothing to wait for.
        if (!hold || !window->is_active()) co_return;
        const auto since = std::chrono::microseconds(g_get_monotonic_time() - hold->lastKeyPressTime());
        if (since >= typingPause) co_return;
        if (!told) {
            gtkAlertPresenterLog().info("An alert waits until the typing pauses: {}", platform::pub(alert.messageText));
            told = true;
        }
        // The cast to milliseconds rounds down, so one is added to wake after the pause has ended:
        // 250,600 microseconds left become 250, then 251 milliseconds. A key pressed during the
        // sleep makes the next round wait again.
        co_await platform::sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(typingPause - since) +
                                    std::chrono::milliseconds(1));
    }
}

bool GtkAlertPresenter::hasActiveWindow() const {
    for (auto* group : groups_.orderedGroups()) {
        // Visibility is what counts here, not keyboard focus.
        if (group->window().get_visible()) return true;
    }
    return false;
}

} // namespace penvarro::windows
