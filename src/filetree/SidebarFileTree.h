#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filetree/FileNodeSnapshot.h"
#include "model/FileNode.h"
#include "model/FileTreeCache.h"
#include "model/SortPreference.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"

namespace penvarro::filetree {

// The tree a window's sidebar shows: its root node, the index from URL to node, the counters the
// outlines redraw by, the cache of recently shown trees and the in-place changes after file
// operations. The sidebar controller owns it and decides what is shown; main thread only.
class SidebarFileTree {
public:
    using NodePtr = model::FileNode::Ptr;
    using URLSet = std::unordered_set<platform::FileURL>;

    // A node taken out of the tree, kept by the caller to put it back.
    struct RemovedFileNode {
        NodePtr node;
        platform::FileURL parentURL;
        std::size_t originalIndex = 0;
    };

    // What insertNode did; the URL is the parent folder's.
    struct InsertFileNodeMutation {
        enum class Kind { inserted, markedParentForReload };
        Kind kind;
        platform::FileURL parentURL;
        bool operator==(const InsertFileNodeMutation&) const = default;
    };

    // `order` is the sort order of the shown root, which places new entries among their siblings.
    explicit SidebarFileTree(const platform::Observable<model::SortPreference>& order);
    SidebarFileTree(const SidebarFileTree&) = delete;
    SidebarFileTree& operator=(const SidebarFileTree&) = delete;

    // --- State (observed values record reads; setters notify only on a real change) ---
    const NodePtr& fileTreeRoot() const;
    // The root without recording a read.
    const NodePtr& peekFileTreeRoot() const { return fileTreeRoot_; }
    // Another node for the same folder is stored silently.
    void setFileTreeRoot(NodePtr root);
    // Moves when anything the outline shows of the tree changes (the tree, tags); Git status goes
    // to the views as its own event (SidebarController::addGitStatusListener).
    std::uint64_t outlineContentRevision() const { return outlineContentRevision_.get(); }
    // Moves when the tree itself changes (another root, loaded or changed children).
    std::uint64_t treeVersion() const { return treeVersion_.get(); }
    void bumpContent() { outlineContentRevision_.set(outlineContentRevision_.peek() + 1); }
    void bumpTree() { treeVersion_.set(treeVersion_.peek() + 1); }

    // Folders whose children changed in the last incremental change; none: reload everything.
    std::optional<URLSet> lastChangedNodeURLs;
    model::FileTreeCache fileTreeCache;
    std::unordered_map<platform::FileURL, NodePtr> urlNodeIndex;
    // The folders of the current root to show open, as persisted for it.
    URLSet pendingExpandedURLs;

    // --- Node index ---
    void indexSubtree(const NodePtr& node);
    void removeFromIndex(const NodePtr& node);
    void rebuildNodeIndex();

    // --- Whole trees ---
    // Shows `root` as a freshly read tree: indexed anew, every row reloaded.
    void installTree(const NodePtr& root);
    // Keeps the shown tree in the cache under its root's key.
    void storeInCache();

    // --- Mutations ---
    void commitTreeChange(const URLSet& changed);
    std::optional<RemovedFileNode> handleFileRemoved(const platform::FileURL& url);
    bool restoreRemovedNode(const RemovedFileNode& record);
    // A file or folder appeared (or moved) where the tree lists its folder: its row is made at
    // once from what is known without the disk (applyLook brings in what the disk says).
    bool handleFileCreated(const platform::FileURL& url, bool isDirectory);
    bool handleFileMoved(const platform::FileURL& oldURL, const platform::FileURL& newURL);
    std::optional<RemovedFileNode> removeNodeFromTree(const platform::FileURL& url);
    std::optional<platform::FileURL> reinsertNode(const RemovedFileNode& record);
    std::optional<InsertFileNodeMutation> insertNode(const NodePtr& node);
    // A node for `url` from its name alone: a moved item keeps its `previous` node's tags, dates
    // and, when its new name decides nothing, how it opens.
    static NodePtr nodeByName(const platform::FileURL& url, bool isDirectory, const NodePtr& previous = nullptr);
    // What the disk says of one file or folder: its type, dates, how it opens (which may read its
    // first bytes) and its tags. Blocking: call it on a worker.
    static FileNodeSnapshot lookAtFile(const platform::FileURL& url, bool isDirectory);
    // Brings what the disk said of `placed` into the tree, when that node is still the one the
    // tree lists at its URL; true when a row changed.
    bool applyLook(const NodePtr& placed, FileNodeSnapshot looked);
    // Re-reads the tags of `urls` into their nodes (and the root's).
    void refreshFileTags(const std::vector<platform::FileURL>& urls);

    // --- Queries for the refresh after file-system reports ---
    // The folders a report touches: the deepest loaded folder of each changed path, top-most
    // only, shortest path first.
    static std::vector<platform::FileURL> directoriesToRefresh(const URLSet& urls, const NodePtr& root);
    static void markCollapsedFoldersForReload(const NodePtr& node);
    static NodePtr deepestLoadedDirectory(const std::string& path, const NodePtr& node,
                                          std::unordered_map<const model::FileNode*, std::string>& pathCache);

private:
    const platform::Observable<model::SortPreference>& order_;
    NodePtr fileTreeRoot_;
    platform::ObservationPoint fileTreeRootPoint_;
    platform::Observable<std::uint64_t> outlineContentRevision_{0};
    platform::Observable<std::uint64_t> treeVersion_{0};
};

} // namespace penvarro::filetree
