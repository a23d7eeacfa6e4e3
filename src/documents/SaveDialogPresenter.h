#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"

namespace penvarro::documents {

// One file type the save panel offers: a name for the filter menu and its MIME types.
struct SaveDialogFileType {
    std::string name;
    std::vector<std::string> mimeTypes;

    friend bool operator==(const SaveDialogFileType&, const SaveDialogFileType&) = default;
};

// What the save panel asks for.
struct SaveDialogRequest {
    // The allowed types, in the order the panel lists them (the first is preselected).
    std::vector<SaveDialogFileType> fileTypes;
    // The text in the name field.
    std::string proposedName;
    // The folder the panel starts in; none for the panel's own choice.
    std::optional<platform::FileURL> directory;
    // The window the panel is modal for; null for the application's active window.
    std::shared_ptr<platform::DocumentWindowController> window;
};

// Asks the user where to save, without blocking the main loop. The window layer provides the
// GTK file chooser; tests script the answers.
class SaveDialogPresenter {
public:
    virtual ~SaveDialogPresenter() = default;
    // Shows the panel and completes with the chosen file, or none when it was cancelled.
    // Main thread.
    virtual platform::Task<std::optional<platform::FileURL>> present(SaveDialogRequest request) = 0;
};

} // namespace penvarro::documents
