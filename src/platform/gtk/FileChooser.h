#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Async.h"

namespace Gtk {
class Window;
}

namespace penvarro::platform::gtk {

// A choice of the chooser's type menu: its name and the MIME types it lets through.
struct ChooserFileType {
    std::string name;
    std::vector<std::string> mimeTypes;
};

struct SaveChooserRequest {
    std::string title = "Save";
    std::string acceptLabel = "Save";
    std::string suggestedName;                   // the name field's text
    std::optional<std::filesystem::path> folder; // where the chooser starts
    std::vector<ChooserFileType> fileTypes;      // the first is preselected; none: every file
};

struct OpenChooserRequest {
    std::string title = "Open";
    std::string acceptLabel = "Open";
    bool allowsMultipleSelection = true;
    bool choosesFolders = false;
    std::optional<std::filesystem::path> folder;
    std::vector<ChooserFileType> fileTypes; // the first is preselected; none: every file
};

// The desktop's save chooser (a portal when one runs, else GTK's own dialog), modal over
// `parent`; completes with the chosen path, or none when cancelled.
platform::Task<std::optional<std::filesystem::path>> runSaveChooser(Gtk::Window* parent, SaveChooserRequest request);

// The desktop's open chooser; completes with the chosen paths (empty when cancelled).
platform::Task<std::vector<std::filesystem::path>> runOpenChooser(Gtk::Window* parent, OpenChooserRequest request);

} // namespace penvarro::platform::gtk
