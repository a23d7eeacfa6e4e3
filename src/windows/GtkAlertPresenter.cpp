#include "windows/GtkAlertPresenter.h"

#include <gtkmm.h>

#include "platform/gtk/MessageDialog.h"
#include "platform/gtk/TabGroup.h"
#include "windows/AlertAnchor.h"

namespace penvarro::windows {

namespace {

platform::gtk::MessageKind kindOf(documents::AlertStyle style) {
    switch (style) {
    case documents::AlertStyle::warning: return platform::gtk::MessageKind::warning;
    case documents::AlertStyle::informational: return platform::gtk::MessageKind::info;
    case documents::AlertStyle::critical: return platform::gtk::MessageKind::error;
    }
    return platform::gtk::MessageKind::warning;
}

} // namespace

platform::Task<int> GtkAlertPresenter::present(documents::Alert alert) {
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
    co_return response < 0 ? documents::alertDismissed : response;
}

bool GtkAlertPresenter::hasActiveWindow() const {
    for (auto* group : groups_.orderedGroups()) {
        if (group->window().get_visible()) return true;
    }
    return false;
}

} // namespace penvarro::windows
