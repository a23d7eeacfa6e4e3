#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filetree/FileTreeLoading.h"
#include "filetree/GitStatusSource.h"
#include "filetree/SidebarFileTree.h"
#include "filetree/SidebarGitStatus.h"
#include "filetree/WikilinkIndexing.h"
#include "model/FileItem.h"
#include "model/PinnedLocation.h"
#include "model/SidebarSettings.h"
#include "model/SortPreference.h"
#include "model/UUID.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/FileSystemWatcher.h"
#include "platform/FileURL.h"
#include "platform/ListenerList.h"
#include "platform/Observation.h"
#include "platform/ObservationLoop.h"

namespace penvarro::filetree {

// Whether the tree follows the window's current file or stays where the user browsed to.
enum class NavigationSource { autoFollow, manualBrowse };

// Whether `url` is `folder` or lies inside it.
bool isWithinFolder(const platform::FileURL& url, const platform::FileURL& folder);
// Whether a path component of `url` below `folder` (its own name included) starts with ".".
bool isHiddenBelowFolder(const platform::FileURL& url, const platform::FileURL& folder);

// The per-window model behind the sidebar: which folder the tree is rooted at and which pinned
// location that is, its sort order and open folders, following the window's current file, and
// the pending request to reveal a file. The tree itself (root, node index, counters, in-place
// changes) is tree(); the Git status of its root is followed by a SidebarGitStatus. Create with
// make(); main thread only.
class SidebarController : public std::enable_shared_from_this<SidebarController> {
public:
    using NodePtr = SidebarFileTree::NodePtr;
    using URLSet = SidebarFileTree::URLSet;

    // A file to select and scroll to; a fresh id makes two requests for one file differ.
    struct RevealRequest {
        platform::FileURL url;
        model::UUID id;
        std::optional<platform::FileURL> navigationRootURL;
        bool operator==(const RevealRequest&) const = default;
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
        // How an item the tree gains by a file operation is looked at on the disk, on the
        // background pool (SidebarFileTree::lookAtFile unless given).
        std::function<FileNodeSnapshot(const platform::FileURL&, bool isDirectory)> fileLook = nullptr;
    };

    static std::shared_ptr<SidebarController> make(Dependencies dependencies);
    ~SidebarController();

    // --- State (observed values record reads; setters notify only on a real change) ---
    NavigationSource navigationSource = NavigationSource::autoFollow;

    const std::optional<model::PinnedLocation>& selectedPin() const;
    void setSelectedPin(std::optional<model::PinnedLocation> pin);
    const std::optional<RevealRequest>& pendingReveal() const { return pendingReveal_.get(); }
    void setPendingReveal(std::optional<RevealRequest> request) { pendingReveal_.setIfChanged(std::move(request)); }
    const model::SortPreference& sortPreference() const { return sortPreference_.get(); }

    // The shown tree: its root, node index, revision counters and in-place changes.
    SidebarFileTree& tree() { return tree_; }
    const SidebarFileTree& tree() const { return tree_; }
    const NodePtr& fileTreeRoot() const { return tree_.fileTreeRoot(); }
    const std::shared_ptr<GitStatusSource::Service>& gitStatusService() const { return gitStatus_.service(); }
    // The views of the tree are told the files and folders whose Git status moved in the root's
    // service; a row made later reads its status from gitStatusService() once.
    std::uint64_t addGitStatusListener(std::function<void(const model::GitStatusChange&)> listener) {
        return gitStatusListeners_.add(std::move(listener));
    }
    void removeGitStatusListener(std::uint64_t token) { gitStatusListeners_.remove(token); }
    const std::shared_ptr<WikilinkIndexing>& wikilinkIndex() const { return dependencies_.wikilinkIndex; }
    // Called on every report of the watcher (the window state installs it).
    std::function<void()> onFileSystemChange;

    // Selects `url` in the sidebar: inside one of `pins` within that pin's tree, else in a tree
    // rooted at the file's folder, browsed by hand.
    void revealInSidebar(const platform::FileURL& url, const std::vector<model::PinnedLocation>& pins);

    // --- Rooting and loading ---
    // Roots the tree at `folder` (or clears it with none). `pin` is the location the folder
    // belongs to; selectedPin is not changed here.
    void setTreeRoot(const std::optional<platform::FileURL>& folder, const std::optional<model::PinnedLocation>& pin);
    void clearTree();
    void tearDown();
    void setSortPreference(const model::SortPreference& preference);
    // Records which folders are open (the outline has just set a folder's isExpanded).
    void setDirectoryExpanded();
    // The watcher's report: re-reads the loaded folders it touches.
    void handleFileSystemChange(const URLSet& urls);
    // Loads the children of an expanded row (the end of its chain); true when applied.
    platform::Task<bool> loadChildren(NodePtr node);
    // A file or folder was made, or moved or renamed, on disk: the tree lists it at once by its
    // name, and what the disk says of it (its type, dates, how it opens, its tags) follows from a
    // look on the background pool. True when its row was added.
    bool handleFileCreated(const platform::FileURL& url, bool isDirectory);
    bool handleFileMoved(const platform::FileURL& oldURL, const platform::FileURL& newURL);
    // The tags of `urls` were changed: their rows show the new ones.
    void refreshFileTags(const std::vector<platform::FileURL>& urls);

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

private:
    friend struct SidebarControllerTestAccess;

    // One re-read folder of a refresh: the folder and its newly read node.
    struct RefreshRecord {
        platform::FileURL folder;
        NodePtr node;
    };

    explicit SidebarController(Dependencies dependencies);
    void install();
    platform::Defaults& defaults() const { return *dependencies_.defaults; }
    void cancelRefresh();
    bool pinMatches(const std::optional<model::PinnedLocation>& pin) const;
    void handleSidebarSettingsChange();
    void postReveal(const platform::FileURL& file, std::optional<platform::FileURL> navigationRoot);
    bool isTemporary(const platform::FileURL& folder) const;
    // Looks at the item the tree lists at `url` on the background pool, then brings in what the
    // disk said (unless the row was replaced or went meanwhile).
    void lookAtListedItem(const platform::FileURL& url);
    // The options every load passes: the settings' two flags, the default excluded names.
    FileTreeLoadOptions loadOptions() const;

    // --- Loads started by rooting and by the watcher's reports ---
    platform::Task<void> loadInitialTree(platform::FileURL folder, std::uint64_t generation, std::string cacheKey,
                                         std::optional<model::PinnedLocation> pin);
    platform::Task<void> revalidateCachedTree(platform::FileURL folder, NodePtr cachedRoot, std::uint64_t generation,
                                              std::string cacheKey, std::optional<model::PinnedLocation> pin);
    // Re-reads the folders concurrently, then applies what came back.
    platform::Task<void> refreshChangedFolders(std::vector<platform::FileURL> folders, std::uint64_t generation);
    // Puts re-read folders into the tree, in the order given; nothing when the refresh was
    // cancelled or the tree moved on since `generation`.
    void applyRefreshResults(const std::vector<RefreshRecord>& records, std::uint64_t generation,
                             const platform::CancellationToken& token);

    Dependencies dependencies_;
    std::optional<model::PinnedLocation> selectedPin_;
    platform::ObservationPoint selectedPinPoint_;
    platform::Observable<model::SortPreference> sortPreference_;
    platform::Observable<std::optional<RevealRequest>> pendingReveal_;
    SidebarFileTree tree_{sortPreference_};
    std::uint64_t treeLoadGeneration_ = 0;
    // The last changed-folder refresh started, if any (cancelling it keeps it here).
    std::optional<platform::DetachedTask> refreshTask_;
    SidebarGitStatus gitStatus_;
    platform::ListenerList<model::GitStatusChange> gitStatusListeners_;
    std::shared_ptr<platform::ObservationLoop> sidebarSettingsObservation_;
};

} // namespace penvarro::filetree
