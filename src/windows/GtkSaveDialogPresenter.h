#pragma once

#include "documents/SaveDialogPresenter.h"
#include "platform/gtk/TabGroupManager.h"

namespace penvarro::windows {

// The save panel as the desktop's save chooser, modal over the request's window (its page
// selected first) or the most recently active document top-level. Main thread.
class GtkSaveDialogPresenter : public documents::SaveDialogPresenter {
public:
    explicit GtkSaveDialogPresenter(platform::gtk::TabGroupManager& groups = platform::gtk::TabGroupManager::shared())
        : groups_(groups) {}

    platform::Task<std::optional<platform::FileURL>> present(documents::SaveDialogRequest request) override;

private:
    platform::gtk::TabGroupManager& groups_;
};

} // namespace penvarro::windows
