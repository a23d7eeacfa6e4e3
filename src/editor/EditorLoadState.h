#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/FileItem.h"
#include "model/UUID.h"
#include "platform/Async.h"

namespace penvarro::editor {

// What an editor view host has loaded into its editor. Main thread only.
struct EditorLoadState {
    // FileItem id of the file whose text was last sent to the editor.
    std::optional<std::string> loadedFileID;
    std::optional<model::FileItem> loadedFile;
    // Raised before every load and rebuild; also the content version handed to the page. A
    // finished load whose generation is no longer current is dropped.
    std::uint64_t loadGeneration = 0;
    // The load or rebuild in progress; cancelled when a newer one starts or the host goes.
    std::optional<platform::DetachedTask> loadTask;
    // The reload token of the item for which the current load was started.
    std::optional<model::UUID> appliedReloadToken;

    void cancelLoadTask() {
        if (loadTask) loadTask->cancel();
        loadTask.reset();
    }
};

} // namespace penvarro::editor
