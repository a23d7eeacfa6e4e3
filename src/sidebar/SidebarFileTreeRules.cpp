/*
 * Decisions for the file tree as plain functions of their arguments: they keep no state and return
 * a value for the caller to act on. The choices are chains of early returns, so the order of the
 * tests is their priority. For a drag, droppedURLs yields the files and resolveDrop the target,
 * while dropOperation turns away the simple refusals before asking filetree::fileDropPolicy.
 */
#include "sidebar/SidebarFileTreeRules.h"

#include "platform/gtk/ContentFileURLs.h"

namespace penvarro::sidebar {

SidebarFileTreeRules::SnapshotStep SidebarFileTreeRules::snapshotStep(bool contentChanged, bool hasPendingReveal,
                                                                      bool renaming, bool hasChangedNodeURLs) {
    if (!contentChanged && !hasPendingReveal) return SnapshotStep::nothing;
    // Nothing is reloaded under an open rename field.
    if (renaming) return SnapshotStep::deferUntilRenameEnds;
    // Only a pending reveal got this far, so hasChangedNodeURLs is ignored. If content changed as
    // well, a reload step is returned instead.
    if (!contentChanged) return SnapshotStep::pendingActionsOnly;
    return hasChangedNodeURLs ? SnapshotStep::partialReload : SnapshotStep::fullReload;
}

SidebarFileTreeRules::ClickAction SidebarFileTreeRules::clickAction(const Click& click) {
    if (click.onExpander || click.extendsSelection) return ClickAction::nothing;
    // A double click on a folder gives toggleFolder for press 1 and nothing for press 2, so the
    // folder is not toggled back.
    if (click.presses >= 2) {
        // The first press already toggled the folder or opened the file (keeping the keyboard in
        // the list); the second gives the document the keyboard, and a file the program does
        // not show goes to the desktop's application for its type.
        if (opensInWindow(click.isFolder, click.openability)) return ClickAction::focusDocument;
        if (!click.isFolder && click.openability == model::FileOpenability::external)
            return ClickAction::openWithDefaultApp;
        return ClickAction::nothing;
    }
    return click.isFolder ? ClickAction::toggleFolder : ClickAction::openFile;
}

bool SidebarFileTreeRules::opensInWindow(bool isFolder, model::FileOpenability openability) {
    return !isFolder && openability != model::FileOpenability::external;
}

platform::FileURL SidebarFileTreeRules::folderForNewItems(const platform::FileURL& url, bool isFolder) {
    return isFolder ? url : url.deletingLastPathComponent();
}

std::vector<platform::FileURL> SidebarFileTreeRules::droppedURLs(const DragContent& content) {
    if (content.carriesPinnedLocationRow) return {};
    // The two lists are not merged: one usable URI here wins over three in fileList.
    if (content.fileMove) {
        auto urls = platform::gtk::fileURLsOfURIs(platform::gtk::parseURIList(*content.fileMove));
        if (!urls.empty()) return urls;
    }
    return platform::gtk::fileURLsOfURIs(content.fileList);
}

std::optional<SidebarFileTreeRules::ResolvedDrop> SidebarFileTreeRules::resolveDrop(
    const std::optional<DropRow>& row, const std::optional<platform::FileURL>& treeRoot) {
    if (row && row->isFolder) return ResolvedDrop{row->url, row->url};
    if (row) {
        const auto parent = row->url.deletingLastPathComponent();
        if (treeRoot && parent == *treeRoot) return ResolvedDrop{parent, std::nullopt};
        return ResolvedDrop{parent, parent};
    }
    // Only a drop without a row needs the root; a row resolves even when treeRoot is empty.
    if (!treeRoot) return std::nullopt;
    return ResolvedDrop{*treeRoot, std::nullopt};
}

std::optional<filetree::FileDropOperation> SidebarFileTreeRules::dropOperation(
    const std::vector<platform::FileURL>& dragged, const std::optional<platform::FileURL>& destination,
    bool carriesPinnedLocationRow, filetree::DragOperationMask mask) {
    if (carriesPinnedLocationRow || dragged.empty() || !destination) return std::nullopt;
    return filetree::fileDropPolicy(dragged, *destination, mask);
}

} // namespace penvarro::sidebar
