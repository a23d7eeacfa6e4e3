// The background work that fills the sidebar's tree and keeps it in step with the disk: the
// loads a rooting starts, the refresh of the folders a watcher report touches, and the read of
// a folder the outline expands. Results are applied only while the tree is still where they
// were started for.

#include <cstddef>
#include <exception>

#include "filetree/SidebarController.h"
#include "model/FileOpenability.h"
#include "model/SidebarPersistence.h"
#include "platform/Log.h"

namespace penvarro::filetree {

using model::FileNode;
using model::SidebarPersistence;
using platform::FileURL;

namespace {

const platform::Logger& sidebarControllerLoadingLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

// Whether two trees of one folder list the same entries (the folder's own tags aside).
bool sameListing(const FileNode& fresh, const FileNode& cached) {
    // A missing child list on either side counts as a difference, even when both are missing.
    // Entries are compared by position, so the same files in another order differ as well.
    if (!fresh.children || !cached.children || fresh.children->size() != cached.children->size()) return false;
    if (fresh.isExpanded != cached.isExpanded) return false;
    for (std::size_t i = 0; i < fresh.children->size(); ++i) {
        const auto& a = (*fresh.children)[i];
        const auto& b = (*cached.children)[i];
        if (!a || !b || !FileNode::hasSameContent(*a, *b)) return false;
    }
    return true;
}

} // namespace

bool SidebarController::pinMatches(const std::optional<model::PinnedLocation>& pin) const {
    if (selectedPin_.has_value() != pin.has_value()) return false;
    return !pin || selectedPin_->id == pin->id;
}

// Builds the tree on nodes that nothing else holds yet, then publishes it in two steps, the cache
// first and the shown tree second, each behind its own check.
platform::Task<void> SidebarController::loadInitialTree(FileURL folder, std::uint64_t generation, std::string cacheKey,
                                                        std::optional<model::PinnedLocation> pin) {
    auto root = FileNode::make(FileURL(folder.path(), true), true, false, model::FileOpenability::textEditor);
    auto loaded = co_await dependencies_.loader->loadChildren(folder, sortPreference_.peek(), loadOptions());
    // After a failed read the root has no child list, which is why the restore step below tests
    // for one.
    if (loaded) root->children = std::move(loaded).value();
    root->isExpanded = true;
    if (root->children) SidebarPersistence::restoreExpandedState(*root->children, tree_.pendingExpandedURLs);
    if (treeLoadGeneration_ != generation) co_return;
    // Stored before the pin check: the listing belongs to the folder whichever pin is selected,
    // and a later rooting there can start from it.
    tree_.fileTreeCache.store(root, cacheKey);
    // setSelectedPin does not raise the generation, so a selection that changed during the read
    // has to be caught separately.
    if (!pinMatches(pin)) co_return;
    tree_.installTree(root);
    // Started after the tree is in place, because handleFileSystemChange has nothing to refresh
    // while there is no root.
    if (dependencies_.watcher) dependencies_.watcher->start(folder);
}

platform::Task<void> SidebarController::revalidateCachedTree(FileURL folder, NodePtr cachedRoot,
                                                             std::uint64_t generation, std::string cacheKey,
                                                             std::optional<model::PinnedLocation> pin) {
    auto refreshed = co_await dependencies_.loader->refreshTree(folder, cachedRoot, sortPreference_.peek(),
                                                                loadOptions());
    // A failed or empty refresh leaves the cached tree on show.
    if (!refreshed || !*refreshed) co_return;
    if (treeLoadGeneration_ != generation) co_return;
    // The disk still holds what the cached tree lists: it stays, and so do the rows made of it.
    if (sameListing(**refreshed, *cachedRoot)) {
        // sameListing does not compare the folder's own tags, so they are carried over to the node
        // that stays.
        cachedRoot->fileTags = (*refreshed)->fileTags;
        co_return;
    }
    tree_.fileTreeCache.store(*refreshed, cacheKey);
    if (!pinMatches(pin)) co_return;
    if (!tree_.peekFileTreeRoot() || tree_.peekFileTreeRoot()->url() != folder) co_return;
    tree_.installTree(*refreshed);
}

// Reads the folders in parallel and resumes once the last read has ended. For folders A, B and C
// with B not in the index, two jobs run, `remaining` starts at 2, slot 1 stays empty, and A and C
// are applied in that order.
platform::Task<void> SidebarController::refreshChangedFolders(std::vector<FileURL> folders, std::uint64_t generation) {
    // The token belongs to this task, so cancelRefresh() on refreshTask_ is seen when the results
    // are applied.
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
        if (auto found = tree_.urlNodeIndex.find(folders[i]); found != tree_.urlNodeIndex.end())
            jobs.emplace_back(i, found->second);
    }
    // With no job nobody would set `done`, and the wait below would not end.
    if (jobs.empty()) co_return;
    // Must be set before the loop: jobs start immediately, and one that finishes at once already
    // counts down.
    group->remaining = jobs.size();
    auto self = shared_from_this();
    // Taken once, so every folder of this refresh is read with the same order and filters,
    // whatever changes meanwhile.
    const model::SortPreference preference = sortPreference_.peek();
    const FileTreeLoadOptions options = loadOptions();
    for (auto& [index, node] : jobs) {
        platform::detach(
            [self, group, index, folder = folders[index], node, preference, options]() -> platform::Task<void> {
                // An error costs only this folder's record. Letting it escape would skip the
                // countdown and leave the refresh waiting.
                try {
                    auto work = self->dependencies_.loader->refreshTree(folder, node, preference, options);
                    auto fresh = co_await std::move(work);
                    if (fresh && *fresh) group->records[index] = RefreshRecord{folder, *fresh};
                } catch (const std::exception& error) {
                    sidebarControllerLoadingLog().error("Refresh of a folder failed: {}", error.what());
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
    if (token.isCancelled() || treeLoadGeneration_ != generation || !tree_.peekFileTreeRoot()) return;
    URLSet changed;
    for (const auto& [folder, fresh] : records) {
        // Looked up again because the tree may have changed during the reads, and because an
        // earlier record in this loop may have replaced nodes below it.
        auto found = tree_.urlNodeIndex.find(folder);
        if (found == tree_.urlNodeIndex.end() || !fresh) continue;
        const NodePtr& existing = found->second;
        if (!fresh->children && existing->children) {
            // The listing failed (folder gone or unreadable): what is shown stays until a
            // report of its parent re-reads it.
            sidebarControllerLoadingLog().error("Could not re-read {}; keeping its entries",
                                                platform::priv(folder.path()));
            continue;
        }
        // An unchanged folder keeps its nodes and is not reported as changed. The marking matters
        // to loadChildren, which reads a folder again when needsReload is set, even if it has
        // children.
        if (FileNode::hasSameContent(*existing, *fresh)) {
            SidebarFileTree::markCollapsedFoldersForReload(existing);
            sidebarControllerLoadingLog().notice("Tree unchanged for {}", platform::priv(folder.path()));
            continue;
        }
        // The existing node is updated in place, so its parent and the index still point at the
        // right object. The children are new nodes, which is why the subtree is indexed again.
        existing->fileTags = fresh->fileTags;
        existing->children = fresh->children;
        existing->isExpanded = fresh->isExpanded;
        existing->needsReload = false;
        tree_.indexSubtree(existing);
        changed.insert(folder);
        sidebarControllerLoadingLog().notice("Tree refreshed for {}", platform::priv(folder.path()));
    }
    // With nothing changed the counters stay put, and the views are not asked to update.
    if (changed.empty()) return;
    tree_.storeInCache();
    // Set before the counters are raised, so that whoever reacts to them finds the folders of this
    // change.
    tree_.lastChangedNodeURLs = std::move(changed);
    tree_.bumpContent();
    tree_.bumpTree();
}

platform::Task<bool> SidebarController::loadChildren(NodePtr node) {
    if (!node) co_return false;
    // If a holds only folder b and b only folder c, the row of a stands for the whole chain and
    // the children are loaded into c.
    NodePtr target = node;
    while (auto next = FileNode::singleChildDirectory(*target)) target = next;
    if (target->children && !target->needsReload) co_return false;
    // Cleared before the read, so a mark set while it is running survives and causes another read
    // later.
    target->needsReload = false;
    // Keeps the controller alive until the read returns.
    auto self = shared_from_this();
    auto loaded = co_await dependencies_.loader->loadChildren(target->url(), sortPreference_.peek(), loadOptions());
    if (!loaded) co_return false;
    target->children = std::move(loaded).value();
    // Runs before indexing and caching, so the stored tree already has the user's open folders
    // marked.
    SidebarPersistence::restoreExpandedState(*target->children, tree_.pendingExpandedURLs);
    for (const auto& child : *target->children) tree_.indexSubtree(child);
    tree_.storeInCache();
    tree_.lastChangedNodeURLs = URLSet{target->url()};
    tree_.bumpContent();
    tree_.bumpTree();
    co_return true;
}

} // namespace penvarro::filetree
