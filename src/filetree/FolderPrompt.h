#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/FileURL.h"

namespace penvarro::filetree {

// Asks the user for one folder. The window layer implements it with the toolkit's folder
// chooser; the store stays free of widgets and tests answer it directly.
class FolderPrompt {
public:
    virtual ~FolderPrompt() = default;
    // Shows `message` and calls `completion` on the main thread with the chosen folder, or
    // nullopt when the user cancelled.
    virtual void chooseFolder(const std::string& message,
                              std::function<void(std::optional<platform::FileURL>)> completion) = 0;
};

} // namespace penvarro::filetree
