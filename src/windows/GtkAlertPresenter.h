#pragma once

#include <chrono>

#include "documents/AlertPresenter.h"
#include "platform/gtk/TabGroupManager.h"

namespace penvarro::windows {

// Alerts as window-modal GTK message dialogs: on the top-level of the alert's window (whose
// page is selected first), else on the most recently active document top-level, else free
// standing. A dialog closed without a button answers alertDismissed. Main thread.
class GtkAlertPresenter : public documents::AlertPresenter {
public:
    explicit GtkAlertPresenter(platform::gtk::TabGroupManager& groups = platform::gtk::TabGroupManager::shared())
        : groups_(groups) {}

    platform::Task<int> present(documents::Alert alert) override;
    bool hasActiveWindow() const override;

    // How long the keyboard of its window must rest before an unasked alert shows.
    static constexpr std::chrono::milliseconds typingPause{1000};

private:
    // Ends once nobody has typed into the alert's window for typingPause (at once when the
    // window is not the active one).
    platform::Task<void> untilTypingPauses(const documents::Alert& alert);

    platform::gtk::TabGroupManager& groups_;
};

} // namespace penvarro::windows
