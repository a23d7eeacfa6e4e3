#pragma once

#include <giomm/liststore.h>
#include <gtkmm/treelistrow.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filetree/SidebarOutlineController.h"
#include "model/FileNode.h"
#include "model/SidebarOutlineItemID.h"
#include "platform/FileURL.h"
#include "sidebar/SidebarItemCellConfiguration.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarFileTreeRules.h"
#include "sidebar/SidebarPendingAction.h"
#include "sidebar/SidebarRestorePlan.h"
#include "sidebar/SidebarSpringLoad.h"

namespace penvarro::filetree {
class FileOperationService;
class SidebarController;
} // namespace penvarro::filetree

namespace penvarro::sidebar {

class SidebarItemCell;
class SidebarOutlineView;

// The rows of a window's file tree in an outline, kept in step with the sidebar controller's
// tree: one item object per row for as long as the row exists (so the outline keeps its open
// folders and selection), one children list per folder, changed by the smallest splice when
// the folder changes. It finds the row of a file, captures and restores the selection, opens
// the folders the tree has open, carries out the pending reveal or rename once its row exists,
// and moves rows to the Trash. Main thread only.
// Wider than 40: the one adapter of the outline to the tree, shared state and hooks included.
class SidebarTreeAdapter {
public:
    using Store = Gio::ListStore<SidebarOutlineItem>;
    using ItemIDs = std::unordered_set<model::SidebarOutlineItemID>;
    using URLs = std::vector<platform::FileURL>;

    // The content types of sidebar drags: a file or folder row of a tree, and a pinned
    // location's row of the root list.
    static constexpr const char* fileMoveContentType = "com.penvarro.sidebar.fileMove";
    static constexpr const char* pinnedLocationRowContentType = "com.penvarro.sidebar.pinnedLocationRow";

    SidebarTreeAdapter(std::shared_ptr<filetree::SidebarController> controller,
                       std::shared_ptr<filetree::FileOperationService> fileOperationService);
    ~SidebarTreeAdapter();

    // The outline served (set by the owner, which outlives the adapter's use of it).
    SidebarOutlineView* outline = nullptr;
    // Answers the rows under a row; the owner sets its root before each reload.
    filetree::SidebarOutlineController rows;

    // --- Set by the owner ---
    std::function<void(const platform::FileURL&)> onOpenFile;
    std::function<void(const platform::FileURL&)> onNewDocumentCreated;
    // Told about each item that reached the Trash.
    std::function<void(const platform::FileURL&)> onFileTrashed;
    // Starts the inline rename of a row (Return, the row menu's Rename, a new folder); the
    // owner sets it to startRename. Without it nothing starts.
    std::function<void(unsigned row)> beginRename;
    // An inline rename ended: the owner applies what it held back meanwhile.
    std::function<void()> onRenameEnded;

    // The item whose inline rename is open (kept by the rename code).
    std::optional<platform::FileURL> renamingURL;
    bool isRestoringSelection = false;
    bool isRestoringExpansion = false;
    // The file rows selected last by the user or by a reveal; kept when the selection clears.
    ItemIDs lastUserSelections;
    SidebarPendingAction pendingAction;

    // --- Items ---
    const Glib::RefPtr<Store>& topLevel() const { return top_; }
    // The children list of a folder row (made, and filled from the tree, on first ask); null
    // for files. A folder not read yet answers an empty list.
    Glib::RefPtr<Gio::ListModel> childrenOf(const Glib::RefPtr<SidebarOutlineItem>& item);
    // The item of the row showing `id` (the first folder of a folded chain); null when no row
    // shows it. The same object for as long as the row lives.
    Glib::RefPtr<SidebarOutlineItem> itemByID(const model::SidebarOutlineItemID& id) const;
    // Gives a row's item what its node shows now (before the row is drawn); its Git status stays
    // the one it read when made or was told since.
    void refreshItem(SidebarOutlineItem& item) const;
    // Takes the statuses `change` names into the rows showing those files and folders; returns
    // the rows whose status moved.
    std::vector<Glib::RefPtr<SidebarOutlineItem>> applyGitStatus(const model::GitStatusChange& change);

    // --- Reloads ---
    // Brings every list made so far in step with the tree; rows that stay keep their objects.
    void reloadAll();
    // Brings the lists of the changed folders (and those below them) in step, and redraws the
    // rows of their ancestors. The root among them reloads everything.
    void reloadChangedNodes(const std::unordered_set<platform::FileURL>& changed);

    // --- Rows, selection, expansion ---
    std::optional<unsigned> rowForItemID(const model::SidebarOutlineItemID& id) const;
    std::optional<unsigned> rowForURL(const platform::FileURL& url) const;
    ItemIDs captureSelectedItemIDs() const;
    void recordUserSelection();
    // Selects the rows of `ids` that exist once the open folders are open (SidebarRestorePlan);
    // with none of them, the selection stays.
    void restoreSelection(const ItemIDs& ids);
    // Opens the rows of folders the tree has open and closes the others, as SidebarRestorePlan
    // decides; loads what an open folder still lacks (once), and shows it when it arrives.
    void restoreExpansion();
    // Opens the folders above `url` as the user would.
    void expandAncestors(const platform::FileURL& url);
    // Opens or closes a folder row as the user did: recorded, and loaded when needed.
    void userChangedExpansion(const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded);
    // Takes over the controller's reveal and tries the pending action once.
    void processPendingActions();

    // --- Inline rename ---
    // Edits the name of `row` in place: the row alone selected and scrolled to, its name
    // before the extension selected. A folded chain of folders is not renamed in place. An open
    // rename of another row is committed first.
    void startRename(unsigned row);
    // A row's cell was drawn: the row being renamed starts editing there if it has not yet.
    void cellBound(const SidebarOutlineItem& item, SidebarItemCell& cell);

    // --- Dragging and dropping ---
    // The items a drag started on `row` carries: the selected rows when `row` is one of them,
    // else `row` alone; none for rows that are not files or folders.
    URLs draggedURLs(unsigned row) const;
    // Where a drop over `item` lands (none: below the rows): the folder, and the row shown as
    // the target (none: the top level). None without a tree.
    struct ResolvedDrop {
        platform::FileURL directory;
        Glib::RefPtr<SidebarOutlineItem> dropItem;
    };
    std::optional<ResolvedDrop> validateDrop(const SidebarOutlineItem* item) const;
    // The drag is over `item` (none: no row): a closed folder opens after the wait.
    void updateSpringLoading(const SidebarOutlineItem* item);
    void cancelSpringLoading();
    // Carries out a drop of `content` over `item`; false when it is refused (nothing usable
    // dragged, no folder to drop into, or the drop policy says no).
    bool acceptDrop(const SidebarFileTreeRules::DragContent& content, const SidebarOutlineItem* item,
                    filetree::DragOperationMask mask);
    SidebarSpringLoad springLoad;

    // --- Large lists ---
    // Rows a list shown in an outline takes in at once: a list due more takes them in over the
    // following main-loop turns, so the outline makes its row widgets a few at a time. Once the
    // list has fillGrowsAfter rows (more than the outline makes widgets for), it takes twice as
    // many each turn, up to fillChunkLimit. Opening, selecting and revealing rows that are still
    // due happen again once every list has its rows.
    static constexpr unsigned fillChunk = 32;
    // Whether some list is still taking in its rows.
    bool isFilling() const { return !filling_.empty(); }
    // Takes in every row still due now (before all the rows are read).
    void completeFills();

    // --- Trash ---
    // Takes the rows of `urls` out at once and moves the items to the Trash as one undo step;
    // rows whose items did not move come back where they were.
    void trashItems(const URLs& urls);
    // The selected file rows to the Trash.
    void trashSelection();

private:
    static constexpr unsigned fillGrowsAfter = 256;
    static constexpr unsigned fillChunkLimit = 512;

    // What a row of `node` shows; a row made (or given a new node) reads its Git status once.
    SidebarItemCellConfiguration cellConfiguration(const model::FileNode& node, bool readGitStatus = true) const;
    // Brings one folder's list in step (its children were just loaded).
    void reloadNode(const Glib::RefPtr<SidebarOutlineItem>& item);
    // The file rows selected, in row order.
    URLs selectedURLs() const;
    // Ends the open rename with the typed name, or none for Escape.
    void endRename(const std::optional<std::string>& typed);
    // Moves or copies `urls` into `directory` as the drop policy decides, as one undo step.
    bool startDrop(const URLs& urls, const platform::FileURL& directory, filetree::DragOperationMask mask);

    // Brings `store`, the children of `owner` (none: the top level), in step with `nodes`.
    void sync(Store& store, const std::vector<model::FileNode::Ptr>& nodes,
              const Glib::RefPtr<SidebarOutlineItem>& owner);
    // One turn of the lists still taking in their rows; the rest once they all have them.
    void continueFills();
    void scheduleFillTurn();
    // Whether a list still taking in rows has fewer than the outline makes widgets for.
    bool makesRowWidgets() const;
    void fillsCompleted();
    // Opens and closes the folder rows of `store`, the children of `parent` (none: the top
    // level), as `folders` plans, then those of the lists opened.
    void restoreExpansion(Store& store, const Glib::RefPtr<Gtk::TreeListRow>& parent,
                          const std::vector<SidebarRestorePlan::Folder>& folders);
    // The nodes of the top-level rows.
    const std::vector<model::FileNode::Ptr>& topLevelNodes() const;
    Glib::RefPtr<SidebarOutlineItem> itemFor(const model::FileNode::Ptr& node);
    void forget(const Glib::RefPtr<SidebarOutlineItem>& item);
    void loadChildren(const Glib::RefPtr<SidebarOutlineItem>& item, bool userAsked);
    void selectRows(const std::vector<unsigned>& rows);
    model::FileNode::Ptr currentNode(const Glib::RefPtr<SidebarOutlineItem>& item) const;

    std::weak_ptr<filetree::SidebarController> controller_;
    std::shared_ptr<filetree::FileOperationService> fileOperationService_;
    Glib::RefPtr<Store> top_;
    std::unordered_map<model::SidebarOutlineItemID, Glib::RefPtr<SidebarOutlineItem>> items_;
    std::unordered_map<const SidebarOutlineItem*, Glib::RefPtr<Store>> stores_;
    // Folders whose load was started by a restore; a failed one is not tried again.
    std::unordered_map<const model::FileNode*, std::weak_ptr<model::FileNode>> loadsTried_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The cell editing the name of renamingURL's row; none until that row is drawn.
    SidebarItemCell* renamingCell_ = nullptr;
    // The lists still taking in rows: whose children they are (none: the top level), how many
    // rows they take next, and the rows still due (`due` from `next` on, to go in at `at`) as the
    // list's last bringing in step left them, so a turn adds them without comparing the whole
    // list again.
    struct Fill {
        Glib::RefPtr<SidebarOutlineItem> owner;
        unsigned chunk = fillChunk;
        std::vector<model::FileNode::Ptr> due;
        std::size_t next = 0;
        guint at = 0;
    };
    // Takes the next rows due into `store`; false when its list must be brought in step anew.
    bool takeDueRows(Store& store, Fill& fill);
    std::unordered_map<const Store*, Fill> filling_;
    sigc::connection fillTurn_;
    // The frame the next turn waits for (while rows get widgets); 0 for none.
    guint fillFrame_ = 0;
    bool fillingAtOnce_ = false;
    // What waits for every row: the selection to restore, the pending action to try.
    std::optional<ItemIDs> selectionAfterFill_;
    bool pendingActionsAfterFill_ = false;
};

} // namespace penvarro::sidebar
