#pragma once

#include <optional>

#include "model/PinnedLocation.h"
#include "platform/FileURL.h"

namespace penvarro::sidebar {

// What one item of a sidebar row's context menu does, and to which item on disk. The menu's
// one action method carries out every payload; "Rename" looks the row of `url` up when it is
// chosen, so rows that moved since the menu opened never rename another file.
struct SidebarMenuPayload {
    enum class Kind {
        unpinFromSidebar,
        newDocument,
        newFolder,
        showInFileManager,
        pinToSidebar,
        openInNewTab,
        openInNewWindow,
        openWithDefaultApp,
        rename,
        copyFile,
        moveToTrash,
        copyPath,
    };

    // The row's item (a pin's folder for pin rows).
    platform::FileURL url;
    // Recorded with the item; no action reads it.
    bool isDirectory = false;
    Kind kind = Kind::copyPath;
    // The pin of "Unpin from Sidebar".
    std::optional<model::PinnedLocation> pin;
    // The folder "New Document" and "New Folder" create in.
    std::optional<platform::FileURL> parentDirectory;

    bool operator==(const SidebarMenuPayload&) const = default;
};

} // namespace penvarro::sidebar
