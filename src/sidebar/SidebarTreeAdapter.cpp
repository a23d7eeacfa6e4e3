#include "sidebar/SidebarTreeAdapter.h"

#include <glibmm/main.h>
#include <gtkmm/bitset.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "sidebar/SidebarChildrenSplice.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarInlineRename.h"
#include "sidebar/SidebarItemCell.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarReloadScope.h"
#include "sidebar/SidebarRestorePlan.h"

namespace penvarro::sidebar {

using model::FileNode;
using model::SidebarOutlineItemID;
using platform::FileURL;

namespace {

const platform::Logger& sidebarTreeAdapterLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

SidebarOutlineItemID idOf(const FileNode& node) {
    return SidebarOutlineItemID::fileNode(node.url().standardized());
}

// The last folder of a node's chain of sole subfolders (the node itself without one).
FileNode::Ptr chainEnd(FileNode::Ptr node) {
    while (node && node->isFolder()) {
        auto next = FileNode::singleChildDirectory(*node);
        if (!next) break;
        node = std::move(next);
    }
    return node;
}

} // namespace

SidebarTreeAdapter::SidebarTreeAdapter(std::shared_ptr<filetree::SidebarController> controller,
                                       std::shared_ptr<filetree::FileOperationService> fileOperationService)
    : controller_(controller), fileOperationService_(std::move(fileOperationService)), top_(Store::create()) {
    std::weak_ptr<filetree::FileOperationService> weakService = fileOperationService_;
    // A new folder whose rename will never start leaves no undo group open behind it.
    pendingAction.abandonRename = [weakService](const FileURL&) {
        if (auto service = weakService.lock()) service->abandonPendingNewFolderGroup();
    };
}

SidebarTreeAdapter::~SidebarTreeAdapter() {
    // A field still open ends without calling back into this adapter (the cells go with the
    // outline: once it is gone nothing touches them).
    alive_.reset();
    fillTurn_.disconnect();
    if (fillFrame_ && outline) outline->remove_tick_callback(fillFrame_);
    if (renamingCell_ && outline) renamingCell_->endEditing(false);
    if (renamingURL && fileOperationService_) fileOperationService_->endNewFolderUndoGroupAfterRename(*renamingURL);
    if (pendingAction.action() && std::holds_alternative<SidebarPendingAction::Rename>(*pendingAction.action()))
        if (fileOperationService_) fileOperationService_->abandonPendingNewFolderGroup();
}

SidebarItemCellConfiguration SidebarTreeAdapter::cellConfiguration(const FileNode& node, bool readGitStatus) const {
    SidebarItemCellConfiguration c;
    c.id = idOf(node);
    c.title = node.isFolder() ? FileNode::compactChainName(node) : node.url().lastPathComponent();
    c.icon = SidebarItemCellConfiguration::Icon{node.url().path(), node.isFolder()};
    c.url = node.url();
    c.fileTags = node.fileTags;
    c.openability = node.openability();
    if (auto controller = controller_.lock(); controller && readGitStatus) {
        if (const auto& service = controller->gitStatusService())
            c.gitStatus = service->status(node.url().standardized(), node.isDirectory());
    }
    return c;
}

void SidebarTreeAdapter::refreshItem(SidebarOutlineItem& item) const {
    if (!item.node()) return;
    auto configuration = cellConfiguration(*item.node(), false);
    configuration.gitStatus = item.configuration().gitStatus;
    item.setConfiguration(std::move(configuration));
}

std::vector<Glib::RefPtr<SidebarOutlineItem>> SidebarTreeAdapter::applyGitStatus(const model::GitStatusChange& change) {
    std::vector<Glib::RefPtr<SidebarOutlineItem>> moved;
    if (change.fromAnotherSource) {
        for (const auto& [id, item] : items_)
            if (item->node() && item->setGitStatus(cellConfiguration(*item->node()).gitStatus)) moved.push_back(item);
        return moved;
    }
    auto apply = [&](const std::string& path, const std::optional<model::GitFileStatus>& status, bool isFolder) {
        auto found = items_.find(SidebarOutlineItemID::fileNode(FileURL(path, isFolder)));
        if (found == items_.end() || !found->second->node()) return;
        const auto& item = found->second;
        if (item->node()->isDirectory() == isFolder && item->setGitStatus(status)) moved.push_back(item);
    };
    for (const auto& [path, status] : change.files) apply(path, status, false);
    for (const auto& [path, status] : change.folders) apply(path, status, true);
    return moved;
}

Glib::RefPtr<SidebarOutlineItem> SidebarTreeAdapter::itemFor(const FileNode::Ptr& node) {
    auto& item = items_[idOf(*node)];
    if (!item) {
        item = SidebarOutlineItem::create(cellConfiguration(*node), node);
    } else {
        item->setNode(node);
        item->setConfiguration(cellConfiguration(*node));
    }
    return item;
}

void SidebarTreeAdapter::forget(const Glib::RefPtr<SidebarOutlineItem>& item) {
    if (!item) return;
    if (auto found = stores_.find(item.get()); found != stores_.end()) {
        auto store = found->second;
        stores_.erase(found);
        for (guint i = 0; i < store->get_n_items(); ++i) forget(store->get_item(i));
    }
    if (auto found = items_.find(item->id()); found != items_.end() && found->second == item) items_.erase(found);
}

void SidebarTreeAdapter::sync(Store& store, const std::vector<FileNode::Ptr>& nodes,
                              const Glib::RefPtr<SidebarOutlineItem>& owner) {
    // The shown items, read once in order (the list answers in-order reads at once).
    const guint count = store.get_n_items();
    std::vector<Glib::RefPtr<SidebarOutlineItem>> shown;
    shown.reserve(count);
    for (guint i = 0; i < count; ++i) shown.push_back(store.get_item(i));
    // The same node is the same row (a node's URL never changes); another node of the same file
    // is too.
    auto same = [&](std::size_t i, std::size_t j) {
        const auto& item = shown[i];
        return item->node() == nodes[j] || item->id() == idOf(*nodes[j]);
    };
    // A list shown in the outline takes in a few rows now and the rest over the next turns.
    unsigned limit = std::numeric_limits<unsigned>::max();
    if (outline && !fillingAtOnce_) {
        auto fill = filling_.find(&store);
        limit = fill != filling_.end() ? fill->second.chunk : fillChunk;
    }
    // Rows still due sit at `dueAt` in `nodes`, `due` of them.
    std::size_t dueAt = nodes.size(), due = 0;
    if (auto splice = SidebarChildrenSplice::between(shown.size(), nodes.size(), same)) {
        const unsigned adding = std::min(splice->added, limit);
        dueAt = splice->position + adding;
        due = splice->added - adding;
        std::vector<Glib::RefPtr<SidebarOutlineItem>> added;
        for (unsigned i = 0; i < adding; ++i) added.push_back(itemFor(nodes[splice->position + i]));
        // Items leaving take their lists with them before the list hears of it; a row still due
        // keeps its item (and the lists below it) for when it comes back.
        ItemIDs staying;
        if (due && splice->removed)
            for (std::size_t j = dueAt; j < dueAt + due; ++j) staying.insert(idOf(*nodes[j]));
        for (unsigned i = 0; i < splice->removed; ++i) {
            const auto& item = shown[splice->position + i];
            if (std::find(added.begin(), added.end(), item) == added.end() && !staying.count(item->id())) forget(item);
        }
        for (const auto& item : added) items_[item->id()] = item;
        store.splice(splice->position, splice->removed, added);
        shown.erase(shown.begin() + splice->position, shown.begin() + splice->position + splice->removed);
        shown.insert(shown.begin() + splice->position, added.begin(), added.end());
    }
    if (due) {
        // The outline makes widgets for the first couple of hundred rows of a list: until it has
        // them, a few rows a turn; past them, more each turn.
        const unsigned next = shown.size() < fillGrowsAfter ? fillChunk : std::min(limit * 2, fillChunkLimit);
        Fill fill{owner, next, {}, 0, static_cast<guint>(dueAt)};
        fill.due.assign(nodes.begin() + static_cast<std::ptrdiff_t>(dueAt),
                        nodes.begin() + static_cast<std::ptrdiff_t>(dueAt + due));
        filling_[&store] = std::move(fill);
        scheduleFillTurn();
    } else {
        filling_.erase(&store);
    }
    // Rows that stayed show their nodes as they are now; open lists below them follow.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& item = shown[i];
        const auto& node = nodes[i < dueAt ? i : i + due];
        if (item->node() != node) {
            item->setNode(node);
            item->setConfiguration(cellConfiguration(*node));
        }
        if (!node->isFolder()) continue;
        if (auto found = stores_.find(item.get()); found != stores_.end()) {
            auto child = found->second;
            sync(*child, rows.children(node), item);
        }
    }
}

void SidebarTreeAdapter::scheduleFillTurn() {
    if (fillTurn_.connected() || fillFrame_) return;
    fillTurn_ = platform::gtk::connectIdle("SidebarTreeAdapter fill turn", [this] {
        // Turns of a few milliseconds, so frames and input come between them.
        const auto start = std::chrono::steady_clock::now();
        do {
            continueFills();
        } while (!filling_.empty() && !makesRowWidgets() &&
                 std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4));
        if (filling_.empty()) {
            fillsCompleted();
            return !filling_.empty();
        }
        if (!makesRowWidgets() || !outline || !outline->get_mapped()) return true;
        // The rows just taken in get their widgets laid out and drawn by the next frame: the
        // next turn waits for it, so no frame lays out more than one turn's rows.
        std::weak_ptr<bool> alive = alive_;
        fillFrame_ = outline->add_tick_callback([this, alive](const Glib::RefPtr<Gdk::FrameClock>&) {
            if (alive.expired()) return false;
            fillFrame_ = 0;
            scheduleFillTurn();
            return false;
        });
        return false;
    });
}

bool SidebarTreeAdapter::makesRowWidgets() const {
    for (const auto& [store, fill] : filling_)
        if (store->get_n_items() < fillGrowsAfter) return true;
    return false;
}

void SidebarTreeAdapter::continueFills() {
    std::vector<std::pair<const Store*, Glib::RefPtr<SidebarOutlineItem>>> due;
    for (const auto& [store, fill] : filling_) due.emplace_back(store, fill.owner);
    for (const auto& [store, owner] : due) {
        // A list brought in step meanwhile, or gone with its row, is done.
        auto fill = filling_.find(store);
        if (fill == filling_.end()) continue;
        Glib::RefPtr<Store> list;
        if (!owner) {
            if (store == top_.get()) list = top_;
        } else if (auto found = stores_.find(owner.get()); found != stores_.end() && found->second.get() == store) {
            // A folder read again into a new node is brought in step as a whole.
            if (currentNode(owner) == owner->node())
                list = found->second;
            else {
                reloadNode(owner);
                continue;
            }
        }
        if (!list) {
            filling_.erase(fill);
            continue;
        }
        if (!takeDueRows(*list, fill->second)) {
            if (owner)
                reloadNode(owner);
            else
                reloadAll();
        }
    }
}

bool SidebarTreeAdapter::takeDueRows(Store& store, Fill& fill) {
    // The list as the last bringing in step left it, plus the rows taken since.
    if (fill.at > store.get_n_items()) return false;
    const std::size_t left = fill.due.size() - fill.next;
    const std::size_t count = fillingAtOnce_ ? left : std::min<std::size_t>(left, fill.chunk);
    std::vector<Glib::RefPtr<SidebarOutlineItem>> added;
    added.reserve(count);
    for (std::size_t i = 0; i < count; ++i) added.push_back(itemFor(fill.due[fill.next + i]));
    const guint at = fill.at;
    fill.next += count;
    fill.at += static_cast<guint>(count);
    const unsigned shown = store.get_n_items() + static_cast<unsigned>(count);
    fill.chunk = shown < fillGrowsAfter ? fillChunk : std::min(fill.chunk * 2, fillChunkLimit);
    const bool done = fill.next >= fill.due.size();
    // The list hears of its rows after the record is up to date (its views may ask again).
    if (done) filling_.erase(&store);
    store.splice(at, 0, added);
    return true;
}

void SidebarTreeAdapter::fillsCompleted() {
    // Folders inside the rows just taken in open as the tree has them (lists they open may take
    // their rows over the next turns: what waits, waits for those too).
    restoreExpansion();
    if (selectionAfterFill_) {
        auto ids = std::move(*selectionAfterFill_);
        selectionAfterFill_.reset();
        restoreSelection(ids);
    }
    if (std::exchange(pendingActionsAfterFill_, false)) processPendingActions();
}

void SidebarTreeAdapter::completeFills() {
    if (filling_.empty()) return;
    fillingAtOnce_ = true;
    while (!filling_.empty()) continueFills();
    fillTurn_.disconnect();
    if (fillFrame_ && outline) outline->remove_tick_callback(fillFrame_);
    fillFrame_ = 0;
    fillsCompleted();
    fillingAtOnce_ = false;
}

Glib::RefPtr<Gio::ListModel> SidebarTreeAdapter::childrenOf(const Glib::RefPtr<SidebarOutlineItem>& item) {
    const auto& node = item ? item->node() : nullptr;
    if (!node || !node->isFolder()) return {};
    auto& store = stores_[item.get()];
    if (!store) {
        auto made = Store::create();
        store = made;
        sync(*made, rows.children(node), item);
        return made;
    }
    return store;
}

Glib::RefPtr<SidebarOutlineItem> SidebarTreeAdapter::itemByID(const SidebarOutlineItemID& id) const {
    if (auto found = items_.find(id); found != items_.end()) return found->second;
    const auto* url = std::get_if<FileURL>(&id.value());
    auto controller = controller_.lock();
    if (!url || !controller) return {};
    // A folder inside a chain: its row is the chain's first folder.
    const auto& index = controller->tree().urlNodeIndex;
    auto at = index.find(*url);
    auto node = at != index.end() ? at->second : nullptr;
    while (node) {
        auto parent = index.find(node->url().deletingLastPathComponent().standardized());
        if (parent == index.end() || FileNode::singleChildDirectory(*parent->second) != node) break;
        node = parent->second;
        if (auto found = items_.find(idOf(*node)); found != items_.end()) return found->second;
    }
    return {};
}

FileNode::Ptr SidebarTreeAdapter::currentNode(const Glib::RefPtr<SidebarOutlineItem>& item) const {
    if (!item || !item->node()) return nullptr;
    // The folder may have been read again into a new node.
    if (auto controller = controller_.lock()) {
        const auto& index = controller->tree().urlNodeIndex;
        if (auto found = index.find(item->node()->url().standardized()); found != index.end()) return found->second;
    }
    return item->node();
}

void SidebarTreeAdapter::reloadAll() {
    sync(*top_, rows.fileTreeRoot ? rows.children() : std::vector<FileNode::Ptr>{}, nullptr);
}

void SidebarTreeAdapter::reloadChangedNodes(const std::unordered_set<FileURL>& changed) {
    const auto& root = rows.fileTreeRoot;
    for (const auto& url : changed) {
        if (root && url.standardized() == root->url().standardized()) {
            reloadAll();
            return;
        }
    }
    for (const auto& url : changed)
        if (auto item = itemByID(SidebarOutlineItemID::fileNode(url.standardized()))) reloadNode(item);
    std::optional<FileURL> rootURL;
    if (root) rootURL = root->url();
    // The ancestors' own rows (their chains may have folded or unfolded).
    for (const auto& folder : SidebarReloadScope::ancestorRows(changed, rootURL)) {
        auto item = itemByID(SidebarOutlineItemID::fileNode(folder));
        if (item && item->node()) refreshItem(*item);
    }
}

void SidebarTreeAdapter::reloadNode(const Glib::RefPtr<SidebarOutlineItem>& item) {
    auto node = currentNode(item);
    if (!node) return;
    if (node != item->node()) item->setNode(node);
    refreshItem(*item);
    if (auto found = stores_.find(item.get()); found != stores_.end()) {
        auto store = found->second;
        sync(*store, rows.children(node), item);
    }
}

std::optional<unsigned> SidebarTreeAdapter::rowForItemID(const SidebarOutlineItemID& id) const {
    if (!outline) return std::nullopt;
    if (auto item = itemByID(id)) return outline->rowOfItem(item.get());
    // Not indexed: look through the rows.
    for (unsigned row = 0, count = outline->rowCount(); row < count; ++row) {
        auto item = outline->itemAt(row);
        if (item && item->node() && item->id() == id) return row;
    }
    return std::nullopt;
}

std::optional<unsigned> SidebarTreeAdapter::rowForURL(const FileURL& url) const {
    if (!outline) return std::nullopt;
    auto item = itemByID(SidebarOutlineItemID::fileNode(url.standardized()));
    return item ? outline->rowOfItem(item.get()) : std::nullopt;
}

SidebarTreeAdapter::ItemIDs SidebarTreeAdapter::captureSelectedItemIDs() const {
    ItemIDs ids;
    if (!outline) return ids;
    for (unsigned row : outline->selectedRows()) {
        auto item = outline->itemAt(row);
        if (item && item->node()) ids.insert(item->id());
    }
    return ids;
}

SidebarTreeAdapter::URLs SidebarTreeAdapter::selectedURLs() const {
    URLs urls;
    if (!outline) return urls;
    for (unsigned row : outline->selectedRows()) {
        auto item = outline->itemAt(row);
        if (item && item->node()) urls.push_back(item->node()->url());
    }
    return urls;
}

void SidebarTreeAdapter::recordUserSelection() {
    auto ids = captureSelectedItemIDs();
    // The user's choice stands over a selection waiting for rows still due.
    selectionAfterFill_.reset();
    // Clearing the selection keeps what was chosen last.
    if (!ids.empty()) lastUserSelections = std::move(ids);
}

void SidebarTreeAdapter::selectRows(const std::vector<unsigned>& rowsToSelect) {
    if (!outline || !outline->selection()) return;
    isRestoringSelection = true;
    auto selection = outline->selection();
    auto bits = Gtk::Bitset::create();
    for (unsigned row : rowsToSelect) bits->add(row);
    auto all = Gtk::Bitset::create();
    all->add_range(0, outline->rowCount());
    selection->set_selection(bits, all);
    isRestoringSelection = false;
}

void SidebarTreeAdapter::restoreSelection(const ItemIDs& ids) {
    if (!outline || ids.empty()) return;
    // Rows still due are selected once they are there (with those a restore asked for before).
    if (isFilling()) {
        if (!selectionAfterFill_) selectionAfterFill_.emplace();
        selectionAfterFill_->insert(ids.begin(), ids.end());
    }
    const auto plan = SidebarRestorePlan::make(topLevelNodes(), ids);
    std::vector<unsigned> found;
    for (const auto& selected : plan.selection) {
        // The row the plan counted shows that item unless the lists are not in step with the
        // tree yet; then the item is looked up.
        auto item = outline->itemAt(selected.row);
        if (item && item->node() && item->id() == selected.id)
            found.push_back(selected.row);
        else if (auto row = rowForItemID(selected.id))
            found.push_back(*row);
    }
    if (found.empty()) return;
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    selectRows(found);
}

void SidebarTreeAdapter::loadChildren(const Glib::RefPtr<SidebarOutlineItem>& item, bool userAsked) {
    auto controller = controller_.lock();
    auto node = currentNode(item);
    auto end = chainEnd(node);
    if (!controller || !end || (end->children && !end->needsReload)) return;
    if (!userAsked) {
        // A load a restore started once is not started again (a failed one stays empty).
        auto& tried = loadsTried_[node.get()];
        if (!tried.expired()) return;
        tried = node;
    }
    std::weak_ptr<bool> alive = alive_;
    auto load = [this, alive, controller, node, item]() -> platform::Task<void> {
        auto loading = controller->loadChildren(node);
        const bool loaded = co_await std::move(loading);
        // A failed listing leaves the folder open and empty. The rows follow on a turn of their
        // own: taking a large folder's entries into the tree and making its first rows' widgets
        // are two short stalls rather than one long one.
        if (loaded && !alive.expired()) {
            platform::gtk::connectIdleOnce("SidebarTreeAdapter rename", [this, alive, item] {
                if (alive.expired()) return;
                reloadNode(item);
                restoreExpansion();
            });
        }
    };
    platform::detach(load);
}

const std::vector<FileNode::Ptr>& SidebarTreeAdapter::topLevelNodes() const {
    static const std::vector<FileNode::Ptr> none;
    const auto* nodes = rows.fileTreeRoot ? SidebarRestorePlan::rowsUnder(*rows.fileTreeRoot) : nullptr;
    return nodes ? *nodes : none;
}

void SidebarTreeAdapter::restoreExpansion() {
    if (!outline) return;
    const auto plan = SidebarRestorePlan::make(topLevelNodes());
    isRestoringExpansion = true;
    // The list view hears of every folder opened or closed here as one change.
    outline->holdRowChanges();
    restoreExpansion(*top_, nullptr, plan.folders);
    outline->releaseRowChanges();
    isRestoringExpansion = false;
}

void SidebarTreeAdapter::restoreExpansion(Store& store, const Glib::RefPtr<Gtk::TreeListRow>& parent,
                                          const std::vector<SidebarRestorePlan::Folder>& folders) {
    const auto& tree = outline->treeModel();
    if (!tree) return;
    const guint count = store.get_n_items();
    for (const auto& folder : folders) {
        // The plan's place, unless this list is not in step with the tree yet.
        guint position = static_cast<guint>(folder.position);
        auto item = position < count ? store.get_item(position) : nullptr;
        if (!item || (item->node() != folder.node && item->id() != idOf(*folder.node))) {
            const auto id = idOf(*folder.node);
            item = nullptr;
            for (guint i = 0; i < count && !item; ++i)
                if (auto candidate = store.get_item(i); candidate && candidate->id() == id) {
                    item = candidate;
                    position = i;
                }
            if (!item) continue;
        }
        auto treeRow = parent ? parent->get_child_row(position) : tree->get_child_row(position);
        if (!treeRow) continue;
        if (treeRow->get_expanded() != folder.open) treeRow->set_expanded(folder.open);
        if (!folder.open) continue;
        if (folder.load) loadChildren(item, false);
        if (auto found = stores_.find(item.get()); found != stores_.end()) {
            auto children = found->second;
            restoreExpansion(*children, treeRow, folder.folders);
        }
    }
}

void SidebarTreeAdapter::userChangedExpansion(const Glib::RefPtr<SidebarOutlineItem>& item, bool expanded) {
    auto controller = controller_.lock();
    auto node = currentNode(item);
    if (!controller || !node || !node->isFolder()) return;
    node->isExpanded = expanded;
    controller->setDirectoryExpanded();
    if (expanded) loadChildren(item, true);
}

void SidebarTreeAdapter::expandAncestors(const FileURL& url) {
    if (!outline) return;
    std::vector<FileURL> folders;
    FileURL folder = url.deletingLastPathComponent().standardized();
    while (true) {
        FileURL parent = folder.deletingLastPathComponent().standardized();
        if (parent.path() == folder.path()) break;
        folders.push_back(folder);
        folder = std::move(parent);
    }
    std::reverse(folders.begin(), folders.end());
    for (const auto& each : folders) {
        auto item = itemByID(SidebarOutlineItemID::fileNode(each));
        auto row = item ? outline->rowOfItem(item.get()) : std::nullopt;
        auto treeRow = row ? outline->rowAt(*row) : nullptr;
        if (!treeRow || treeRow->get_expanded()) continue;
        // As the user's own expansion: recorded, and loaded when the folder was never read.
        isRestoringExpansion = true;
        treeRow->set_expanded(true);
        isRestoringExpansion = false;
        userChangedExpansion(item, true);
    }
}

void SidebarTreeAdapter::processPendingActions() {
    if (!outline) return;
    if (auto controller = controller_.lock()) {
        const auto reveal = controller->pendingReveal();
        if (reveal && !reveal->navigationRootURL) {
            pendingAction.adoptReveal(reveal->url);
            controller->setPendingReveal(std::nullopt);
        }
    }
    // Tried once every row is there (the row may be among those still due).
    if (isFilling()) {
        if (pendingAction.action()) pendingActionsAfterFill_ = true;
        return;
    }
    SidebarPendingAction::Host host;
    host.expandAncestors = [this](const FileURL& url) { expandAncestors(url); };
    host.rowForURL = [this](const FileURL& url) { return rowForURL(url); };
    host.beginRename = [this](unsigned row) {
        if (beginRename) beginRename(row);
    };
    host.reveal = [this](unsigned row) {
        selectRows({row});
        outline->scrollToRow(row);
        auto item = outline->itemAt(row);
        if (item && item->node()) lastUserSelections = {item->id()};
    };
    pendingAction.process(host);
    // The folders opened for it may take their rows over the next turns: tried again after.
    if (isFilling() && pendingAction.action()) pendingActionsAfterFill_ = true;
}

void SidebarTreeAdapter::startRename(unsigned row) {
    auto item = outline ? outline->itemAt(row) : nullptr;
    const auto& node = item ? item->node() : nullptr;
    if (!node) return;
    // A folded chain shows several folders in one title: no single name to edit.
    if (node->isFolder() && FileNode::singleChildDirectory(*node)) return;
    if (renamingURL) {
        if (renamingCell_ && renamingCell_->isEditing())
            renamingCell_->endEditing(true);
        else
            endRename(std::nullopt);
    }
    renamingURL = node->url();
    selectRows({row});
    lastUserSelections = {item->id()};
    outline->scrollToRow(row);
    // The cell of a row on screen edits now; another starts once the scroll has drawn it.
    if (auto* bound = outline->boundRow(row)) cellBound(*item, bound->itemCell());
}

void SidebarTreeAdapter::cellBound(const SidebarOutlineItem& item, SidebarItemCell& cell) {
    if (!renamingURL || renamingCell_ || !item.node() || item.node()->url() != *renamingURL) return;
    renamingCell_ = &cell;
    const std::string name = renamingURL->lastPathComponent();
    const auto [first, last] = SidebarInlineRename::initialSelection(name);
    std::weak_ptr<bool> alive = alive_;
    cell.beginEditing(name, first, last, [this, alive](std::optional<std::string> text) {
        if (!alive.expired()) endRename(text);
    });
}

void SidebarTreeAdapter::endRename(const std::optional<std::string>& typed) {
    if (!renamingURL) return;
    const FileURL old = *renamingURL;
    auto* cell = renamingCell_;
    renamingURL.reset();
    renamingCell_ = nullptr;
    if (!outline) cell = nullptr;
    // Closes a field still open (a rename ended from outside it) without coming back here.
    if (cell && cell->isEditing()) cell->endEditing(false);
    auto outcome = typed ? SidebarInlineRename::commit(fileOperationService_.get(), old, *typed)
                         : SidebarInlineRename::cancel(fileOperationService_.get(), old);
    if (outcome.restoredName && cell) cell->setTitleText(*outcome.restoredName);
    // The renamed row is a new row: it is selected once the tree shows it.
    if (outcome.renamedTo) pendingAction.adoptReveal(*outcome.renamedTo);
    if (outline && outline->get_root()) outline->focusList();
    if (onRenameEnded) onRenameEnded();
}

SidebarTreeAdapter::URLs SidebarTreeAdapter::draggedURLs(unsigned row) const {
    auto item = outline ? outline->itemAt(row) : nullptr;
    if (!item || !item->node()) return {};
    const auto selected = outline->selectedRows();
    if (std::find(selected.begin(), selected.end(), row) != selected.end()) return selectedURLs();
    return {item->node()->url()};
}

std::optional<SidebarTreeAdapter::ResolvedDrop> SidebarTreeAdapter::validateDrop(const SidebarOutlineItem* item) const {
    std::optional<SidebarFileTreeRules::DropRow> row;
    if (item && item->node()) row = SidebarFileTreeRules::DropRow{item->node()->url(), item->node()->isFolder()};
    std::optional<FileURL> root;
    if (rows.fileTreeRoot) root = rows.fileTreeRoot->url();
    auto resolved = SidebarFileTreeRules::resolveDrop(row, root);
    if (!resolved) return std::nullopt;
    ResolvedDrop drop{resolved->directory, nullptr};
    if (resolved->highlightedFolder)
        drop.dropItem = itemByID(SidebarOutlineItemID::fileNode(resolved->highlightedFolder->standardized()));
    return drop;
}

void SidebarTreeAdapter::updateSpringLoading(const SidebarOutlineItem* item) {
    const auto& node = item ? item->node() : nullptr;
    if (!node || !outline) {
        springLoad.cancel();
        return;
    }
    auto row = outline->rowOfItem(item);
    auto treeRow = row ? outline->rowAt(*row) : nullptr;
    SidebarSpringLoad::Row hovered{node->url(), node->isFolder(), treeRow && treeRow->get_expanded()};
    std::weak_ptr<bool> alive = alive_;
    springLoad.update(hovered, [this, alive](const FileURL& url) {
        if (alive.expired() || !outline) return;
        // Still a closed folder of the tree after the wait.
        auto item = itemByID(SidebarOutlineItemID::fileNode(url.standardized()));
        auto node = currentNode(item);
        auto row = item ? outline->rowOfItem(item.get()) : std::nullopt;
        auto treeRow = row ? outline->rowAt(*row) : nullptr;
        if (node && node->isFolder() && treeRow && !treeRow->get_expanded()) treeRow->set_expanded(true);
    });
}

void SidebarTreeAdapter::cancelSpringLoading() {
    springLoad.cancel();
}

bool SidebarTreeAdapter::acceptDrop(const SidebarFileTreeRules::DragContent& content, const SidebarOutlineItem* item,
                                    filetree::DragOperationMask mask) {
    cancelSpringLoading();
    auto urls = SidebarFileTreeRules::droppedURLs(content);
    if (urls.empty()) return false;
    auto resolved = validateDrop(item);
    if (!resolved) return false;
    return startDrop(urls, resolved->directory, mask);
}

bool SidebarTreeAdapter::startDrop(const URLs& urls, const FileURL& directory, filetree::DragOperationMask mask) {
    auto operation = SidebarFileTreeRules::dropOperation(urls, directory, false, mask);
    if (!operation || !fileOperationService_) return false;
    auto service = fileOperationService_;
    const auto dropOperation = *operation == filetree::FileDropOperation::move ? filetree::DropOperation::move
                                                                               : filetree::DropOperation::copy;
    // Clashes, undo, errors and the tree's update belong to the drop itself.
    auto work = [service, urls, directory, dropOperation]() -> platform::Task<void> {
        auto dropping = service->performDrop(urls, directory, dropOperation);
        (void)co_await std::move(dropping);
    };
    platform::detach(work);
    return true;
}

void SidebarTreeAdapter::trashItems(const URLs& urls) {
    auto controller = controller_.lock();
    if (urls.empty() || !controller || !fileOperationService_) return;
    auto onTrashed = onFileTrashed;
    // The rows leave at once; the items move in the background.
    std::vector<filetree::SidebarFileTree::RemovedFileNode> records;
    for (const auto& url : urls) {
        if (auto record = controller->tree().removeNodeFromTree(url)) {
            controller->tree().commitTreeChange({record->parentURL});
            records.push_back(std::move(*record));
        }
    }
    auto service = fileOperationService_;
    auto work = [controller, service, urls, records = std::move(records), onTrashed]() -> platform::Task<void> {
        auto moving = service->moveItemsToTrash(urls);
        const auto trashed = co_await std::move(moving);
        std::unordered_set<FileURL> moved;
        for (const auto& url : trashed) moved.insert(url.standardized());
        // Rows whose items stayed come back where they were.
        for (const auto& record : records) {
            if (moved.count(record.node->url().standardized())) continue;
            if (auto parent = controller->tree().reinsertNode(record)) controller->tree().commitTreeChange({*parent});
        }
        if (trashed.size() < urls.size())
            sidebarTreeAdapterLog().info("{} of {} items reached the Trash", trashed.size(), urls.size());
        if (onTrashed)
            for (const auto& url : trashed) onTrashed(url);
    };
    platform::detach(work);
}

void SidebarTreeAdapter::trashSelection() {
    trashItems(selectedURLs());
}

} // namespace penvarro::sidebar
