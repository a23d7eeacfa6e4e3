#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filetree/FileTreeLoading.h"
#include "filetree/GitStatusSource.h"
#include "filetree/WikilinkIndexing.h"
#include "model/FileItem.h"
#include "model/FileNode.h"
#include "model/FileTreeCache.h"
#include "model/PinnedLocation.h"
#include "model/SidebarSettings.h"
#include "model/SortPreference.h"
#include "model/UUID.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/FileSystemWatcher.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"
#include "platform/ObservationLoop.h"

namespace penvarro::filetree {

// Whether the tree follows the window's current file or stays where the user browsed to.
enum class NavigationSource { autoFollow, manualBrowse };

// The per-window model behind the sidebar's file tree: which folder it is rooted at, its sort
// order and open folders, the counters the outlines redraw by, the node index and the
// in-place changes after file operations. Create with make(); main thread only.
class SidebarController : public std::enable_shared_from_this<SidebarController> {
public:
    using NodePtr = model::FileNode::Ptr;
    using URLSet = std::unordered_set<platform::FileURL>;

    // A file to select and scroll to; a fresh id makes two requests for one file differ.
    struct RevealRequest {
        platform::FileURL url;
        model::UUID id;
        std::optional<platform::FileURL> navigationRootURL;
        bool operator==(const RevealRequest&) const = default;
    };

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

    struct Dependencies {
        std::shared_ptr<platform::DirectoryWatching> watcher;
        std::shared_ptr<FileTreeLoading> loader;
        std::shared_ptr<GitStatusSource> gitStatus;
        std::shared_ptr<WikilinkIndexing> wikilinkIndex;
        // Where sort orders and open folders are kept (the standard store unless given).
        platform::Defaults* defaults = nullptr;
        // The filters of the tree (the shared settings unless given).
        model::SidebarSettings* settings = nullptr;
        // Folders whose files never move the tree (the machine's temporary folders unless given).
        std::optional<std::vector<std::filesystem::path>> temporaryDirectories = std::nullopt;
    };

    // One re-read folder of a refresh: the folder and its newly read node.
    struct RefreshRecord {
        platform::FileURL folder;
        NodePtr node;
    };

    static std::shared_ptr<SidebarController> make(Dependencies dependencies);
    ~SidebarController();
    SidebarController(const SidebarController&) = delete;
    SidebarController& operator=(const SidebarController&) = delete;

    // --- State (observed values record reads; setters notify only on a real change) ---
    NavigationSource navigationSource = NavigationSource::autoFollow;

    const std::optional<model::PinnedLocation>& selectedPin() const;
    void setSelectedPin(std::optional<model::PinnedLocation> pin);
    const NodePtr& fileTreeRoot() const;
    void setFileTreeRoot(NodePtr root);
    const model::SortPreference& sortPreference() const { return sortPreference_.get(); }
    std::uint64_t outlineContentRevision() const { return outlineContentRevision_.get(); }
    std::uint64_t treeVersion() const { return treeVersion_.get(); }
    const std::optional<RevealRequest>& pendingReveal() const { return pendingReveal_.get(); }
    void setPendingReveal(std::optional<RevealRequest> request) { pendingReveal_.setIfChanged(std::move(request)); }

    const platform::ObservationPoint& selectedPinPoint() const { return selectedPinPoint_; }
    const platform::ObservationPoint& fileTreeRootPoint() const { return fileTreeRootPoint_; }
    const platform::ObservationPoint& sortPreferencePoint() const { return sortPreference_.point(); }
    const platform::ObservationPoint& outlineContentRevisionPoint() const { return outlineContentRevision_.point(); }
    const platform::ObservationPoint& treeVersionPoint() const { return treeVersion_.point(); }
    const platform::ObservationPoint& pendingRevealPoint() const { return pendingReveal_.point(); }

    // Folders whose children changed in the last incremental change; none: reload everything.
    std::optional<URLSet> lastChangedNodeURLs;
    model::FileTreeCache fileTreeCache;
    std::unordered_map<platform::FileURL, NodePtr> urlNodeIndex;
    URLSet pendingExpandedURLs;
    std::uint64_t treeLoadGeneration() const { return treeLoadGeneration_; }
    // The running changed-folder refresh, if one was started.
    const std::optional<platform::DetachedTask>& refreshTask() const { return refreshTask_; }
    const std::shared_ptr<GitStatusSource::Service>& gitStatusService() const { return gitStatusService_; }
    const std::shared_ptr<WikilinkIndexing>& wikilinkIndex() const { return dependencies_.wikilinkIndex; }
    const std::shared_ptr<platform::DirectoryWatching>& watcher() const { return dependencies_.watcher; }
    // Called on every report of the watcher (the window state installs it).
    std::function<void()> onFileSystemChange;

    // --- Rooting ---
    // Roots the tree at `folder` (or clears it with none). `pin` is the location the folder
    // belongs to; selectedPin is not changed here.
    void setTreeRoot(const std::optional<platform::FileURL>& folder, const std::optional<model::PinnedLocation>& pin);
    void clearTree();
    void tearDown();
    void stopGitStatus();
    void setSortPreference(const model::SortPreference& preference);
    // Records which folders are open (the outline has just set a folder's isExpanded).
    void setDirectoryExpanded();
    void handleSidebarSettingsChange();
    void handleFileSystemChange(const URLSet& urls);

    // --- Node index ---
    void indexSubtree(const NodePtr& node);
    void removeFromIndex(const NodePtr& node);
    void rebuildNodeIndex();

    // --- Loads started by rooting ---
    platform::Task<void> loadInitialTree(platform::FileURL folder, std::uint64_t generation, std::string cacheKey,
                                         std::optional<model::PinnedLocation> pin);
    platform::Task<void> revalidateCachedTree(platform::FileURL folder, NodePtr cachedRoot, std::uint64_t generation,
                                              std::string cacheKey, std::optional<model::PinnedLocation> pin);
    // The folders a report touches: the deepest loaded folder of each changed path, top-most
    // only, shortest path first.
    std::vector<platform::FileURL> directoriesToRefresh(const URLSet& urls, const NodePtr& root) const;
    // Re-reads the folders concurrently, then applies what came back.
    platform::Task<void> refreshChangedFolders(std::vector<platform::FileURL> folders, std::uint64_t generation);
    // Puts re-read folders into the tree, in the order given; nothing when the refresh was
    // cancelled or the tree moved on since `generation`.
    void applyRefreshResults(const std::vector<RefreshRecord>& records, std::uint64_t generation,
                             const platform::CancellationToken& token);

    // --- Following the current file and navigation ---
    // The window's current file changed: root the tree at the pin holding it (or its folder)
    // and ask for it to be revealed.
    void followCurrentFile(const std::optional<model::FileItem>& file, const std::vector<model::PinnedLocation>& pins);
    // Back to following the current file (the sidebar returned to its root view).
    void resumeAutoFollow(const std::optional<platform::FileURL>& currentFile,
                          const std::vector<model::PinnedLocation>& pins);
    void selectPin(const std::optional<model::PinnedLocation>& pin);
    // The pinned locations changed: drop a selection that is no longer pinned, take the
    // list's record of one that still is (its name or folder may have changed).
    void syncPinnedLocations(const std::vector<model::PinnedLocation>& pins);
    void showFolder(const platform::FileURL& folder, const std::vector<model::PinnedLocation>& pins);
    void showEnclosingFolder(const std::vector<model::PinnedLocation>& pins);
    // The pin whose folder holds `url` (no links resolved): the longest folder path wins, the
    // first in the list among equals.
    static std::optional<model::PinnedLocation> pinnedLocationContaining(
        const platform::FileURL& url, const std::vector<model::PinnedLocation>& pins);
    static bool isWithinFolder(const platform::FileURL& url, const platform::FileURL& folder);
    // Whether a path component of `url` below `folder` (its own name included) starts with ".".
    static bool isHiddenBelowFolder(const platform::FileURL& url, const platform::FileURL& folder);

    // --- Mutations ---
    void commitTreeChange(const URLSet& changed);
    std::optional<RemovedFileNode> handleFileRemoved(const platform::FileURL& url);
    bool restoreRemovedNode(const RemovedFileNode& record);
    bool handleFileCreated(const platform::FileURL& url, bool isDirectory);
    bool handleFileMoved(const platform::FileURL& oldURL, const platform::FileURL& newURL);
    std::optional<RemovedFileNode> removeNodeFromTree(const platform::FileURL& url);
    std::optional<platform::FileURL> reinsertNode(const RemovedFileNode& record);
    std::optional<InsertFileNodeMutation> insertNode(const NodePtr& node);
    static NodePtr makeFileNode(const platform::FileURL& url, bool isDirectory);
    void refreshFileTags(const std::vector<platform::FileURL>& urls);
    // Loads the children of an expanded row (the end of its chain); true when applied.
    platform::Task<bool> loadChildren(NodePtr node);
    static void markCollapsedFoldersForReload(const NodePtr& node);
    static NodePtr deepestLoadedDirectory(const std::string& path, const NodePtr& node,
                                          std::unordered_map<const model::FileNode*, std::string>& pathCache);

    // The options every load passes: the settings' two flags, the default excluded names.
    FileTreeLoadOptions loadOptions() const;

private:
    explicit SidebarController(Dependencies dependencies);
    void install();
    platform::Defaults& defaults() const { return *dependencies_.defaults; }
    void bumpContent() { outlineContentRevision_.set(outlineContentRevision_.peek() + 1); }
    void bumpTree() { treeVersion_.set(treeVersion_.peek() + 1); }
    void cancelRefresh();
    bool pinMatches(const std::optional<model::PinnedLocation>& pin) const;
    void installTree(const NodePtr& root);
    void postReveal(const platform::FileURL& file, std::optional<platform::FileURL> navigationRoot);
    bool isTemporary(const platform::FileURL& folder) const;

    Dependencies dependencies_;
    std::optional<model::PinnedLocation> selectedPin_;
    platform::ObservationPoint selectedPinPoint_;
    NodePtr fileTreeRoot_;
    platform::ObservationPoint fileTreeRootPoint_;
    platform::Observable<model::SortPreference> sortPreference_;
    platform::Observable<std::uint64_t> outlineContentRevision_{0};
    platform::Observable<std::uint64_t> treeVersion_{0};
    platform::Observable<std::optional<RevealRequest>> pendingReveal_;
    std::uint64_t treeLoadGeneration_ = 0;
    std::optional<platform::DetachedTask> refreshTask_;
    std::shared_ptr<GitStatusSource::Service> gitStatusService_;
    std::shared_ptr<platform::ObservationLoop> gitStatusObservation_;
    std::shared_ptr<platform::ObservationLoop> sidebarSettingsObservation_;
};

} // namespace penvarro::filetree
