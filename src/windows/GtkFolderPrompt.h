#pragma once

#include "filetree/FolderPrompt.h"
#include "platform/gtk/TabGroupManager.h"

namespace penvarro::windows {

// The location store's folder prompt as the desktop's folder chooser, modal over the most
// recently active document top-level (free standing without one). Main thread.
class GtkFolderPrompt : public filetree::FolderPrompt {
public:
    explicit GtkFolderPrompt(platform::gtk::TabGroupManager& groups = platform::gtk::TabGroupManager::shared())
        : groups_(groups) {}

    void chooseFolder(const std::string& message,
                      std::function<void(std::optional<platform::FileURL>)> completion) override;

private:
    platform::gtk::TabGroupManager& groups_;
};

} // namespace penvarro::windows
