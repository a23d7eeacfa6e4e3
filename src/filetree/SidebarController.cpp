#include "filetree/SidebarController.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "model/FileOpenability.h"
#include "model/FileTagSet.h"
#include "model/SidebarPersistence.h"
#include "platform/Log.h"

namespace penvarro::filetree {

using model::FileNode;
using model::SidebarPersistence;
using platform::FileURL;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

FileURL parentOf(const FileURL& url) {
    return FileURL(url.deletingLastPathComponent().path(), true);
}

// Whether `path` is `folder` or lies inside it (paths standardized).
bool pathIsWithin(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return path.starts_with("/");
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A folder itself, not a link to one (the listing never enters links below the root).
bool isFolderOnDisk(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::shared_ptr<SidebarController> SidebarController::make(Dependencies dependencies) {
    std::shared_ptr<SidebarController> controller(new SidebarController(std::move(dependencies)));
    controller->install();
    return controller;
}

SidebarController::SidebarController(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    if (!dependencies_.defaults) dependencies_.defaults = &platform::Defaults::standard();
    if (!dependencies_.settings) dependencies_.settings = &model::SidebarSettings::shared();
}

SidebarController::~SidebarController() {
    if (sidebarSettingsObservation_) sidebarSettingsObservation_->setIsActive(false);
    if (gitStatusObservation_) gitStatusObservation_->setIsActive(false);
}

void SidebarController::install() {
    std::weak_ptr<SidebarController> weak = weak_from_this();
    if (dependencies_.watcher) {
        dependencies_.watcher->onDirectoryChanged = [weak](const URLSet& urls) {
            if (auto self = weak.lock()) self->handleFileSystemChange(urls);
        };
    }
    auto* settings = dependencies_.settings;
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
    selectedPin_ = std::move(pin);
    if (changed) selectedPinPoint_.didChange();
}

const SidebarController::NodePtr& SidebarController::fileTreeRoot() const {
    fileTreeRootPoint_.access();
    return fileTreeRoot_;
}

void SidebarController::setFileTreeRoot(NodePtr root) {
    // Another node for the same folder is stored silently.
    bool changed = static_cast<bool>(fileTreeRoot_) != static_cast<bool>(root) ||
                   (root && fileTreeRoot_->url() != root->url());
    fileTreeRoot_ = std::move(root);
    if (changed) fileTreeRootPoint_.didChange();
}

FileTreeLoadOptions SidebarController::loadOptions() const {
    return FileTreeLoadOptions::fromSettings(*dependencies_.settings);
}

// --- Rooting ---

void SidebarController::cancelRefresh() {
    if (refreshTask_) refreshTask_->cancel();
}

void SidebarController::setTreeRoot(const std::optional<FileURL>& folder,
                                    const std::optional<model::PinnedLocation>& pin) {
    cancelRefresh();
    const std::uint64_t generation = ++treeLoadGeneration_;

    if (!folder) {
        if (fileTreeRoot_) setFileTreeRoot(nullptr);
        urlNodeIndex.clear();
        lastChangedNodeURLs.reset();
        bumpContent();
        bumpTree();
        if (dependencies_.watcher) dependencies_.watcher->stop();
        if (dependencies_.wikilinkIndex) dependencies_.wikilinkIndex->setRoot(std::nullopt);
        stopGitStatus();
        return;
    }

    const FileURL root(folder->path(), true);
    if (dependencies_.wikilinkIndex) dependencies_.wikilinkIndex->setRoot(root);

    // Acquire before releasing: rooting again at the same folder keeps its service alive.
    std::shared_ptr<GitStatusSource::Service> service;
    if (dependencies_.gitStatus) service = dependencies_.gitStatus->acquire(root);
    stopGitStatus();
    if (service) {
        gitStatusService_ = service;
        std::weak_ptr<GitStatusSource::Service> weakService = service;
        std::weak_ptr<SidebarController> weak = weak_from_this();
        gitStatusObservation_ = platform::ObservationLoop::make(
            [weakService] {
                if (auto held = weakService.lock()) (void)held->statusRevision();
            },
            [weak] {
                if (auto self = weak.lock()) self->bumpContent();
            });
    }

    const std::string cacheKey = model::FileTreeCache::key(root);
    pendingExpandedURLs = SidebarPersistence::loadExpandedDirectories(root, defaults());
    sortPreference_.setIfChanged(SidebarPersistence::loadSortPreference(root, defaults()));

    auto self = shared_from_this();
    if (auto cached = fileTreeCache.lookup(cacheKey)) {
        setFileTreeRoot(cached);
        bumpTree();
        rebuildNodeIndex();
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

void SidebarController::clearTree() {
    cancelRefresh();
    ++treeLoadGeneration_;
    setSelectedPin(std::nullopt);
    if (fileTreeRoot_) setFileTreeRoot(nullptr);
    urlNodeIndex.clear();
    lastChangedNodeURLs.reset();
    setPendingReveal(std::nullopt);
    if (dependencies_.watcher) dependencies_.watcher->stop();
    stopGitStatus();
    bumpContent();
    bumpTree();
}

void SidebarController::tearDown() {
    cancelRefresh();
    ++treeLoadGeneration_;
    if (dependencies_.watcher) dependencies_.watcher->stop();
    if (dependencies_.wikilinkIndex) dependencies_.wikilinkIndex->clear();
    urlNodeIndex.clear();
    fileTreeCache.removeAll();
    stopGitStatus();
    if (sidebarSettingsObservation_) {
        sidebarSettingsObservation_->setIsActive(false);
        sidebarSettingsObservation_.reset();
    }
}

void SidebarController::stopGitStatus() {
    if (gitStatusObservation_) {
        gitStatusObservation_->setIsActive(false);
        gitStatusObservation_.reset();
    }
    if (gitStatusService_) {
        auto service = std::move(gitStatusService_);
        gitStatusService_.reset();
        if (dependencies_.gitStatus) dependencies_.gitStatus->release(service->locationDirectory());
    }
}

void SidebarController::setSortPreference(const model::SortPreference& preference) {
    if (preference == sortPreference_.peek()) return;
    sortPreference_.set(preference);
    if (!fileTreeRoot_) return;
    const FileURL rootURL = fileTreeRoot_->url();
    SidebarPersistence::saveSortPreference(preference, rootURL, defaults());
    fileTreeCache.remove(model::FileTreeCache::key(rootURL));
    setTreeRoot(rootURL, selectedPin_);
}

void SidebarController::setDirectoryExpanded() {
    if (!fileTreeRoot_) return;
    std::vector<std::string> paths;
    SidebarPersistence::collectExpandedPaths(*fileTreeRoot_, *fileTreeRoot_, paths);
    SidebarPersistence::saveExpandedDirectories(paths, fileTreeRoot_->url(), defaults());
    pendingExpandedURLs.clear();
    for (const auto& path : paths) pendingExpandedURLs.insert(FileURL(path, true));
}

void SidebarController::handleSidebarSettingsChange() {
    fileTreeCache.removeAll();
    if (fileTreeRoot_) setTreeRoot(fileTreeRoot_->url(), selectedPin_);
}

void SidebarController::handleFileSystemChange(const URLSet& urls) {
    if (dependencies_.wikilinkIndex) dependencies_.wikilinkIndex->rescan();
    if (gitStatusService_) gitStatusService_->refreshAfterFileSystemChange();
    if (onFileSystemChange) onFileSystemChange();
    if (!fileTreeRoot_) return;
    const std::uint64_t generation = treeLoadGeneration_;
    auto folders = directoriesToRefresh(urls, fileTreeRoot_);
    if (folders.empty()) return;
    if (urlNodeIndex.empty()) rebuildNodeIndex();
    cancelRefresh();
    auto self = shared_from_this();
    refreshTask_ = platform::detach([self, folders = std::move(folders), generation]() -> platform::Task<void> {
        co_await self->refreshChangedFolders(folders, generation);
    });
}

// --- Node index ---

void SidebarController::indexSubtree(const NodePtr& node) {
    if (!node) return;
    urlNodeIndex.insert_or_assign(node->url(), node);
    if (node->children) {
        for (const auto& child : *node->children) indexSubtree(child);
    }
}

void SidebarController::removeFromIndex(const NodePtr& node) {
    if (!node) return;
    urlNodeIndex.erase(node->url());
    if (node->children) {
        for (const auto& child : *node->children) removeFromIndex(child);
    }
}

void SidebarController::rebuildNodeIndex() {
    urlNodeIndex.clear();
    if (fileTreeRoot_) indexSubtree(fileTreeRoot_);
}

// --- Loads ---

bool SidebarController::pinMatches(const std::optional<model::PinnedLocation>& pin) const {
    if (selectedPin_.has_value() != pin.has_value()) return false;
    return !pin || selectedPin_->id == pin->id;
}

void SidebarController::installTree(const NodePtr& root) {
    setFileTreeRoot(root);
    rebuildNodeIndex();
    lastChangedNodeURLs.reset();
    bumpContent();
    bumpTree();
}

platform::Task<void> SidebarController::loadInitialTree(FileURL folder, std::uint64_t generation, std::string cacheKey,
                                                        std::optional<model::PinnedLocation> pin) {
    auto root = FileNode::make(FileURL(folder.path(), true), true, false, model::FileOpenability::textEditor);
    auto loaded = co_await dependencies_.loader->loadChildren(folder, sortPreference_.peek(), loadOptions());
    if (loaded) root->children = std::move(loaded).value();
    root->isExpanded = true;
    if (root->children) SidebarPersistence::restoreExpandedState(*root->children, pendingExpandedURLs);
    if (treeLoadGeneration_ != generation) co_return;
    fileTreeCache.store(root, cacheKey);
    if (!pinMatches(pin)) co_return;
    installTree(root);
    if (dependencies_.watcher) dependencies_.watcher->start(folder);
}

platform::Task<void> SidebarController::revalidateCachedTree(FileURL folder, NodePtr cachedRoot,
                                                             std::uint64_t generation, std::string cacheKey,
                                                             std::optional<model::PinnedLocation> pin) {
    auto refreshed = co_await dependencies_.loader->refreshTree(folder, cachedRoot, sortPreference_.peek(),
                                                                loadOptions());
    if (!refreshed || !*refreshed) co_return;
    if (treeLoadGeneration_ != generation) co_return;
    fileTreeCache.store(*refreshed, cacheKey);
    if (!pinMatches(pin)) co_return;
    if (!fileTreeRoot_ || fileTreeRoot_->url() != folder) co_return;
    installTree(*refreshed);
}

std::vector<FileURL> SidebarController::directoriesToRefresh(const URLSet& urls, const NodePtr& root) const {
    if (!root) return {};
    const std::string rootPath = root->url().path();
    std::unordered_map<const FileNode*, std::string> pathCache;
    // A report names many entries of few folders: the deepest loaded folder of each parent
    // folder is found once (from its own parent's), then the path itself is at most one of
    // that folder's loaded subfolders.
    std::unordered_map<std::string, NodePtr> deepestByFolder;
    std::unordered_map<const FileNode*, std::unordered_map<std::string_view, NodePtr>> loadedSubfolders;
    auto parentPath = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    };
    auto within = [&](const NodePtr& above, const std::string& path) -> NodePtr {
        auto [subfolders, built] = loadedSubfolders.try_emplace(above.get());
        if (built && above->children) {
            for (const auto& child : *above->children) {
                if (child && child->isFolder() && child->children)
                    subfolders->second.emplace(child->url().path(), child);
            }
        }
        auto found = subfolders->second.find(path);
        return found != subfolders->second.end() ? found->second : above;
    };
    std::function<NodePtr(const std::string&)> deepestFor = [&](const std::string& path) -> NodePtr {
        if (path == rootPath) return root->isFolder() && root->children ? root : nullptr;
        const std::string parent = parentPath(path);
        NodePtr above;
        if (auto memo = deepestByFolder.find(parent); memo != deepestByFolder.end()) {
            above = memo->second;
        } else {
            above = deepestFor(parent);
            deepestByFolder.emplace(parent, above);
        }
        if (!above || above->url().path() != parent)
            return above; // the parent folder is not loaded, so neither is anything in it
        return within(above, path);
    };

    std::unordered_map<const FileNode*, NodePtr> present;
    std::unordered_map<std::string, FileURL> recorded;
    for (const auto& url : urls) {
        const std::string& path = url.path();
        if (!pathIsWithin(path, rootPath)) continue;
        NodePtr chosen = deepestFor(path);
        if (!chosen) chosen = root;
        // A loaded folder that is gone (or became a file) cannot be listed: its nearest
        // loaded ancestor still on disk is read instead, which drops it from the tree.
        auto [checked, first] = present.try_emplace(chosen.get());
        if (first) {
            NodePtr folder = chosen;
            while (folder != root && !isFolderOnDisk(folder->url().path())) {
                NodePtr above = deepestLoadedDirectory(parentOf(folder->url()).path(), root, pathCache);
                folder = above ? above : root;
            }
            checked->second = folder;
        }
        const NodePtr& folder = checked->second;
        recorded.try_emplace(folder->url().path(), folder->url());
    }

    // Top-most folders only: one whose ancestor is recorded is read with it.
    std::vector<std::pair<std::string, FileURL>> kept;
    for (const auto& [path, url] : recorded) {
        bool covered = false;
        for (std::string_view above = path; !covered && above.size() > 1;) {
            const auto slash = above.rfind('/');
            if (slash == std::string_view::npos) break;
            above = slash == 0 ? std::string_view("/") : above.substr(0, slash);
            covered = recorded.contains(std::string(above));
        }
        if (!covered) kept.emplace_back(path, url);
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
        return a.first < b.first;
    });
    std::vector<FileURL> result;
    result.reserve(kept.size());
    for (auto& entry : kept) result.push_back(std::move(entry.second));
    return result;
}

platform::Task<void> SidebarController::refreshChangedFolders(std::vector<FileURL> folders, std::uint64_t generation) {
    auto token = co_await platform::currentToken();
    // One child task per folder, all reading at once; results kept in the list's order so
    // they are applied (and logged) deterministically.
    struct Group {
        std::vector<std::optional<RefreshRecord>> records;
        std::size_t remaining = 0;
        platform::AsyncEvent done;
    };
    auto group = std::make_shared<Group>();
    group->records.resize(folders.size());
    std::vector<std::pair<std::size_t, NodePtr>> jobs;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (auto found = urlNodeIndex.find(folders[i]); found != urlNodeIndex.end())
            jobs.emplace_back(i, found->second);
    }
    if (jobs.empty()) co_return;
    group->remaining = jobs.size();
    auto self = shared_from_this();
    const model::SortPreference preference = sortPreference_.peek();
    const FileTreeLoadOptions options = loadOptions();
    for (auto& [index, node] : jobs) {
        platform::detach(
            [self, group, index, folder = folders[index], node, preference, options]() -> platform::Task<void> {
                try {
                    auto work = self->dependencies_.loader->refreshTree(folder, node, preference, options);
                    auto fresh = co_await std::move(work);
                    if (fresh && *fresh) group->records[index] = RefreshRecord{folder, *fresh};
                } catch (const std::exception& error) {
                    logger().error("Refresh of a folder failed: {}", error.what());
                }
                if (--group->remaining == 0) group->done.set();
            },
            platform::StartMode::Immediately);
    }
    co_await group->done.wait();
    std::vector<RefreshRecord> records;
    for (auto& record : group->records) {
        if (record) records.push_back(std::move(*record));
    }
    applyRefreshResults(records, generation, token);
}

void SidebarController::applyRefreshResults(const std::vector<RefreshRecord>& records, std::uint64_t generation,
                                            const platform::CancellationToken& token) {
    if (token.isCancelled() || treeLoadGeneration_ != generation || !fileTreeRoot_) return;
    URLSet changed;
    for (const auto& [folder, fresh] : records) {
        auto found = urlNodeIndex.find(folder);
        if (found == urlNodeIndex.end() || !fresh) continue;
        const NodePtr& existing = found->second;
        if (!fresh->children && existing->children) {
            // The listing failed (folder gone or unreadable): what is shown stays until a
            // report of its parent re-reads it.
            logger().error("Could not re-read {}; keeping its entries", platform::priv(folder.path()));
            continue;
        }
        if (FileNode::hasSameContent(*existing, *fresh)) {
            markCollapsedFoldersForReload(existing);
            logger().notice("Tree unchanged for {}", platform::priv(folder.path()));
            continue;
        }
        existing->fileTags = fresh->fileTags;
        existing->children = fresh->children;
        existing->isExpanded = fresh->isExpanded;
        existing->needsReload = false;
        indexSubtree(existing);
        changed.insert(folder);
        logger().notice("Tree refreshed for {}", platform::priv(folder.path()));
    }
    if (changed.empty()) return;
    fileTreeCache.store(fileTreeRoot_, model::FileTreeCache::key(fileTreeRoot_->url()));
    lastChangedNodeURLs = std::move(changed);
    bumpContent();
    bumpTree();
}

// --- Mutations ---

void SidebarController::commitTreeChange(const URLSet& changed) {
    if (changed.empty()) return;
    if (fileTreeRoot_) fileTreeCache.store(fileTreeRoot_, model::FileTreeCache::key(fileTreeRoot_->url()));
    lastChangedNodeURLs = changed;
    bumpContent();
    bumpTree();
}

std::optional<SidebarController::RemovedFileNode> SidebarController::removeNodeFromTree(const FileURL& url) {
    const FileURL parentURL = parentOf(url);
    auto found = urlNodeIndex.find(parentURL);
    if (found == urlNodeIndex.end() || !found->second->children) return std::nullopt;
    auto& children = *found->second->children;
    auto position = std::find_if(children.begin(), children.end(),
                                 [&](const NodePtr& child) { return child && child->url() == url; });
    if (position == children.end()) return std::nullopt;
    RemovedFileNode record{*position, parentURL, static_cast<std::size_t>(position - children.begin())};
    children.erase(position);
    removeFromIndex(record.node);
    return record;
}

std::optional<SidebarController::RemovedFileNode> SidebarController::handleFileRemoved(const FileURL& url) {
    auto record = removeNodeFromTree(url);
    if (record) commitTreeChange({record->parentURL});
    return record;
}

std::optional<FileURL> SidebarController::reinsertNode(const RemovedFileNode& record) {
    if (!record.node) return std::nullopt;
    auto found = urlNodeIndex.find(record.parentURL);
    if (found == urlNodeIndex.end()) return std::nullopt;
    const NodePtr& parent = found->second;
    if (!parent->children) {
        // Unread folder: read it when next expanded rather than show the one restored entry.
        parent->isExpanded = true;
        parent->needsReload = true;
        return parent->url();
    }
    auto& children = *parent->children;
    if (std::any_of(children.begin(), children.end(),
                    [&](const NodePtr& child) { return child && child->url() == record.node->url(); }))
        return std::nullopt;
    std::size_t index = std::min(record.originalIndex, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), record.node);
    indexSubtree(record.node);
    return parent->url();
}

bool SidebarController::restoreRemovedNode(const RemovedFileNode& record) {
    auto parent = reinsertNode(record);
    if (!parent) return false;
    commitTreeChange({*parent});
    return true;
}

SidebarController::NodePtr SidebarController::makeFileNode(const FileURL& url, bool isDirectory) {
    struct statx info {};
    bool haveValues = ::statx(AT_FDCWD, url.path().c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                              STATX_TYPE | STATX_MTIME | STATX_BTIME, &info) == 0;
    const mode_t type = haveValues ? (info.stx_mode & S_IFMT) : 0;
    bool directory = haveValues ? type == S_IFDIR : isDirectory;
    const FileURL nodeURL(url.path(), directory);
    model::FileOpenability openability = model::FileOpenability::external;
    if (!haveValues) {
        openability = model::FileOpenability::classify(nodeURL, directory, false);
    } else if (type == S_IFDIR || type == S_IFREG) {
        model::FileOpenability::ResourceValues values;
        values.isDirectory = directory;
        values.isPackage = false;
        openability = model::FileOpenability::classifyWithResourceValues(nodeURL, values).openability;
    } else {
        // Links and special files go by name, as the listing takes them.
        openability = model::FileOpenability::fromFileName(nodeURL).value_or(model::FileOpenability::external);
    }
    model::FileTagSet tags;
    if (haveValues && (type == S_IFDIR || type == S_IFREG)) tags = model::FileTagSet::read(nodeURL.path());
    auto node = FileNode::make(nodeURL, directory, false, openability, std::move(tags));
    if (haveValues) {
        auto toDate = [](const struct statx_timestamp& stamp) {
            return FileNode::Date(std::chrono::duration_cast<FileNode::Date::duration>(
                std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
        };
        if (info.stx_mask & STATX_MTIME) node->cachedModificationDate = toDate(info.stx_mtime);
        if (info.stx_mask & STATX_BTIME) node->cachedCreationDate = toDate(info.stx_btime);
    }
    return node;
}

std::optional<SidebarController::InsertFileNodeMutation> SidebarController::insertNode(const NodePtr& node) {
    if (!node) return std::nullopt;
    const FileURL parentURL = parentOf(node->url());
    auto found = urlNodeIndex.find(parentURL);
    if (found == urlNodeIndex.end()) return std::nullopt;
    const NodePtr& parent = found->second;
    if (!parent->children) {
        parent->isExpanded = true;
        parent->needsReload = true;
        return InsertFileNodeMutation{InsertFileNodeMutation::Kind::markedParentForReload, parent->url()};
    }
    auto& children = *parent->children;
    if (std::any_of(children.begin(), children.end(),
                    [&](const NodePtr& child) { return child && child->url() == node->url(); }))
        return std::nullopt;
    // The children are in this order already, so the place is found by halving.
    const auto now = std::chrono::system_clock::now();
    const auto& preference = sortPreference_.peek();
    const bool isFolder = node->isFolder();
    auto position = std::partition_point(children.begin(), children.end(), [&](const NodePtr& child) {
        return child && FileNode::sortsBefore(*child, node->url(), isFolder, now, now, preference);
    });
    children.insert(position, node);
    indexSubtree(node);
    return InsertFileNodeMutation{InsertFileNodeMutation::Kind::inserted, parent->url()};
}

bool SidebarController::handleFileCreated(const FileURL& url, bool isDirectory) {
    auto mutation = insertNode(makeFileNode(url, isDirectory));
    if (!mutation) return false;
    commitTreeChange({mutation->parentURL});
    return mutation->kind == InsertFileNodeMutation::Kind::inserted;
}

bool SidebarController::handleFileMoved(const FileURL& oldURL, const FileURL& newURL) {
    if (oldURL == newURL) return false;
    auto removed = removeNodeFromTree(oldURL);
    bool wasDirectory = removed && removed->node->isDirectory();
    auto mutation = insertNode(makeFileNode(newURL, wasDirectory));
    URLSet changed;
    if (removed) changed.insert(removed->parentURL);
    if (mutation) changed.insert(mutation->parentURL);
    commitTreeChange(changed);
    if (removed) return true;
    return mutation && mutation->kind == InsertFileNodeMutation::Kind::inserted;
}

void SidebarController::refreshFileTags(const std::vector<FileURL>& urls) {
    URLSet changed;
    for (const auto& url : urls) {
        auto tags = FileNode::refreshFileTags(url);
        if (auto found = urlNodeIndex.find(url); found != urlNodeIndex.end()) {
            found->second->fileTags = tags;
            changed.insert(url);
        }
        if (fileTreeRoot_ && fileTreeRoot_->url() == url) {
            fileTreeRoot_->fileTags = tags;
            changed.insert(url);
        }
    }
    if (!changed.empty())
        commitTreeChange(changed);
    else
        bumpContent();
}

platform::Task<bool> SidebarController::loadChildren(NodePtr node) {
    if (!node) co_return false;
    NodePtr target = node;
    while (auto next = FileNode::singleChildDirectory(*target)) target = next;
    if (target->children && !target->needsReload) co_return false;
    target->needsReload = false;
    auto self = shared_from_this();
    auto loaded = co_await dependencies_.loader->loadChildren(target->url(), sortPreference_.peek(), loadOptions());
    if (!loaded) co_return false;
    target->children = std::move(loaded).value();
    SidebarPersistence::restoreExpandedState(*target->children, pendingExpandedURLs);
    for (const auto& child : *target->children) indexSubtree(child);
    if (fileTreeRoot_) fileTreeCache.store(fileTreeRoot_, model::FileTreeCache::key(fileTreeRoot_->url()));
    lastChangedNodeURLs = URLSet{target->url()};
    bumpContent();
    bumpTree();
    co_return true;
}

void SidebarController::markCollapsedFoldersForReload(const NodePtr& node) {
    if (!node || !node->isFolder()) return;
    if (!node->isExpanded && node->children) node->needsReload = true;
    if (node->children) {
        for (const auto& child : *node->children) markCollapsedFoldersForReload(child);
    }
}

SidebarController::NodePtr SidebarController::deepestLoadedDirectory(
    const std::string& path, const NodePtr& node, std::unordered_map<const FileNode*, std::string>& pathCache) {
    if (!node || !node->isFolder()) return nullptr;
    auto pathOf = [&](const NodePtr& n) -> const std::string& {
        auto [entry, inserted] = pathCache.try_emplace(n.get());
        if (inserted) entry->second = n->url().path();
        return entry->second;
    };
    if (!pathIsWithin(path, pathOf(node))) return nullptr;
    if (!node->children) return nullptr;
    if (node->children->empty()) return node;
    NodePtr best = node;
    for (const auto& child : *node->children) {
        if (!child || !child->isFolder() || !pathIsWithin(path, pathOf(child))) continue;
        if (auto deeper = deepestLoadedDirectory(path, child, pathCache)) best = deeper;
    }
    return best;
}

} // namespace penvarro::filetree
