#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filetree/FileDropPolicy.h"
#include "model/FileOpenability.h"
#include "platform/FileURL.h"

namespace penvarro::sidebar {

// The decisions of the file-tree outline that need no widget: what a new snapshot of the
// sidebar controller does to the rows, what a click does, where new items go and whether a
// drop is taken. The coordinator carries them out on the outline.
struct SidebarFileTreeRules {
    // What applying a snapshot does.
    enum class SnapshotStep {
        // Nothing shown changed and nothing waits for a row.
        nothing,
        // An inline rename is open: applied once it ends, with the state of that moment.
        deferUntilRenameEnds,
        // The rows stay; only the pending reveal or rename is tried.
        pendingActionsOnly,
        // Only the folders the controller named are reloaded.
        partialReload,
        // Every row is reloaded.
        fullReload,
    };
    static SnapshotStep snapshotStep(bool contentChanged, bool hasPendingReveal, bool renaming,
                                     bool hasChangedNodeURLs);

    // What a press of the primary button on a row does.
    // focusDocument: the document the first click opened takes the keyboard (a double click).
    enum class ClickAction { nothing, toggleFolder, openFile, openWithDefaultApp, focusDocument };
    struct Click {
        bool isFolder = false;
        model::FileOpenability openability = model::FileOpenability::textEditor;
        // The press hit the row's expander, which toggles the row itself.
        bool onExpander = false;
        // Ctrl or Shift was held: the click only changes the selection.
        bool extendsSelection = false;
        // 2 for the second press of a double click.
        int presses = 1;
    };
    static ClickAction clickAction(const Click& click);
    // Whether a file row opens in the window itself (not a folder, not a file the desktop's
    // application for its type takes).
    static bool opensInWindow(bool isFolder, model::FileOpenability openability);

    // The folder new items go into for a selected row: a folder itself, a file's folder.
    static platform::FileURL folderForNewItems(const platform::FileURL& url, bool isFolder);

    // What a drag over an outline carries, as read from its content.
    struct DragContent {
        // A pinned location's row is being dragged.
        bool carriesPinnedLocationRow = false;
        // The sidebar's own representation of dragged rows (a URI list), when offered.
        std::optional<std::string> fileMove;
        // The URIs of the drag's file list (or its "text/uri-list").
        std::vector<std::string> fileList;
    };
    // The files a drag carries, in order and each once: none for a pinned location's row; the
    // local files of the sidebar's own representation, or, when that names none, those of the
    // file list. Whatever is not a local file URL is left out (any program can offer any type).
    static std::vector<platform::FileURL> droppedURLs(const DragContent& content);

    // The row a drag is over, as the drop sees it.
    struct DropRow {
        platform::FileURL url;
        bool isFolder = false; // a folder that is not a package
    };
    // Where a drop lands: the folder the items go into, and the folder row shown as the target
    // (none: the outline's top level).
    struct ResolvedDrop {
        platform::FileURL directory;
        std::optional<platform::FileURL> highlightedFolder;
        bool operator==(const ResolvedDrop&) const = default;
    };
    // A folder takes the drop itself; a file or a package passes it to the folder that holds it
    // (a file directly in the tree's root: the root, shown as the top level); a header, the
    // space below the rows or no row give it to the root. Nothing without a tree.
    static std::optional<ResolvedDrop> resolveDrop(const std::optional<DropRow>& row,
                                                   const std::optional<platform::FileURL>& treeRoot);

    // The drop operation for files dragged onto `destination` (none when the target is not a
    // folder of the tree, nothing is dragged, or the drag carries a pinned-location row).
    static std::optional<filetree::FileDropOperation> dropOperation(const std::vector<platform::FileURL>& dragged,
                                                                    const std::optional<platform::FileURL>& destination,
                                                                    bool carriesPinnedLocationRow,
                                                                    filetree::DragOperationMask mask);
};

} // namespace penvarro::sidebar
