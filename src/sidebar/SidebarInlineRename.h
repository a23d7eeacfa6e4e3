#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/FileURL.h"

namespace penvarro::filetree {
class FileOperationService;
}

namespace penvarro::sidebar {

// The end of an inline rename in a sidebar outline, without widgets: what the typed name does
// to the disk, to the New Folder undo group and to the row's title. Main thread only.
struct SidebarInlineRename {
    // The part of `name` selected when editing starts, in characters [first, last): the name
    // before the dot of its extension, or the whole name when it has none (a leading dot starts
    // no extension: ".gitignore" and "README" are selected whole).
    static std::pair<int, int> initialSelection(std::string_view name);

    enum class Result {
        // Nothing to do: the same name, or Escape.
        unchanged,
        // A name no file can have (empty, ".", "..", with "/" or NUL): the old name comes back.
        refused,
        renamed,
        // The rename failed (the name is taken, too long, the disk said no): the old name comes back.
        failed,
        // The item is gone: its row goes with the next update, nothing comes back.
        vanished,
    };
    struct Outcome {
        Result result = Result::unchanged;
        // The name the row shows again, when the typed one did not take.
        std::optional<std::string> restoredName;
        // Where the item now lies after a rename.
        std::optional<platform::FileURL> renamedTo;
    };

    // The typed text, trimmed of spaces and tabs at both ends, as the new name of `oldURL`. The
    // rename never replaces an item (a name taken meanwhile fails like one taken before). When
    // `oldURL` is the folder New Folder just made, its undo group closes as "New Folder" so one
    // undo removes the folder with its name. Without a service nothing is renamed.
    static Outcome commit(filetree::FileOperationService* service, const platform::FileURL& oldURL,
                          std::string_view typed);
    // Escape: the old name comes back and a pending New Folder group closes as "New Folder".
    static Outcome cancel(filetree::FileOperationService* service, const platform::FileURL& oldURL);
};

} // namespace penvarro::sidebar
