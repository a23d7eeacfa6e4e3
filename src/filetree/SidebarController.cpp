/*
 * Roots a file tree at a folder and keeps the directory watcher, the wikilink index and the Git
 * status pointed at that same folder. Rooting takes a new treeLoadGeneration_ and hands it to a
 * detached coroutine, which compares it again after its disk read and drops a result that has been
 * overtaken. A cached tree is shown at once and checked against the disk afterwards; otherwise the
 * tree appears when the load ends. Sort order and open folders are kept per root in the defaults
 * store, so they are read before the load that uses them. Watcher and settings callbacks hold the
 * controller weakly, while running coroutines hold it strongly.
 */
#include "filetree/SidebarController.h"

#include "model/SidebarPersistence.h"

namespace penvarro::filetree {

using model::SidebarPersistence;
using platform::FileURL;

std::shared_ptr<SidebarController> SidebarController::make(Dependencies dependencies) {
    // The constructor is private, so std::make_shared cannot reach it. install() has to wait until
    // the shared_ptr exists, because weak_from_this() inside the constructor would give an empty
    // pointer.
    std::shared_ptr<SidebarController> controller(new SidebarController(std::move(dependencies)));
    controller->install();
    return controller;
}

// gitStatus_ is built from the member, not the parameter, which has been moved from by then; this
// relies on dependencies_ being declared before gitStatus_. After the body both pointers are set,
// so the other methods dereference them without a check.
SidebarController::SidebarController(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), gitStatus_(dependencies_.gitStatus) {
    if (!dependencies_.defaults) dependencies_.defaults = &platform::Defaults::standard();
    if (!dependencies_.settings) dependencies_.settings = &model::SidebarSettings::shared();
}

SidebarController::~SidebarController() {
    // The loop is already gone when tearDown() ran first.
    if (sidebarSettingsObservation_) sidebarSettingsObservation_->setIsActive(false);
}

void SidebarController::install() {
    std::weak_ptr<SidebarController> weak = weak_from_this();
    if (dependencies_.watcher) {
        // The controller owns the watcher, so a strong capture here would be a cycle that keeps
        // both alive.
        dependencies_.watcher->onDirectoryChanged = [weak](const URLSet& urls) {
            if (auto self = weak.lock()) self->handleFileSystemChange(urls);
        };
    }
    auto* settings = dependencies_.settings;
    // The first closure reads the two flags only so that the reads are recorded; their values are
    // discarded. The raw settings pointer must stay valid for as long as the loop is active.
    sidebarSettingsObservation_ = platform::ObservationLoop::make(
        [settings] {
            (void)settings->showHiddenFiles();
            (void)settings->showUnopenableFiles();
        },
        [weak] {
            if (auto self = weak.lock()) self->handleSidebarSettingsChange();
        });
}

// --- Observed state ---

const std::optional<model::PinnedLocation>& SidebarController::selectedPin() const {
    selectedPinPoint_.access();
    return selectedPin_;
}

void SidebarController::setSelectedPin(std::optional<model::PinnedLocation> pin) {
    // Pins compare by id: another name or path for the same pin is stored silently.
    bool changed = selectedPin_.has_value() != pin.has_value() || (pin && selectedPin_->id != pin->id);
    // The comparison above has to come before this move, which leaves the parameter without a
    // usable value.
    selectedPin_ = std::move(pin);
    if (changed) selectedPinPoint_.didChange();
}

FileTreeLoadOptions SidebarController::loadOptions() const {
    return FileTreeLoadOptions::fromSettings(*dependencies_.settings);
}

// --- Rooting ---

void SidebarController::cancelRefresh() {
    if (refreshTask_) refreshTask_->cancel();
}

// Must be called on a controller held by a shared_ptr. Raising the generation first is what
// retires earlier loads: one started as number 4 finds 5 when it resumes and ends without touching
// the tree.
void SidebarController::setTreeRoot(const std::optional<FileURL>& folder,
                                    const std::optional<model::PinnedLocation>& pin) {
    cancelRefresh();
    const std::uint64_t generation = ++treeLoadGeneration_;

    if (!folder) {
        if (tree_.peekFileTreeRoot()) tree_.setFileTreeRoot(nullptr);
        tree_.urlNodeIndex.clear();
        tree_.lastChangedNodeURLs.reset();
        tree_.bumpContent();
        tree_.bumpTree();
        if (dependencies_.watcher) dependencies_.watcher->stop();
        if (dependencies_.wikilinkIndex) dependencies_.wikilinkIndex->setRoot(std::nullopt);
        gitStatus_.stop();
        return;
    }

    const FileURL root(folder->path(), true);
    if (dependencies_.wikilinkIndex) dependencies_.wikilinkIndex->setRoot(root);

    std::weak_ptr<SidebarController> weak = weak_from_this();
    std::optional<FileURL> followed;
    // Noted before follow() can replace the service, so that the check below can tell whether the
    // source changed. It stays empty when no service was followed before.
    if (const auto& service = gitStatus_.service()) followed = service->locationDirectory();
    gitStatus_.follow(root, [weak](const model::GitStatusChange& change) {
        if (auto self = weak.lock()) self->gitStatusListeners_.tell(change);
    });
    // Rows kept from before (a cached tree shown again) showed another folder's Git state.
    if (const auto& service = gitStatus_.service(); service && followed != service->locationDirectory()) {
        model::GitStatusChange change;
        change.fromAnotherSource = true;
        gitStatusListeners_.tell(change);
    }

    const std::string cacheKey = model::FileTreeCache::key(root);
    // Both are set before any load starts: the loads read the sort order when they call the loader
    // and the open folders when they restore expansion.
    tree_.pendingExpandedURLs = SidebarPersistence::loadExpandedDirectories(root, defaults());
    sortPreference_.setIfChanged(SidebarPersistence::loadSortPreference(root, defaults()));

    auto self = shared_from_this();
    // Only this branch starts the watcher here, as a tree is already shown. Without a cached tree,
    // loadInitialTree starts it after installing the new one.
    if (auto cached = tree_.fileTreeCache.lookup(cacheKey)) {
        tree_.setFileTreeRoot(cached);
        tree_.bumpTree();
        tree_.rebuildNodeIndex();
        if (dependencies_.watcher) dependencies_.watcher->start(root);
        platform::detach([self, root, cached, generation, cacheKey, pin]() -> platform::Task<void> {
            co_await self->revalidateCachedTree(root, cached, generation, cacheKey, pin);
        });
        return;
    }
    platform::detach([self, root, generation, cacheKey, pin]() -> platform::Task<void> {
        co_await self->loadInitialTree(root, generation, cacheKey, pin);
    });
}

// Goes further than setTreeRoot without a folder: the selected pin and the pending reveal are
// dropped too. The wikilink index keeps its root.
void SidebarController::clearTree() {
    cancelRefresh();
    ++treeLoadGeneration_;
    setSelectedPin(std::nullopt);
    if (tree_.peekFileTreeRoot()) tree_.setFileTreeRoot(nullptr);
    tree_.urlNodeIndex.clear();
    tree_.lastChangedNodeURLs.reset();
    setPendingReveal(std::nullopt);
    if (dependencies_.watcher) dependencies_.watcher->stop();
    gitStatus_.stop();
    tree_.bumpContent();
    tree_.bumpTree();
}

void SidebarController::tearDown() {
    cancelRefresh();
    // Loads still in flight hold the controller alive; the new number makes them discard what they
    // read.
    ++treeLoadGeneration_;
    if (dependencies_.watcher) dependencies_.watcher->stop();
    if (dependencies_.wikilinkIndex) dependencies_.wikilinkIndex->clear();
    tree_.urlNodeIndex.clear();
    tree_.fileTreeCache.removeAll();
    gitStatus_.stop();
    if (sidebarSettingsObservation_) {
        sidebarSettingsObservation_->setIsActive(false);
        sidebarSettingsObservation_.reset();
    }
}

void SidebarController::setSortPreference(const model::SortPreference& preference) {
    if (preference == sortPreference_.peek()) return;
    sortPreference_.set(preference);
    if (!tree_.peekFileTreeRoot()) return;
    const FileURL rootURL = tree_.peekFileTreeRoot()->url();
    // Saved before setTreeRoot, which loads the preference from the store again and would
    // otherwise bring back the old order. The cached listing is removed because it is sorted the
    // old way. With no root the new order is held in memory only.
    SidebarPersistence::saveSortPreference(preference, rootURL, defaults());
    tree_.fileTreeCache.remove(model::FileTreeCache::key(rootURL));
    setTreeRoot(rootURL, selectedPin_);
}

// The open folders are collected afresh from the whole tree, so one that was just closed drops
// out. pendingExpandedURLs is replaced as well, since later loads restore expansion from it.
void SidebarController::setDirectoryExpanded() {
    const NodePtr& root = tree_.peekFileTreeRoot();
    if (!root) return;
    std::vector<std::string> paths;
    SidebarPersistence::collectExpandedPaths(*root, *root, paths);
    SidebarPersistence::saveExpandedDirectories(paths, root->url(), defaults());
    tree_.pendingExpandedURLs.clear();
    for (const auto& path : paths) tree_.pendingExpandedURLs.insert(FileURL(path, true));
}

void SidebarController::handleSidebarSettingsChange() {
    // The two filters apply to the listing of any folder, so the cached trees of other roots are
    // out of date too.
    tree_.fileTreeCache.removeAll();
    if (tree_.peekFileTreeRoot()) setTreeRoot(tree_.peekFileTreeRoot()->url(), selectedPin_);
}

void SidebarController::handleFileSystemChange(const URLSet& urls) {
    if (dependencies_.wikilinkIndex) dependencies_.wikilinkIndex->rescan();
    if (const auto& service = gitStatus_.service()) service->refreshAfterFileSystemChange();
    if (onFileSystemChange) onFileSystemChange();
    // Root and generation are read after the callback, so a new rooting made inside it is the one
    // that counts.
    const NodePtr& root = tree_.peekFileTreeRoot();
    if (!root) return;
    const std::uint64_t generation = treeLoadGeneration_;
    auto folders = SidebarFileTree::directoriesToRefresh(urls, root);
    if (folders.empty()) return;
    // refreshChangedFolders finds its nodes through this index and would have no work with an
    // empty one.
    if (tree_.urlNodeIndex.empty()) tree_.rebuildNodeIndex();
    cancelRefresh();
    auto self = shared_from_this();
    refreshTask_ = platform::detach([self, folders = std::move(folders), generation]() -> platform::Task<void> {
        co_await self->refreshChangedFolders(folders, generation);
    });
}

// --- Changes made by this window ---

bool SidebarController::handleFileCreated(const FileURL& url, bool isDirectory) {
    // The tree must take the item first: lookAtListedItem finds the row through the node index and
    // does nothing for a URL that is not listed.
    const bool added = tree_.handleFileCreated(url, isDirectory);
    lookAtListedItem(url);
    return added;
}

bool SidebarController::handleFileMoved(const FileURL& oldURL, const FileURL& newURL) {
    const bool moved = tree_.handleFileMoved(oldURL, newURL);
    if (oldURL != newURL) lookAtListedItem(newURL);
    return moved;
}

void SidebarController::lookAtListedItem(const FileURL& url) {
    auto listed = tree_.urlNodeIndex.find(url);
    if (listed == tree_.urlNodeIndex.end()) return;
    // Holding the node keeps it alive during the look, even if the index entry is replaced
    // meanwhile.
    NodePtr placed = listed->second;
    auto look = dependencies_.fileLook;
    if (!look) look = &SidebarFileTree::lookAtFile;
    // A statx, the first bytes of a file whose name decides nothing and the tags' attribute: on a
    // slow or network mount each can take long, so none of them runs on the main thread.
    platform::detach([self = shared_from_this(), placed = std::move(placed), look]() -> platform::Task<void> {
        // The URL and the folder flag are copied out here so that the background closure does not
        // touch the tree node.
        auto reading = [look, url = placed->url(), isDirectory = placed->isDirectory()] {
            return look(url, isDirectory);
        };
        auto work = platform::runInBackground(std::move(reading));
        auto looked = co_await std::move(work);
        self->tree_.applyLook(placed, std::move(looked));
    });
}

void SidebarController::refreshFileTags(const std::vector<FileURL>& urls) {
    tree_.refreshFileTags(urls);
}

void SidebarController::revealInSidebar(const platform::FileURL& url, const std::vector<model::PinnedLocation>& pins) {
    const auto target = url.standardized();
    // For a pinned file only a request is posted, naming the pin's folder as its navigation root;
    // the tree is not rooted here.
    if (auto pin = pinnedLocationContaining(url, pins)) {
        setPendingReveal(RevealRequest{target, model::UUID::random(), platform::FileURL::fromPath(pin->lastKnownPath)});
        return;
    }
    setSelectedPin(std::nullopt);
    // With manualBrowse set, followCurrentFile no longer moves the tree away from this folder,
    // though it still marks files inside it.
    navigationSource = NavigationSource::manualBrowse;
    setTreeRoot(target.deletingLastPathComponent(), std::nullopt);
    setPendingReveal(RevealRequest{target, model::UUID::random(), std::nullopt});
}

} // namespace penvarro::filetree
