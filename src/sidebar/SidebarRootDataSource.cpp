/*
 * Turns the location store's pins and the sidebar controller's file tree into rows, and turns
 * clicks, expansions and drops on those rows into calls on the store, the controller, the file
 * operation service or the owner's callbacks. Updates arrive either as a pin list handed to
 * updatePinnedLocations or as counters that syncWithController compares with the last ones seen.
 * Both lead to the outline, which is held weakly, so without one just the state kept here changes.
 * A drop goes from a target to a decision and then to acceptDrop, which decides again from the
 * target instead of taking the caller's decision.
 */
#include "sidebar/SidebarRootDataSource.h"

#include <sys/stat.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "filetree/FileOperationService.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "filetree/SidebarOutlineController.h"
#include "filetree/SidebarSectionItem.h"
#include "git/GitStatusManager.h"
#include "model/SidebarPersistence.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "sidebar/SidebarFileTreeRules.h"

namespace penvarro::sidebar {

using model::FileNode;
using model::PinnedLocation;
using model::SidebarOutlineItemID;
using platform::FileURL;

namespace {

const platform::Logger& sidebarRootDataSourceLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

// The last folder of a node's chain of sole subfolders (the node itself when there is none).
FileNode::Ptr chainTail(FileNode::Ptr node) {
    // A null node skips the loop and comes back null, so callers test the result and not the
    // argument.
    while (node) {
        auto next = FileNode::singleChildDirectory(*node);
        if (!next) break;
        node = std::move(next);
    }
    return node;
}

// What a pin row and the tree outline compare of a pin: everything its row shows or acts on.
bool sameRows(const std::vector<PinnedLocation>& a, const std::vector<PinnedLocation>& b) {
    // Unequal sizes end the comparison here, which keeps b[i] in range in the loop.
    if (a.size() != b.size()) return false;
    // Pins are compared place by place, so the same pins in another order count as a difference:
    // [A, B] against [B, A] fails at index 0 on the id.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].lastKnownPath != b[i].lastKnownPath ||
            a[i].sortOrder != b[i].sortOrder)
            return false;
    return true;
}

} // namespace

// The constructor is private and out of reach for std::make_shared, so the object is made with new
// and handed straight to its shared pointer.
std::shared_ptr<SidebarRootDataSource> SidebarRootDataSource::create(
    std::shared_ptr<filetree::LocationStore> store, std::shared_ptr<filetree::SidebarController> sidebarController,
    std::shared_ptr<filetree::FileOperationService> fileOperationService, platform::Defaults& defaults) {
    return std::shared_ptr<SidebarRootDataSource>(new SidebarRootDataSource(
        std::move(store), std::move(sidebarController), std::move(fileOperationService), defaults));
}

// The defaults are kept by reference, so the object passed in must outlive this one. Both section
// items are made once here and never replaced, because children, dropTargetOnto and the outline
// tell sections apart by pointer.
SidebarRootDataSource::SidebarRootDataSource(std::shared_ptr<filetree::LocationStore> store,
                                             std::shared_ptr<filetree::SidebarController> sidebarController,
                                             std::shared_ptr<filetree::FileOperationService> fileOperationService,
                                             platform::Defaults& defaults)
    : store_(std::move(store)), sidebarController_(std::move(sidebarController)),
      fileOperationService_(std::move(fileOperationService)), defaults_(defaults) {
    // Each section starts open or closed as the defaults remember it; itemExpansionChanged writes
    // that state back when the user changes it.
    auto browse = SidebarOutlineItemID::browseSection();
    auto pinned = SidebarOutlineItemID::pinnedLocationsSection();
    browseSection_ = std::make_shared<filetree::SidebarSectionItem>(
        browse, "Current Location", model::SidebarPersistence::isSectionExpanded(browse, defaults_));
    pinnedLocationsSection_ = std::make_shared<filetree::SidebarSectionItem>(
        pinned, "Pinned Locations", model::SidebarPersistence::isSectionExpanded(pinned, defaults_));
}

SidebarRootDataSource::~SidebarRootDataSource() = default;

// --- Rows ---

bool SidebarRootDataSource::showsBrowseSection() const {
    // The controller is tested first, so a data source without one shows no browse section.
    // Callers that get true may use the controller and its tree root without testing them again.
    return sidebarController_ && !sidebarController_->selectedPin() && sidebarController_->fileTreeRoot();
}

// Empty whenever the browse section is hidden, so a drop decided while a pin is selected is
// decided without a current location.
std::optional<FileURL> SidebarRootDataSource::currentLocation() const {
    if (!showsBrowseSection()) return std::nullopt;
    return sidebarController_->fileTreeRoot()->url().standardized();
}

// The pinned section is listed even when there are no pins, so its header stays in the list.
std::vector<SidebarRootItem> SidebarRootDataSource::sectionItems() const {
    std::vector<Item> items{Item{pinnedLocationsSection_}};
    if (showsBrowseSection()) items.push_back(Item{browseSection_});
    return items;
}

// Null nodes are left out, so an item's index can be lower than its node's: {a, null, b} gives two
// items, with b at index 1.
std::vector<SidebarRootItem> SidebarRootDataSource::nodeItems(const std::vector<FileNode::Ptr>& nodes) const {
    std::vector<Item> items;
    items.reserve(nodes.size());
    for (const auto& node : nodes)
        if (node) items.push_back(Item{node});
    return items;
}

// Files and the browse section both go through chainTail, so a folded chain yields the contents of
// its last folder. With src holding just main, and main holding a and b, the children of src are a
// and b. A folder that was never read gives an empty list, the same as an empty folder.
std::vector<SidebarRootItem> SidebarRootDataSource::children(const Item& item) const {
    if (const auto* section = item.section()) {
        if (*section == pinnedLocationsSection_) {
            std::vector<Item> pins;
            pins.reserve(pinnedLocations_.size());
            for (const auto& pin : pinnedLocations_) pins.push_back(Item{pin});
            return pins;
        }
        if (*section == browseSection_ && sidebarController_) {
            // The root is folded like any other folder: when it holds nothing but one folder, the
            // rows listed under the header are that folder's.
            auto tail = chainTail(sidebarController_->fileTreeRoot());
            if (!tail || !tail->children) return {};
            return nodeItems(*tail->children);
        }
        return {};
    }
    if (const auto* node = item.node()) {
        auto tail = chainTail(*node);
        if (!tail || !tail->children) return {};
        return nodeItems(*tail->children);
    }
    return {};
}

// A folder counts as expandable even before its children are read. The outline then gives it an
// empty list, not a missing one, and the list can fill later.
bool SidebarRootDataSource::isExpandable(const Item& item) {
    if (item.section()) return true;
    if (const auto* node = item.node()) return *node && (*node)->isFolder();
    return false;
}

// The browse section is answered even while it is hidden, so a result here does not prove that the
// row is in the list. Pins and files that are gone give nullopt.
std::optional<SidebarRootItem> SidebarRootDataSource::itemWithID(const SidebarOutlineItemID& id) const {
    if (id.isPinnedLocationsSection()) return Item{pinnedLocationsSection_};
    if (id.isBrowseSection()) return Item{browseSection_};
    if (const auto* uuid = std::get_if<model::UUID>(&id.value())) {
        for (const auto& pin : pinnedLocations_)
            if (pin.id == *uuid) return Item{pin};
        return std::nullopt;
    }
    const auto* url = std::get_if<FileURL>(&id.value());
    if (!url || !sidebarController_) return std::nullopt;
    // The index is asked with the standardized URL, the same form that fileConfiguration puts into
    // a row's identifier.
    const auto& index = sidebarController_->tree().urlNodeIndex;
    auto found = index.find(url->standardized());
    if (found == index.end() || !found->second) return std::nullopt;
    return Item{found->second};
}

// Standardized so that it can be compared directly with the standardized URLs of file rows and
// menu entries.
FileURL SidebarRootDataSource::pinFolder(const PinnedLocation& pin) {
    return FileURL(pin.lastKnownPath, true).standardized();
}

SidebarItemCellConfiguration SidebarRootDataSource::pinConfiguration(const PinnedLocation& pin) const {
    SidebarItemCellConfiguration configuration;
    auto folder = pinFolder(pin);
    configuration.id = SidebarOutlineItemID::pinnedLocation(pin.id);
    configuration.title = pin.name;
    configuration.icon = SidebarItemCellConfiguration::Icon{folder.path(), true};
    configuration.url = folder;
    if (store_) configuration.fileTags = store_->fileTagsForPinnedLocation(folder);
    // openExternalFile stops at items without a node, so this value never sends a pin to another
    // program.
    configuration.openability = model::FileOpenability::textEditor;
    return configuration;
}

// The identifier and the title describe a chain differently: the identifier is that of its first
// folder, while the title names the folded chain. The identifier is standardized but `url` stays
// as the node gives it, so code that compares `url` has to standardize it first.
SidebarItemCellConfiguration SidebarRootDataSource::fileConfiguration(const FileNode& node) const {
    SidebarItemCellConfiguration configuration;
    configuration.id = SidebarOutlineItemID::fileNode(node.url().standardized());
    configuration.title = FileNode::compactChainName(node);
    configuration.icon = SidebarItemCellConfiguration::Icon{node.url().path(), node.isFolder()};
    configuration.url = node.url();
    configuration.fileTags = node.fileTags;
    configuration.openability = node.openability();
    return configuration;
}

// Pins and files have different sources: a pin asks the manager set by the owner, a file asks the
// controller's own service. A manager that has gone away gives no status. The outline registers
// one listener for each source to match.
std::optional<model::GitFileStatus> SidebarRootDataSource::gitStatus(const Item& item) const {
    if (const auto* pin = item.pin()) {
        auto manager = gitStatusManager.lock();
        return manager ? manager->status(pinFolder(*pin)) : std::nullopt;
    }
    const auto* node = item.node();
    if (!node || !*node || !sidebarController_) return std::nullopt;
    const auto& service = sidebarController_->gitStatusService();
    // Asked with isDirectory, not with the isFolder that decides whether a row opens. The
    // outline's applyGitStatus asks the same way for file rows, so both look up the same kind of
    // entry.
    return service ? service->status((*node)->url(), (*node)->isDirectory()) : std::nullopt;
}

// A section gets its identifier and title alone; a null node ends up with a default configuration.
SidebarItemCellConfiguration SidebarRootDataSource::configuration(const Item& item) const {
    if (const auto* pin = item.pin()) return pinConfiguration(*pin);
    if (const auto* node = item.node(); node && *node) return fileConfiguration(**node);
    SidebarItemCellConfiguration configuration;
    if (const auto* section = item.section()) {
        configuration.id = (*section)->id();
        configuration.title = (*section)->title();
    }
    return configuration;
}

// --- Clicks and keys ---

SidebarRootDataSource::RowAction SidebarRootDataSource::rowAction(const Item& item, const Click& click) {
    // The expander has already opened or closed the row; the modifier keys only select.
    if (click.onDisclosure || click.control || click.shift) return RowAction::none;
    // From here on it is a plain click beside the expander. Sections match neither test and end at
    // none, as they are opened through their expander or the outline's toggleExpansion.
    if (item.pin()) return RowAction::selectPin;
    if (const auto* node = item.node(); node && *node)
        return (*node)->isFolder() ? RowAction::toggleFolder : RowAction::openFile;
    return RowAction::none;
}

// The item is dereferenced without tests below because rowAction answers selectPin just for a pin,
// and openFile or toggleFolder just for a node that is not null.
void SidebarRootDataSource::performRowAction(const Item& item, const Click& click) {
    switch (rowAction(item, click)) {
    case RowAction::none: return;
    case RowAction::selectPin:
        if (onSelectPin) onSelectPin(*item.pin());
        return;
    case RowAction::openFile:
        if (onOpenFile) onOpenFile((*item.node())->url());
        return;
    // The node's own flag is not touched here. The outline moves the row, and itemExpansionChanged
    // records the new state once the outline reports it.
    case RowAction::toggleFolder:
        if (auto outline = outline_.lock()) {
            const auto& node = *item.node();
            outline->setExpanded(node, !outline->isExpanded(node));
        }
        return;
    }
}

// Does nothing for files the program opens itself: the first click of the double click has already
// run performRowAction for them.
void SidebarRootDataSource::openExternalFile(const Item& item) {
    const auto* node = item.node();
    if (!node || !*node || (*node)->openability() != model::FileOpenability::external) return;
    if (openWithDefaultApp) openWithDefaultApp((*node)->url());
}

void SidebarRootDataSource::activate(const Item& item) {
    performRowAction(item, Click{});
}

void SidebarRootDataSource::itemExpansionChanged(const Item& item, bool expanded) {
    if (const auto* section = item.section()) {
        (*section)->isExpanded = expanded;
        // Kept under the section's key as well as in the item, so the state is there again the
        // next time a data source is made with these defaults.
        defaults_.set(model::SidebarPersistence::sectionExpandedKey((*section)->id()), expanded);
        return;
    }
    const auto* found = item.node();
    if (!found || !*found || !(*found)->isFolder() || !sidebarController_) return;
    auto node = *found;
    // The outline's restoreExpansion reads this flag after a reload, which is how a folder the
    // user opened comes back open.
    node->isExpanded = expanded;
    sidebarController_->setDirectoryExpanded();
    // Closing reads nothing and leaves the children the node already holds in place.
    if (!expanded) return;
    // The tree's counters move when the children arrive, and the rows follow them.
    platform::detach(
        [controller = sidebarController_, node]() -> platform::Task<void> { co_await controller->loadChildren(node); });
}

void SidebarRootDataSource::requestAddPin() {
    if (store_) store_->promptToPinFolder();
}

// --- Updates ---

bool SidebarRootDataSource::updatePinnedLocations(const std::vector<PinnedLocation>& pins) {
    // A pin keeps its id when its folder is renamed or moved: every field counts, so that rows
    // never show or act on a folder that is no longer there.
    const bool same = sameRows(pins, pinnedLocations_);
    // Stored even when the lists compare equal, since sameRows looks at four fields only.
    pinnedLocations_ = pins;
    // The first call reloads even when nothing differs. With no pins at all, both lists are empty
    // and `same` is true, yet the outline is filled, and the result is still false because the
    // list did not change.
    if (same && hasInitiallyLoaded_) return false;
    hasInitiallyLoaded_ = true;
    reloadAll();
    return !same;
}

// Counted even without an outline. The outline's observer compares the count before and after an
// update to learn whether a reload has already happened.
void SidebarRootDataSource::reloadAll() {
    ++reloadCount_;
    if (auto outline = outline_.lock()) outline->reloadRows();
}

void SidebarRootDataSource::syncWithController() {
    if (!sidebarController_) return;
    // The counters start at 0 here, so a tree whose version is still 0 counts as already seen.
    const auto tree = sidebarController_->tree().treeVersion();
    const auto content = sidebarController_->tree().outlineContentRevision();
    const bool treeChanged = tree != lastSeenTreeRevision_;
    const bool contentChanged = content != lastSeenContentRevision_;
    // Both values are stored before anything is reloaded, so the same change is not acted on
    // twice.
    lastSeenTreeRevision_ = tree;
    lastSeenContentRevision_ = content;
    // One reload covers both kinds of change: tree 4 to 5 together with content 9 to 10 reloads
    // once, while content 9 to 10 alone refreshes the rows in place.
    if (treeChanged)
        reloadAll();
    else if (contentChanged)
        refreshVisibleRows();
}

void SidebarRootDataSource::refreshVisibleRows() {
    if (auto outline = outline_.lock()) outline->refreshVisibleRows();
}

// False also when no outline is set or when the file lies under a closed folder, because the
// outline looks among the rows it shows. The outline's revealPendingFile keeps the request in that
// case and tries again later.
bool SidebarRootDataSource::revealFile(const FileURL& url) {
    auto outline = outline_.lock();
    if (!outline) return false;
    return outline->selectRow(SidebarOutlineItemID::fileNode(url.standardized()));
}

// --- Dragging and dropping ---

std::optional<std::string> SidebarRootDataSource::pinRowPayload(const PinnedLocation& pin) const {
    // The text is the zero-based position, found by identifier: the third pin gives "2". It is
    // valid as long as the order of the pins stays the same.
    for (std::size_t i = 0; i < pinnedLocations_.size(); ++i)
        if (pinnedLocations_[i].id == pin.id) return std::to_string(i);
    return std::nullopt;
}

// A folder gives the last URL of its chain, or its own when the chain is empty; a file such as
// /a/b/c.txt gives /a/b.
FileURL SidebarRootDataSource::dropFolder(const FileNode& node) {
    if (node.isFolder()) {
        const auto chain = FileNode::compactChainURLs(node);
        return (chain.empty() ? node.url() : chain.back()).standardized();
    }
    return node.url().deletingLastPathComponent().standardized();
}

RootDropTarget SidebarRootDataSource::dropTargetOnto(const Item& item) const {
    RootDropTarget target;
    if (const auto* section = item.section()) {
        // Any section that is not the browse section is taken for the pinned one.
        target.kind = *section == browseSection_ ? RootDropTarget::Kind::browseSection
                                                 : RootDropTarget::Kind::pinnedLocationsSection;
    } else if (const auto* pin = item.pin()) {
        target.kind = RootDropTarget::Kind::pinRow;
        target.folder = pinFolder(*pin);
    } else if (const auto* node = item.node(); node && *node) {
        // The folder outline's rule: a folder takes the drop itself (the last folder of a folded
        // chain, whose files the row shows), a file or a package passes it to its folder.
        const auto& file = **node;
        // A file is passed with its own URL, and resolveDrop works out the directory from it and
        // the current location. When it finds none, the target keeps the file row kind with no
        // folder.
        const SidebarFileTreeRules::DropRow row{file.isFolder() ? dropFolder(file) : file.url().standardized(),
                                                file.isFolder()};
        target.kind = RootDropTarget::Kind::fileRow;
        if (auto resolved = SidebarFileTreeRules::resolveDrop(row, currentLocation()))
            target.folder = resolved->directory;
    }
    return target;
}

RootDropTarget SidebarRootDataSource::dropTargetAt(const std::optional<Item>& item, bool lowerHalf,
                                                   bool draggingPin) const {
    // Below the last row the target is the default one.
    if (!item) return RootDropTarget{};
    if (draggingPin) {
        if (const auto* section = item->section(); section && *section == pinnedLocationsSection_)
            return RootDropTarget{RootDropTarget::Kind::pinnedLocationsSection, 0, std::nullopt};
        if (const auto* pin = item->pin()) {
            // The index is the gap the pin goes into, not the row it is over. With three pins, the
            // pin at index 1 gives 1 in its upper half and 2 in its lower half, and the last pin's
            // lower half gives 3, the end of the list.
            for (std::size_t i = 0; i < pinnedLocations_.size(); ++i)
                if (pinnedLocations_[i].id == pin->id)
                    return RootDropTarget{RootDropTarget::Kind::pinnedLocationsSection,
                                          static_cast<std::int64_t>(i + (lowerHalf ? 1 : 0)), std::nullopt};
        }
    }
    // A dragged pin over a file row or the browse header gets here too, and is given the same
    // target as dragged files. Whether anything may happen there is left to validateDrop.
    return dropTargetOnto(*item);
}

// The pin count and the current location are read at the moment of the call, so a target made
// earlier is judged against the list as it is now. Nothing is changed here, which lets the outline
// ask at every pointer move.
RootDropDecision SidebarRootDataSource::validateDrop(const RootDropTarget& target, const RootDragInfo& drag) const {
    return decideRootDrop(target, drag, pinnedLocations_.size(), currentLocation());
}

// True means the work was handed on, not that it has finished: a file drop is still running when
// this returns.
bool SidebarRootDataSource::acceptDrop(const RootDropTarget& target, const RootDragInfo& drag) {
    auto decision = validateDrop(target, drag);
    switch (decision.action) {
    case RootDropDecision::Action::none: return false;
    case RootDropDecision::Action::movePin:
        if (!store_) return false;
        store_->movePin(decision.pinFrom, decision.pinTo);
        return true;
    case RootDropDecision::Action::pinOrOpen: return pinDroppedItems(decision.urls);
    case RootDropDecision::Action::fileDrop: {
        if (!fileOperationService_ || !decision.destination) return false;
        auto operation = decision.operation == filetree::FileDropOperation::move ? filetree::DropOperation::move
                                                                                 : filetree::DropOperation::copy;
        // The task holds the service and its own copies of the URLs and the folder, so it depends
        // neither on this object nor on the decision once started.
        platform::detach(
            [service = fileOperationService_, urls = decision.urls, folder = *decision.destination,
             operation]() -> platform::Task<void> { co_await service->performDrop(urls, folder, operation); });
        return true;
    }
    }
    return false;
}

bool SidebarRootDataSource::pinDroppedItems(const std::vector<FileURL>& urls) {
    std::vector<FileURL> folders;
    std::vector<FileURL> files;
    for (const auto& url : urls) {
        // stat follows symbolic links: a link to a folder is pinned as a folder, and a broken link
        // or a path that has vanished is skipped.
        struct stat info {};
        if (::stat(url.path().c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
            folders.emplace_back(url.path(), true);
        else
            files.push_back(url);
    }
    if (!folders.empty() && store_) {
        auto made = store_->makePinnedLocations(folders);
        store_->addPinnedLocations(made);
        sidebarRootDataSourceLog().info("Pinned {} dropped folders", made.size());
    }
    // Files are opened after the folders are pinned, in the order they were dropped.
    if (onOpenFile)
        for (const auto& file : files) onOpenFile(file);
    return !folders.empty() || !files.empty();
}

} // namespace penvarro::sidebar
