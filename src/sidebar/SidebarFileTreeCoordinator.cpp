/*
 * Keeps the sidebar outline in line with the controller's tree and turns clicks, keys, menu
 * choices and drags into calls on the adapter, the store and the file service. create() builds the
 * object and then install() wires it, ending with a first applySnapshot(). From then on the
 * observation loop calls applySnapshot(), which compares content signatures, lets the rules pick a
 * step and has the adapter reload rows before open folders, selection and pending actions are
 * restored. Git status changes take a separate path that redraws rows without a reload. An open
 * rename or a hold postpones a snapshot by setting a flag, and the state is read afresh when it
 * finally runs.
 */
#include "sidebar/SidebarFileTreeCoordinator.h"

#include <gio/gio.h>
#include <glibmm/main.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "detail/EditorHostApplication.h"
#include "detail/UnopenableFileView.h"
#include "platform/DesktopLauncher.h"
#include "filetree/FileOperationService.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "platform/Log.h"
#include "platform/gtk/DropOwnership.h"
#include "platform/gtk/FileClipboard.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "sidebar/FileIconCache.h"
#include "sidebar/SidebarDragContent.h"
#include "sidebar/SidebarItemCell.h"
#include "sidebar/SidebarMenuView.h"
#include "sidebar/SidebarOutlineView.h"

namespace penvarro::sidebar {

using platform::FileURL;
using Rules = SidebarFileTreeRules;

namespace {

// Built at the first call, so logging from here does not depend on the order in which other files
// set up their statics.
const platform::Logger& perfLogger() {
    static const platform::Logger log{"com.penvarro.app", "SidebarPerf"};
    return log;
}

const platform::Logger& sidebarFileTreeCoordinatorLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

// Opens `url` with the application the desktop names for its content type. The file itself
// is never run, nor the command of a launcher file.
void openWithContentTypeHandler(const FileURL& url) {
    GFile* file = g_file_new_for_path(url.path().c_str());
    // No error is asked for: a file that cannot be queried gives a null info, the type and the
    // application then stay null too, and the call ends in the log line below.
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    g_object_unref(file);
    const char* type = info ? g_file_info_get_content_type(info) : nullptr;
    // FALSE also accepts handlers that take plain paths and no URIs. The returned application is a
    // reference of our own, which is released after the launch.
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    if (app) {
        detail::UnopenableFileView::launchWithApplication(app, url);
        g_object_unref(app);
    } else {
        sidebarFileTreeCoordinatorLog().notice("No application opens {}", platform::priv(url.path()));
    }
    // The type string belongs to the info, so the info has to live until the application has been
    // looked up.
    if (info) g_object_unref(info);
}

// What of a tree its rows follow beyond the nodes' own fields: which node objects it holds in
// which order, which folders were read and which are open.
std::size_t treeShape(const model::FileNode& root) {
    // Walks the tree with its own stack instead of recursion, parent first and children in order,
    // and folds three numbers per node into one hash. Node addresses are part of it, so a folder
    // read again into new node objects gives another shape even when the names are the same. The
    // result means something only within this run of the program.
    std::size_t hash = 0;
    // Each step depends on the hash so far, so the order counts: the same nodes in another order
    // give a different result, which a plain XOR or sum would miss.
    auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
    std::vector<const model::FileNode*> pending{&root};
    while (!pending.empty()) {
        const auto* node = pending.back();
        pending.pop_back();
        mix(reinterpret_cast<std::uintptr_t>(node));
        mix(node->isExpanded ? 1 : 2);
        // Keeps an unread folder apart from an empty one: no child list mixes in 0, a list that
        // was read and is empty 1, and three children 4.
        mix(node->children ? node->children->size() + 1 : 0);
        if (!node->children) continue;
        // Pushed last to first, so that the first child is popped first and the walk follows the
        // order of the list.
        for (auto child = node->children->rbegin(); child != node->children->rend(); ++child)
            if (*child) pending.push_back(child->get());
    }
    return hash;
}

} // namespace

std::shared_ptr<SidebarFileTreeCoordinator> SidebarFileTreeCoordinator::create(SidebarOutlineView& outline,
                                                                               Dependencies dependencies) {
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    // install() must wait until the shared pointer exists: before that weak_from_this() is empty
    // and every callback made from it would do nothing.
    std::shared_ptr<SidebarFileTreeCoordinator> coordinator(
        new SidebarFileTreeCoordinator(outline, std::move(dependencies)));
    coordinator->install();
    return coordinator;
}

// The adapter is built from dependencies_, not from the parameter, which has been moved from by
// then. This relies on dependencies_ being declared before adapter_ in the class.
SidebarFileTreeCoordinator::SidebarFileTreeCoordinator(SidebarOutlineView& outline, Dependencies dependencies)
    : outline_(outline), dependencies_(std::move(dependencies)),
      adapter_(dependencies_.sidebarController, dependencies_.fileOperationService) {
    openWithDefaultApp = openWithContentTypeHandler;
}

// The loop and the Git listener go first, as they hang on the controller and need no outline. The
// rest touches outline_, a plain reference, so it is skipped once the outline has been destroyed.
SidebarFileTreeCoordinator::~SidebarFileTreeCoordinator() {
    if (loop_) loop_->setIsActive(false);
    if (dependencies_.sidebarController) dependencies_.sidebarController->removeGitStatusListener(gitStatusListener_);
    if (outlineGone_) return;
    outlineDestroyed_.disconnect();
    auto& list = outline_.listView();
    if (dragSource_) list.remove_controller(dragSource_);
    if (dropTarget_) list.remove_controller(dropTarget_);
    if (dropMotion_) list.remove_controller(dropMotion_);
    // The outline may live on, so its callbacks are emptied. The interaction handler and the
    // content function stay set, but they hold weak pointers that no longer lock.
    outline_.willBindItem = nullptr;
    outline_.didBindItem = nullptr;
    outline_.onRowClicked = nullptr;
    outline_.onSelectionChanged = nullptr;
    outline_.onExpansionChanged = nullptr;
    outline_.willSearchRows = nullptr;
}

// Called from the outline's destroy signal. The flag makes applySnapshot(), selectedFolderURL(),
// toggleExpansion() and the destructor return early, and stopping the loop keeps later controller
// changes from asking for snapshots.
void SidebarFileTreeCoordinator::outlineWasDestroyed() {
    // The outline may go before its owner (its window closed): nothing touches it from now on.
    outlineGone_ = true;
    adapter_.outline = nullptr;
    if (loop_) loop_->setIsActive(false);
}

// No store counts as no pins, so callers need no check of their own.
std::vector<model::PinnedLocation> SidebarFileTreeCoordinator::pinnedLocations() const {
    return dependencies_.store ? dependencies_.store->pinnedLocations() : std::vector<model::PinnedLocation>{};
}

// The callbacks capture a weak pointer throughout. The adapter is a member, so a shared pointer
// kept in one of its callbacks would make the coordinator own itself and never be freed. The
// outline's callbacks are set before setContent() hands it the rows, and the first snapshot comes
// last, when everything it uses is in place.
void SidebarFileTreeCoordinator::install() {
    std::weak_ptr<SidebarFileTreeCoordinator> weak = weak_from_this();
    adapter_.outline = &outline_;
    outlineDestroyed_ = outline_.signal_destroy().connect([weak] {
        if (auto self = weak.lock()) self->outlineWasDestroyed();
    });
    // Looks up the public callback when a file is opened, not now, so the owner can set it after
    // create() has returned. The next two work the same way.
    adapter_.onOpenFile = [weak](const FileURL& url) {
        auto self = weak.lock();
        if (self && self->onOpenFile) self->onOpenFile(url);
    };
    adapter_.onNewDocumentCreated = [weak](const FileURL& url) {
        auto self = weak.lock();
        if (self && self->onNewDocumentCreated) self->onNewDocumentCreated(url);
    };
    adapter_.onFileTrashed = [weak](const FileURL& url) {
        auto self = weak.lock();
        if (self && self->onFileTrashed) self->onFileTrashed(url);
    };
    if (const auto& controller = dependencies_.sidebarController) {
        std::weak_ptr<filetree::SidebarController> weakController = controller;
        // The index is searched with the standardized URL, the form performMenuEntry() uses too. A
        // URL without a node, or a controller that is gone, gives null.
        adapter_.rows.nodeLookup = [weakController](const FileURL& url) -> model::FileNode::Ptr {
            auto controller = weakController.lock();
            if (!controller) return nullptr;
            const auto& index = controller->tree().urlNodeIndex;
            auto found = index.find(url.standardized());
            return found != index.end() ? found->second : nullptr;
        };
    }
    // Kept as a callable because the Return key and the row menu both start a rename through it.
    adapter_.beginRename = [weak](unsigned row) {
        if (auto self = weak.lock()) self->adapter_.startRename(row);
    };
    adapter_.onRenameEnded = [weak] {
        // After the field's own handling of the key or the focus change has finished.
        platform::gtk::connectIdleOnce("SidebarFileTreeCoordinator apply", [weak] {
            if (auto self = weak.lock()) self->applyDeferredSnapshot();
        });
    };
    outline_.didBindItem = [weak](SidebarOutlineItem& item, SidebarItemCell& cell) {
        if (auto self = weak.lock()) self->adapter_.cellBound(item, cell);
    };
    outline_.interactionHandler = weak;
    outline_.willBindItem = [weak](SidebarOutlineItem& item) {
        if (auto self = weak.lock()) self->adapter_.refreshItem(item);
    };
    // Rows also open and close while the adapter restores them after a reload. Without the check
    // those changes would be recorded as the user's own.
    outline_.onExpansionChanged = [weak](const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded) {
        auto self = weak.lock();
        if (self && !self->adapter_.isRestoringExpansion) self->adapter_.userChangedExpansion(item, expanded);
    };
    outline_.onRowClicked = [weak](unsigned row, bool extendsSelection, int presses) {
        if (auto self = weak.lock()) self->handleClick(row, extendsSelection, presses);
    };
    // As with expansion, a selection set again by the adapter must not replace the one the user
    // made, which applySnapshot() falls back on.
    outline_.onSelectionChanged = [weak] {
        auto self = weak.lock();
        if (self && !self->adapter_.isRestoringSelection) self->adapter_.recordUserSelection();
    };
    outline_.willSearchRows = [weak] {
        if (auto self = weak.lock()) self->adapter_.completeFills();
    };
    outline_.setContent(adapter_.topLevel(),
                        [weak](const Glib::RefPtr<SidebarOutlineItem>& item) -> Glib::RefPtr<Gio::ListModel> {
                            auto self = weak.lock();
                            return self ? self->adapter_.childrenOf(item) : nullptr;
                        });
    installDragAndDrop();
    // The first function reads the values to follow and throws the results away; the second acts
    // when one of them changes. If applySnapshot() comes to depend on another value of the
    // controller, that value has to be read here as well.
    loop_ = platform::ObservationLoop::make(
        [weak] {
            auto self = weak.lock();
            const auto& controller = self ? self->dependencies_.sidebarController : nullptr;
            if (!controller) return;
            (void)controller->tree().outlineContentRevision();
            (void)controller->tree().treeVersion();
            (void)controller->fileTreeRoot();
            (void)controller->pendingReveal();
            (void)controller->selectedPin();
            (void)self->pinnedLocations();
        },
        [weak] {
            if (auto self = weak.lock()) self->applySnapshot();
        });
    // The number returned is kept so that the destructor can take this listener off a controller
    // that outlives the coordinator.
    if (const auto& controller = dependencies_.sidebarController)
        gitStatusListener_ = controller->addGitStatusListener([weak](const model::GitStatusChange& change) {
            if (auto self = weak.lock()) self->applyGitStatus(change);
        });
    // Shows the state the controller already has, without waiting for its next change.
    applySnapshot();
}

// Puts three event controllers on the list: one starts drags, one judges and takes drops, and one
// watches the pointer during a drag to open folders. Each is kept in a member so that the
// destructor can remove it.
void SidebarFileTreeCoordinator::installDragAndDrop() {
    std::weak_ptr<SidebarFileTreeCoordinator> weak = weak_from_this();
    auto& list = outline_.listView();
    dragSource_ = Gtk::DragSource::create();
    dragSource_->set_actions(Gdk::DragAction::COPY | Gdk::DragAction::MOVE);
    // Returning no content keeps the drag from starting. The source is captured as a bare pointer
    // because it owns this handler: a counted reference would form a cycle and keep the source
    // alive for good.
    dragSource_->signal_prepare().connect(
        [weak, source = dragSource_.get()](double x, double y) -> Glib::RefPtr<Gdk::ContentProvider> {
            auto self = weak.lock();
            auto row = self ? self->outline_.rowAtPoint(x, y) : std::nullopt;
            if (!row) return {};
            auto content = self->dragContent(*row);
            auto item = content ? self->outline_.itemAt(*row) : nullptr;
            if (item && item->node()) {
                const auto& node = item->node();
                if (auto icon = FileIconCache::shared().icon(node->url().path(), node->isFolder(),
                                                             self->outline_.get_scale_factor()))
                    source->set_icon(icon, 0, 0);
            }
            return content;
        },
        false);
    list.add_controller(dragSource_);

    // The constructor takes a single type, so it gets the invalid one and the real list follows.
    dropTarget_ = Gtk::DropTarget::create(G_TYPE_INVALID, Gdk::DragAction::COPY | Gdk::DragAction::MOVE);
    // The two text forms stand ahead of the file list, because turning a URI into a file can lose
    // the host it names.
    dropTarget_->set_gtypes(
        {SidebarDragContent::fileMoveValueType(), SidebarDragContent::uriListTextValueType(), GDK_TYPE_FILE_LIST});
    // Has GTK read the value while the pointer is still hovering. Without it dropMotion() would
    // have no URLs to judge before the button is released.
    dropTarget_->set_preload(true);
    auto motion = [weak](double x, double y) {
        auto self = weak.lock();
        return self ? self->dropMotion(x, y) : Gdk::DragAction(0);
    };
    dropTarget_->signal_enter().connect(motion, false);
    dropTarget_->signal_motion().connect(motion, false);
    // Leaving the list drops both things a hover may have started: the folder waiting to open and
    // the mark on a row.
    dropTarget_->signal_leave().connect([weak] {
        if (auto self = weak.lock()) {
            self->adapter_.cancelSpringLoading();
            self->outline_.setDropTargetItem(nullptr);
        }
    });
    dropTarget_->signal_drop().connect(
        [weak](const Glib::ValueBase& value, double x, double y) {
            auto self = weak.lock();
            return self && self->drop(value, x, y);
        },
        false);
    list.add_controller(dropTarget_);
    // The window's own drop target never takes what this list refused.
    platform::gtk::markTakesOwnDrops(GTK_WIDGET(list.gobj()));

    // Spring loading follows every drag over the list, also one the list would refuse.
    dropMotion_ = Gtk::DropControllerMotion::create();
    // A point without a row passes null, so the adapter also hears when the pointer has moved off
    // a folder. The local reference keeps the item alive during the call.
    auto hover = [weak](double x, double y) {
        if (auto self = weak.lock()) {
            auto item = self->itemAtPoint(x, y);
            self->adapter_.updateSpringLoading(item.get());
        }
    };
    dropMotion_->signal_enter().connect(hover);
    dropMotion_->signal_motion().connect(hover);
    dropMotion_->signal_leave().connect([weak] {
        if (auto self = weak.lock()) self->adapter_.cancelSpringLoading();
    });
    list.add_controller(dropMotion_);
}

Glib::RefPtr<SidebarOutlineItem> SidebarFileTreeCoordinator::itemAtPoint(double x, double y) {
    auto row = outline_.rowAtPoint(x, y);
    return row ? outline_.itemAt(*row) : nullptr;
}

Glib::RefPtr<Gdk::ContentProvider> SidebarFileTreeCoordinator::dragContent(unsigned row) {
    // The name being edited is the field's to drag.
    if (adapter_.renamingURL) return {};
    auto urls = adapter_.draggedURLs(row);
    if (urls.empty()) return {};
    // makeProvider() gives its caller a reference, and wrap() takes that one over instead of
    // adding another, so nothing is left to release here.
    return Glib::wrap(SidebarDragContent::makeProvider(urls));
}

namespace {

// The operations the drag offers; a drop without a drag (a test's) offers both.
filetree::DragOperationMask sourceMask(GdkDrop* drop) {
    if (!drop) return filetree::DragOperationMask::copyAndMove();
    const auto actions = gdk_drop_get_actions(drop);
    // A drag offering copy and move gives {true, true}; one that offers only a link gives {false,
    // false}.
    return {(actions & GDK_ACTION_COPY) != 0, (actions & GDK_ACTION_MOVE) != 0};
}

} // namespace

// Answers which action a drop at this point would have, 0 meaning none. The checks run from cheap
// to costly: the offered formats are known at once, the value may still be on its way, and the
// target folder is worked out last.
Gdk::DragAction SidebarFileTreeCoordinator::dropMotion(double x, double y) {
    const auto& value = dropTarget_->get_value();
    GdkDrop* drop = gtk_drop_target_get_current_drop(dropTarget_->gobj());
    // The offered formats alone reveal a pinned location's row, so it can be refused before its
    // value has arrived.
    if (drop && gdk_content_formats_contain_mime_type(gdk_drop_get_formats(drop),
                                                      SidebarTreeAdapter::pinnedLocationRowContentType))
        return Gdk::DragAction(0);
    // Still being read: a drop is likely; the drop itself decides.
    if (!G_IS_VALUE(value.gobj())) return Gdk::DragAction::COPY;
    auto content = SidebarDragContent::read(value.gobj(), drop);
    auto urls = Rules::droppedURLs(content);
    auto item = itemAtPoint(x, y);
    // No result leaves the destination empty, and the rules get that empty value along with the
    // URLs to decide on.
    auto resolved = adapter_.validateDrop(item.get());
    std::optional<FileURL> destination;
    if (resolved) destination = resolved->directory;
    auto operation = Rules::dropOperation(urls, destination, content.carriesPinnedLocationRow, sourceMask(drop));
    // The folder row that takes the drop is marked; the top level is the list's own highlight.
    outline_.setDropTargetItem(operation && resolved ? resolved->dropItem.get() : nullptr);
    if (!operation) return Gdk::DragAction(0);
    return *operation == filetree::FileDropOperation::move ? Gdk::DragAction::MOVE : Gdk::DragAction::COPY;
}

// Judges the drop afresh instead of using the last answer of dropMotion(), which may have been
// given before the value was read. The mark on the row is cleared first, whether or not the drop
// is accepted.
bool SidebarFileTreeCoordinator::drop(const Glib::ValueBase& value, double x, double y) {
    GdkDrop* current = dropTarget_ ? gtk_drop_target_get_current_drop(dropTarget_->gobj()) : nullptr;
    outline_.setDropTargetItem(nullptr);
    auto content = SidebarDragContent::read(value.gobj(), current);
    auto item = itemAtPoint(x, y);
    const bool accepted = adapter_.acceptDrop(content, item.get(), sourceMask(current));
    if (!accepted) sidebarFileTreeCoordinatorLog().info("Drop refused over the file tree");
    return accepted;
}

// Can be called at any time and as often as wanted: with nothing new it stops after comparing
// signatures. Both ways of postponing return before the adapter's rows are touched.
void SidebarFileTreeCoordinator::applySnapshot() {
    const auto start = std::chrono::steady_clock::now();
    const auto& controller = dependencies_.sidebarController;
    if (!controller || outlineGone_) return;
    // Only the fact that something came is kept, not the state itself, since the release reads
    // whatever is current then.
    if (snapshotsHeld_) {
        snapshotDueAfterHold_ = true;
        return;
    }
    auto& tree = controller->tree();
    auto pins = pinnedLocations();
    const auto& root = tree.peekFileTreeRoot();
    auto signature = filetree::SidebarOutlineController::contentSignature(pins, root, tree.treeVersion());
    // The first run has no earlier signature and so counts as a change.
    bool changed = !lastContentSignature_ || *lastContentSignature_ != signature;
    // Rooted again at the very tree the rows show, unchanged (a cached tree shown again, as when a
    // pin's tree slides back in): the rows stay as they are.
    if (changed && root && root == shownRoot_ && !tree.lastChangedNodeURLs &&
        lastContentSignature_->pinnedLocations == signature.pinnedLocations &&
        lastContentSignature_->fileTreeRootPath == signature.fileTreeRootPath && treeShape(*root) == shownShape_) {
        // shownRoot_ gets a value only after a signature has been stored, so the match on a
        // non-null root above also means that lastContentSignature_ may be dereferenced. Storing
        // the new signature lets the next run find the two equal without walking the tree again.
        changed = false;
        lastContentSignature_ = signature;
    }
    // The decision rests on four facts: whether content changed, whether a reveal waits, whether a
    // name is being edited and whether the controller listed the changed nodes.
    const auto step = Rules::snapshotStep(changed, controller->pendingReveal().has_value(),
                                          adapter_.renamingURL.has_value(), tree.lastChangedNodeURLs.has_value());
    if (step == Rules::SnapshotStep::nothing) return;
    // The new signature and the list of changed nodes are left as they are, so the run after the
    // rename still sees the change and can still reload just those nodes.
    if (step == Rules::SnapshotStep::deferUntilRenameEnds) {
        snapshotDeferredDuringRename_ = true;
        return;
    }
    adapter_.rows.pinnedLocations = pins;
    adapter_.rows.selectedPin = controller->selectedPin();
    adapter_.rows.fileTreeRoot = root;
    lastContentSignature_ = std::move(signature);
    if (changed) {
        // Taken before the reload, which may replace the selected rows. With nothing selected at
        // the moment, the user's last recorded selection is used, so one that was lost earlier can
        // come back.
        auto captured = adapter_.captureSelectedItemIDs();
        if (captured.empty()) captured = adapter_.lastUserSelections;
        if (step == Rules::SnapshotStep::partialReload) {
            auto urls = std::move(*tree.lastChangedNodeURLs);
            // Moving the list out leaves the optional engaged. Without the reset the next snapshot
            // would still find a list of changes and could choose a partial reload for no reason.
            tree.lastChangedNodeURLs.reset();
            sidebarFileTreeCoordinatorLog().debug("File tree reloads the rows of {} changed items", urls.size());
            adapter_.reloadChangedNodes(urls);
        } else {
            sidebarFileTreeCoordinatorLog().debug("File tree reloads every row");
            adapter_.reloadAll();
            // After a full reload another row may lie under a pointer that has not moved.
            outline_.refreshHoverFromPointer();
        }
        shownRoot_ = root;
        // Recorded together with the root, for the check that keeps the rows when the same tree is
        // shown again. 0 stands for no tree.
        shownShape_ = root ? treeShape(*root) : 0;
        outline_.reconfigureBoundRows();
        // Folders open before the selection returns, because a row inside a closed folder is not
        // in the list and could not be selected.
        adapter_.restoreExpansion();
        adapter_.restoreSelection(captured);
        if (root)
            sidebarFileTreeCoordinatorLog().debug("Outline shows {} rows at the top of {}",
                                                  adapter_.topLevel()->get_n_items(),
                                                  platform::priv(root->url().lastPathComponent()));
    }
    // Runs even when the content is unchanged, as a waiting reveal alone can lead here. It comes
    // after the reload and the restored folders, so that the rows it looks for are there.
    adapter_.processPendingActions();
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    // Faster runs are not logged. A run of 2.5 ms is written as "2.500 ms".
    if (elapsed.count() > 1) {
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3f ms", elapsed.count());
        perfLogger().notice("[perf] applySnapshot: {}, content={}", platform::pub(std::string(duration)),
                            changed ? 1 : 0);
    }
}

void SidebarFileTreeCoordinator::applyDeferredSnapshot() {
    if (!snapshotDeferredDuringRename_) return;
    // Cleared before the call, since applySnapshot() sets it again if a name is being edited once
    // more.
    snapshotDeferredDuringRename_ = false;
    applySnapshot();
}

void SidebarFileTreeCoordinator::holdSnapshots(bool held) {
    if (held == snapshotsHeld_) return;
    snapshotsHeld_ = held;
    // Reads and clears the flag in one step. Three changes during a hold thus lead to one snapshot
    // on release, and a hold in which nothing came leads to none.
    if (!held && std::exchange(snapshotDueAfterHold_, false)) applySnapshot();
}

void SidebarFileTreeCoordinator::applyGitStatus(const model::GitStatusChange& change) {
    // The items take the news even with the outline gone or held: a row drawn later shows it.
    auto moved = adapter_.applyGitStatus(change);
    if (outlineGone_ || moved.empty()) return;
    sidebarFileTreeCoordinatorLog().debug("File tree recolours {} rows for Git", moved.size());
    outline_.reconfigureBoundRows(moved);
}

std::optional<FileURL> SidebarFileTreeCoordinator::selectedFolderURL() const {
    if (outlineGone_) return std::nullopt;
    auto rows = outline_.selectedRows();
    if (rows.empty()) return std::nullopt;
    // With several rows selected the first one listed decides. A row that has no node gives no
    // folder.
    auto item = outline_.itemAt(rows.front());
    const auto& node = item ? item->node() : nullptr;
    if (!node) return std::nullopt;
    return Rules::folderForNewItems(node->url(), node->isFolder());
}

// Gathers the facts of the press into a Click, leaves the choice to the rules and carries it out
// here. A callback the owner has not set makes its case do nothing.
void SidebarFileTreeCoordinator::handleClick(unsigned row, bool extendsSelection, int presses) {
    auto item = outline_.itemAt(row);
    const auto& node = item ? item->node() : nullptr;
    // The row went away between the press and now; a click into a name being edited is the
    // field's.
    if (!node || (adapter_.renamingURL && node->url() == *adapter_.renamingURL)) return;
    const auto& disclosure = outline_.disclosureClickRow();
    Rules::Click click;
    click.isFolder = node->isFolder();
    click.openability = node->openability();
    // The outline keeps the row whose expander was pressed as a signed number, hence the cast.
    // With 3 kept there, a press on row 3 counts as one on the expander and a press on row 4 does
    // not.
    click.onExpander = disclosure && *disclosure == static_cast<int>(row);
    click.extendsSelection = extendsSelection;
    click.presses = presses;
    switch (Rules::clickAction(click)) {
    case Rules::ClickAction::nothing: break;
    case Rules::ClickAction::toggleFolder:
        if (auto treeRow = outline_.rowAt(row)) treeRow->set_expanded(!treeRow->get_expanded());
        break;
    case Rules::ClickAction::openFile:
        if (onOpenFile) onOpenFile(node->url());
        break;
    case Rules::ClickAction::openWithDefaultApp:
        if (openWithDefaultApp) openWithDefaultApp(node->url());
        break;
    case Rules::ClickAction::focusDocument:
        outline_.handKeyboardToNextOpen();
        if (focusDocument) focusDocument();
        break;
    }
}

void SidebarFileTreeCoordinator::handleReturnKey(SidebarOutlineView& outline) {
    auto rows = outline.selectedRows();
    // A rename needs exactly one row, so Return does nothing with an empty or a multiple
    // selection.
    if (rows.size() == 1 && adapter_.beginRename) adapter_.beginRename(rows.front());
}

void SidebarFileTreeCoordinator::handleDeleteKey(SidebarOutlineView&) {
    adapter_.trashSelection();
}

std::optional<SidebarMenuTable::Entries> SidebarFileTreeCoordinator::menuEntries(unsigned row) const {
    if (row >= outline_.rowCount()) return std::nullopt;
    const auto selected = outline_.selectedRows();
    // The row has to belong to the selection. A menu opened on a row outside it concerns that row
    // alone, however many others are selected.
    if (selected.size() >= 2 && std::find(selected.begin(), selected.end(), row) != selected.end()) {
        std::vector<FileURL> urls;
        for (unsigned each : selected) {
            auto item = outline_.itemAt(each);
            if (item && item->node()) urls.push_back(item->node()->url());
        }
        // Selected rows without a node were left out above. One file selected together with such a
        // row gives a single URL and falls through to the menu of the clicked row.
        if (urls.size() > 1) return SidebarMenuTable::multiSelectionMenu(urls);
    }
    auto item = outline_.itemAt(row);
    const auto& node = item ? item->node() : nullptr;
    if (!node) return std::nullopt;
    // Without a store nothing counts as pinned, so this is true.
    const bool canPin = !dependencies_.store || !dependencies_.store->isPinned(node->url());
    std::optional<FileURL> current;
    if (currentFile) current = currentFile();
    return SidebarMenuTable::nodeMenu(node->url(), node->isFolder(),
                                      model::FileNode::singleChildDirectory(*node) != nullptr, canPin, current);
}

// Builds a fresh set at each call. The store and the file service are captured as shared pointers
// and live as long as the actions do, while the coordinator is captured weakly. Without a store or
// a service the matching actions stay unset.
SidebarMenuActions SidebarFileTreeCoordinator::menuActions() {
    std::weak_ptr<SidebarFileTreeCoordinator> weak = weak_from_this();
    SidebarMenuActions actions;
    if (auto store = dependencies_.store) {
        actions.unpin = [store](const model::PinnedLocation& pin) { store->unpin(pin); };
        actions.pinFolder = [store](const FileURL& url) {
            store->addPinnedLocations(store->makePinnedLocations({url}));
        };
    }
    if (auto service = dependencies_.fileOperationService) {
        actions.createNewDocument = [service](const FileURL& folder) { return service->createNewDocument(folder); };
        actions.createNewFolder = [service](const FileURL& folder) { return service->createNewFolder(folder); };
    }
    actions.onNewDocumentCreated = adapter_.onNewDocumentCreated;
    actions.onOpenFile = adapter_.onOpenFile;
    // A new item may have no row yet, so the rename is only noted here as a pending action.
    actions.renameWhenShown = [weak](const FileURL& url) {
        if (auto self = weak.lock()) self->adapter_.pendingAction.setRename(url);
    };
    actions.showInFileManager = [](const FileURL& url) { platform::DesktopLauncher::showItemsInFileManager({url}); };
    actions.pickTagColor = SidebarMenuActions::backgroundTagColorPick(dependencies_.sidebarController,
                                                                      dependencies_.store);
    // This and the next are copies of the callbacks as they are now; one set later is seen by the
    // next call of menuActions().
    actions.openWithDefaultApp = openWithDefaultApp;
    actions.open = openElsewhere;
    actions.rowForURL = [weak](const FileURL& url) -> std::optional<unsigned> {
        auto self = weak.lock();
        return self ? self->adapter_.rowForURL(url) : std::nullopt;
    };
    actions.beginRename = [weak](unsigned row) {
        auto self = weak.lock();
        if (self && self->adapter_.beginRename) self->adapter_.beginRename(row);
    };
    actions.copyFiles = [](const std::vector<FileURL>& urls) {
        if (GdkDisplay* display = gdk_display_get_default())
            platform::gtk::copyFilesToClipboard(gdk_display_get_clipboard(display), urls);
    };
    actions.copyText = [](const std::string& text) { detail::EditorHostApplication::copyToClipboard(text); };
    actions.trashItems = [weak](const std::vector<FileURL>& urls) {
        if (auto self = weak.lock()) self->adapter_.trashItems(urls);
    };
    return actions;
}

void SidebarFileTreeCoordinator::performMenuEntry(const SidebarMenuEntry& entry) {
    const auto actions = menuActions();
    // A batch entry carries its URLs itself and not in a payload, so it has to be handled before
    // the payload check.
    if (entry.type == SidebarMenuEntry::Type::batchTrash) {
        actions.performBatchTrash(entry.urls);
        return;
    }
    if (!entry.payload) return;
    // An item that is no longer in the tree does nothing.
    const auto& controller = dependencies_.sidebarController;
    // Unpinning is exempt because a pinned folder need not have a node in the tree now shown. For
    // the other kinds a missing controller counts the same as a missing node.
    if (entry.payload->kind != SidebarMenuPayload::Kind::unpinFromSidebar &&
        (!controller || !controller->tree().urlNodeIndex.count(entry.payload->url.standardized()))) {
        sidebarFileTreeCoordinatorLog().info("Menu item skipped: {} is gone",
                                             platform::priv(entry.payload->url.lastPathComponent()));
        return;
    }
    actions.perform(*entry.payload);
}

// The chosen entry goes through performMenuEntry(), which looks the item up again, since the tree
// can change while the menu is open.
std::optional<SidebarContextMenu> SidebarFileTreeCoordinator::contextMenu(SidebarOutlineView&, unsigned row) {
    auto entries = menuEntries(row);
    if (!entries) return std::nullopt;
    std::weak_ptr<SidebarFileTreeCoordinator> weak = weak_from_this();
    return makeSidebarContextMenu(
        *entries,
        [weak](const SidebarMenuEntry& entry) {
            if (auto self = weak.lock()) self->performMenuEntry(entry);
        },
        menuActions().pickTagColor);
}

// An item that has no row in the list at the moment is left alone.
void SidebarFileTreeCoordinator::toggleExpansion(SidebarOutlineItem& item) {
    if (outlineGone_) return;
    auto row = outline_.rowOfItem(&item);
    auto treeRow = row ? outline_.rowAt(*row) : nullptr;
    if (treeRow) treeRow->set_expanded(!treeRow->get_expanded());
}

void SidebarFileTreeCoordinator::requestAddPin() {
    if (dependencies_.store) dependencies_.store->promptToPinFolder();
}

} // namespace penvarro::sidebar
