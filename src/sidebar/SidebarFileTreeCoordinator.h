#pragma once

#include <gtkmm/dragsource.h>
#include <gtkmm/dropcontrollermotion.h>
#include <gtkmm/droptarget.h>
#include <sigc++/connection.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "filetree/SidebarOutlineContentSignature.h"
#include "model/FileNode.h"
#include "model/OpenRequest.h"
#include "model/PinnedLocation.h"
#include "platform/FileURL.h"
#include "sidebar/SidebarFileTreeRules.h"
#include "sidebar/SidebarMenuActions.h"
#include "sidebar/SidebarMenuTable.h"
#include "sidebar/SidebarOutlineInteractionHandling.h"
#include "sidebar/SidebarTreeAdapter.h"

namespace penvarro::filetree {
class FileOperationService;
class LocationStore;
class SidebarController;
} // namespace penvarro::filetree

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::sidebar {

class SidebarOutlineView;

// The owner of the outline that shows a window's file tree: it brings the outline up to date
// whenever the sidebar controller publishes a change (only the changed folders when the
// controller says which; nothing at all when nothing shown changed), keeps open folders and
// the selection, reveals the current file, recolours rows when the Git status moves, and turns
// clicks and keys into actions: a folder opens or closes, a file opens in the window, Delete
// moves the selection to the Trash. Main thread only; made with create().
class SidebarFileTreeCoordinator : public SidebarOutlineInteractionHandling,
                                   public std::enable_shared_from_this<SidebarFileTreeCoordinator> {
public:
    struct Dependencies {
        std::shared_ptr<filetree::SidebarController> sidebarController;
        // Trash and new items; none leaves them without effect.
        std::shared_ptr<filetree::FileOperationService> fileOperationService;
        // The pinned locations (none when not given).
        std::shared_ptr<filetree::LocationStore> store;
    };

    // Binds `outline` (which must outlive the coordinator) and follows the controller.
    static std::shared_ptr<SidebarFileTreeCoordinator> create(SidebarOutlineView& outline, Dependencies dependencies);
    ~SidebarFileTreeCoordinator() override;

    // Opens a file in the window.
    std::function<void(const platform::FileURL&)> onOpenFile;
    // Gives the window's document the keyboard (a file row double-clicked).
    std::function<void()> focusDocument;
    // A document was just created from a row's menu.
    std::function<void(const platform::FileURL&)> onNewDocumentCreated;
    // An item reached the Trash.
    std::function<void(const platform::FileURL&)> onFileTrashed;
    // Opens a file the program does not show itself with the desktop's application for its
    // type (by default the content type's handler; the file itself is never run).
    std::function<void(const platform::FileURL&)> openWithDefaultApp;
    // Opens a file in a new tab or a new window (the rows' menus); none leaves those items
    // without effect.
    std::function<void(const platform::FileURL&, model::OpenRequest::Source, model::OpenRequest::Preference)>
        openElsewhere;
    // The window's current file: its row's menu offers no new tab or window.
    std::function<std::optional<platform::FileURL>()> currentFile;

    // Brings the outline up to date with the controller's state now.
    void applySnapshot();
    // Applies the state that arrived while an inline rename was open (the rename code calls it
    // when the rename ends); nothing when none arrived.
    void applyDeferredSnapshot();
    // While held (the outline is sliding or out of sight) the rows stay as they are and the
    // latest state is applied once on release; holding again is nothing.
    void holdSnapshots(bool held);
    bool holdsSnapshots() const { return snapshotsHeld_; }
    // Recolours the rows of the files and folders whose Git status moved, reloading nothing.
    void applyGitStatus(const model::GitStatusChange& change);
    // The folder new items go into for the selection: a selected folder, a selected file's
    // folder; none without a selection.
    std::optional<platform::FileURL> selectedFolderURL() const;
    SidebarTreeAdapter& adapter() { return adapter_; }

    // --- Dragging and dropping ---
    Gtk::DropTarget& dropTarget() { return *dropTarget_; }
    // What a drag started on `row` carries; null for a row that cannot be dragged.
    Glib::RefPtr<Gdk::ContentProvider> dragContent(unsigned row);
    // A drop of `value` at (x, y) of the list; true when it is carried out.
    bool drop(const Glib::ValueBase& value, double x, double y);

    // --- What the outline forwards ---
    void handleReturnKey(SidebarOutlineView& outline) override;
    void handleDeleteKey(SidebarOutlineView& outline) override;
    std::optional<SidebarContextMenu> contextMenu(SidebarOutlineView& outline, unsigned row) override;
    void toggleExpansion(SidebarOutlineItem& item) override;
    void requestAddPin() override;
    // The menu of `row` as data: several selected file rows (the row among them) get the
    // multiple-selection menu, any other file or folder row its own; none for other rows.
    std::optional<SidebarMenuTable::Entries> menuEntries(unsigned row) const;
    // Carries out a chosen menu entry.
    void performMenuEntry(const SidebarMenuEntry& entry);
    // A primary-button press on `row`.
    void handleClick(unsigned row, bool extendsSelection, int presses);

private:
    SidebarFileTreeCoordinator(SidebarOutlineView& outline, Dependencies dependencies);
    void install();
    std::vector<model::PinnedLocation> pinnedLocations() const;
    SidebarMenuActions menuActions();
    void outlineWasDestroyed();
    void installDragAndDrop();
    Glib::RefPtr<SidebarOutlineItem> itemAtPoint(double x, double y);
    Gdk::DragAction dropMotion(double x, double y);

    SidebarOutlineView& outline_;
    Dependencies dependencies_;
    SidebarTreeAdapter adapter_;
    std::optional<filetree::SidebarOutlineContentSignature> lastContentSignature_;
    // The tree the rows were last brought in line with, and its shape then.
    model::FileNode::Ptr shownRoot_;
    std::size_t shownShape_ = 0;
    bool snapshotDeferredDuringRename_ = false;
    bool snapshotsHeld_ = false;
    bool snapshotDueAfterHold_ = false;
    bool outlineGone_ = false;
    sigc::connection outlineDestroyed_;
    std::shared_ptr<platform::ObservationLoop> loop_;
    Glib::RefPtr<Gtk::DragSource> dragSource_;
    Glib::RefPtr<Gtk::DropTarget> dropTarget_;
    Glib::RefPtr<Gtk::DropControllerMotion> dropMotion_;
    std::uint64_t gitStatusListener_ = 0;
};

} // namespace penvarro::sidebar
