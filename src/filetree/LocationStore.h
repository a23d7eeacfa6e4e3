#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filetree/FolderPrompt.h"
#include "filetree/PinnedLocationPresenter.h"
#include "model/FileTagSet.h"
#include "model/PinnedLocation.h"
#include "platform/Async.h"
#include "platform/Bookmark.h"
#include "platform/Defaults.h"
#include "platform/FileURL.h"
#include "platform/NotificationCenter.h"
#include "platform/Observation.h"

namespace penvarro::filetree {

// The folders the user pinned to the sidebar: one store for the whole program, kept in the
// user defaults under "sidebarPinnedLocations.v1" (the older "sidebarFavorites.v2" is
// migrated once). An observable model; main thread only.
class LocationStore : public std::enable_shared_from_this<LocationStore> {
public:
    using PinnedLocation = model::PinnedLocation;

    static constexpr const char* defaultsKey = "sidebarPinnedLocations.v1";
    static constexpr const char* legacyDefaultsKey = "sidebarFavorites.v2";

    // What a background re-check found out about one pin.
    struct BookmarkRefreshOutcome {
        enum class Kind {
            alive,        // the folder exists (at `resolvedBookmark->url`)
            gone,         // deleted, replaced by a file, or in a Trash
            undetermined, // not known (e.g. its drive is not mounted): the pin stays
        };
        Kind kind = Kind::undetermined;
        model::UUID pinID;
        std::optional<platform::ResolvedBookmark> resolvedBookmark; // alive only
        std::optional<platform::Bookmark::Bytes> refreshedData;     // alive and stale only

        static BookmarkRefreshOutcome alive(model::UUID id, platform::ResolvedBookmark bookmark,
                                            std::optional<platform::Bookmark::Bytes> data = std::nullopt) {
            return {Kind::alive, id, std::move(bookmark), std::move(data)};
        }
        static BookmarkRefreshOutcome gone(model::UUID id) { return {Kind::gone, id, std::nullopt, std::nullopt}; }
        static BookmarkRefreshOutcome undetermined(model::UUID id) {
            return {Kind::undetermined, id, std::nullopt, std::nullopt};
        }
    };

    // Classifies pins, one outcome per pin in the same order. Runs on a worker thread with a
    // copy of the pins; touches no store state.
    using BookmarkRefreshResolver = std::function<std::vector<BookmarkRefreshOutcome>(
        const std::vector<PinnedLocation>&)>;
    // Reads a folder's tags on a worker thread: none when the folder could not be read (its
    // last tags are then kept); a file system without tags gives the empty set.
    using FileTagResolver = std::function<std::optional<model::FileTagSet>(const platform::FileURL&)>;

    struct Options {
        // Where pins are stored (the standard defaults when null).
        platform::Defaults* defaults = nullptr;
        // Asks for a folder in promptToPinFolder (nothing happens without one).
        std::shared_ptr<FolderPrompt> folderPrompt;
        // Whether presenters watch their folders through inotify (tests of the list turn it off).
        bool watchFolders = true;
        // The re-check of the pins' bookmarks (default: classifyBookmark on each pin).
        BookmarkRefreshResolver bookmarkRefreshResolver;
        // Whether a mount point is mounted, for the default resolver (default: the mount table).
        platform::Bookmark::MountCheck mountCheck;
        // The reading of a pinned folder's tags (default: defaultFileTagResolver).
        FileTagResolver fileTagResolver;
        // The quiet time before a changed folder's tags are read again.
        std::chrono::milliseconds fileTagDebounceDelay{300};
        // The user's Documents folder, or none when the desktop names none (default: the XDG
        // documents folder).
        std::function<std::optional<std::string>()> documentsFolder;
    };

    // Loads the pins (migrating the legacy ones) inside the launch span "LocationStore.init".
    static std::shared_ptr<LocationStore> create(Options options);
    ~LocationStore();

    // The pins in display order (observed).
    const std::vector<PinnedLocation>& pinnedLocations() const { return pinnedLocations_.get(); }
    // Raised when the cached tags of a pinned folder change (observed).
    std::uint64_t pinnedLocationFileTagRevision() const { return pinnedLocationFileTagRevision_.get(); }
    // The presenters by pin id (observed).
    const std::unordered_map<model::UUID, std::shared_ptr<PinnedLocationPresenter>>& presenters() const {
        return presenters_.get();
    }

    // Writes the list to the defaults.
    void persist();
    // Records for the folders of `urls` that exist, are folders and are not pinned yet (each
    // once), numbered after the current pins. The store is not changed.
    std::vector<PinnedLocation> makePinnedLocations(const std::vector<platform::FileURL>& urls) const;
    // Appends records made by makePinnedLocations; an empty list does nothing.
    void addPinnedLocations(const std::vector<PinnedLocation>& locations);
    // Asks the user for a folder and pins it.
    void promptToPinFolder();
    // Removes the pin with `location`'s id; nothing happens when there is none.
    void unpin(const PinnedLocation& location);
    // Moves the pin at `from` to `to` (the end when `to` is past it) and renumbers 0, 1, 2, …
    void movePin(std::int64_t from, std::int64_t to);

    // True when a pin's folder has the standardised path of `url`.
    bool isPinned(const platform::FileURL& url) const;
    // The first pin with `id`.
    std::optional<PinnedLocation> pinnedLocationWithID(const model::UUID& id) const;

    // --- Upkeep: bookmark refresh, presenters, default location ---

    // Re-checks the pins' bookmarks in the background (superseding any refresh still running)
    // and applies what it finds on the main thread: pins whose folder is gone are pruned,
    // moved or renamed folders are followed. Also run at load and at each activation.
    void refreshBookmarks(const std::vector<PinnedLocation>& locations);
    // refreshBookmarks for the one pin with `id`; nothing when there is none.
    void recheckPinnedLocation(const model::UUID& id);
    // Raised by every refreshBookmarks; a refresh applies its results only while unchanged.
    std::uint64_t bookmarkRefreshGeneration() const { return bookmarkRefreshGeneration_; }
    // True while the latest refresh has not finished.
    bool isRefreshingBookmarks() const { return bookmarkRefreshTask_ && !bookmarkRefreshTask_->task.isFinished(); }

    // Resolves one pin's bookmark and decides whether its folder is alive, gone or
    // undetermined. Blocking; runs on a worker.
    static BookmarkRefreshOutcome classifyBookmark(const PinnedLocation& location,
                                                   const platform::Bookmark::MountCheck& isMounted = {});
    // Applies outcomes to the list (no persisting); true when the list changed.
    bool applyBookmarkRefreshOutcomes(const std::vector<BookmarkRefreshOutcome>& outcomes);

    // With no pins, creates (with its parents) and pins `folder`, else the "Penvarro" folder
    // in the user's Documents folder; with pins, answers the first one and changes nothing.
    // Answers none (and logs) when the folder cannot be made or bookmarked.
    std::optional<PinnedLocation> createDefaultLocationIfNeeded(std::optional<platform::FileURL> folder = std::nullopt);
    // Where the default pin goes: "Penvarro" in the Documents folder, or ~/Documents/Penvarro
    // when the desktop names no Documents folder (with PENVARRO_HOME set, its "Documents").
    platform::FileURL defaultLocationFolder() const;

    // --- Tags of pinned folders ---

    // The cached tags of a pinned folder, or the empty set. Never starts a read.
    model::FileTagSet fileTagsForPinnedLocation(const platform::FileURL& url) const;
    // Drops cache entries and reads of folders no longer pinned, then reads the tags of the
    // pinned ones among `urls` (all of them with `force`, else only those not cached yet).
    // Code that changes tags calls it with the changed folders and force = true.
    void refreshPinnedLocationFileTags(const std::vector<platform::FileURL>& urls, bool force);
    // A delayed, forced re-read per pinned folder; a new notice within the quiet time
    // replaces the pending one.
    void scheduleFileTagReload(const std::vector<platform::FileURL>& urls);
    // scheduleFileTagReload for the folder of the pin with `id`.
    void scheduleFileTagReloadForPin(const model::UUID& id);
    // Reads a folder's tags afresh (any thread; an unreadable folder gives the empty set).
    static model::FileTagSet readFileTags(const platform::FileURL& url);
    // Reads running and delayed reads pending, for diagnosis and tests.
    std::size_t runningFileTagReads() const { return fileTagTasks_.size(); }
    std::size_t pendingFileTagReloads() const { return fileTagDebounceTasks_.size(); }

private:
    explicit LocationStore(Options options);

    // Follows the folder of the pin at `index` to `path`: path, name (the folder's name) and,
    // when stale, new bookmark data. True when the pin changed.
    bool updatePinFromResolvedBookmark(std::size_t index, const std::string& path, bool isStale,
                                       const std::optional<platform::Bookmark::Bytes>& refreshedData);

    // A presenter saw its folder deleted: the pin goes at once (no telemetry).
    void handlePresenterConfirmedDeletion(const model::UUID& id);

    // readFileTags that tells a folder it could not read (missing, no access, I/O error).
    static std::optional<model::FileTagSet> defaultFileTagResolver(const platform::FileURL& url);

    // What the presenters report, delivered on the main thread while the store exists. The
    // store's upkeep (bookmark re-check, tags) installs these.
    std::function<void(const model::UUID&)> onPresenterConfirmedDeletion;
    std::function<void(const model::UUID&)> onPresenterNeedsRecheck;
    std::function<void(const model::UUID&)> onPresenterAttributesChanged;

    // Presenter bookkeeping (also used by the upkeep when a pin moves or goes away).
    void registerPresenter(const PinnedLocation& location);
    void removePresenter(const model::UUID& id);

    void loadPinnedLocations();
    void migrateLegacyPins(const platform::Defaults::Bytes& bytes);
    void syncPinnedLocationFileTags();
    void handleAppDidBecomeActive();
    void finishBookmarkRefresh(std::uint64_t generation, const std::vector<BookmarkRefreshOutcome>& outcomes,
                               std::size_t pinCount, std::chrono::steady_clock::time_point started);
    std::unordered_set<std::string> pinnedFolderPaths() const;
    void startFileTagRead(const std::string& path, const platform::FileURL& url);
    void finishFileTagRead(const std::string& path, std::uint64_t serial, const std::optional<model::FileTagSet>& tags);
    platform::Defaults& defaults() const;

    struct RunningTask {
        platform::DetachedTask task;
        std::uint64_t serial = 0;
    };
    struct RefreshTask {
        platform::DetachedTask task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    Options options_;
    platform::Observable<std::vector<PinnedLocation>> pinnedLocations_;
    platform::Observable<std::uint64_t> pinnedLocationFileTagRevision_{0};
    platform::Observable<std::unordered_map<model::UUID, std::shared_ptr<PinnedLocationPresenter>>> presenters_;

    std::unordered_map<std::string, model::FileTagSet> fileTagsByPath_;
    std::unordered_map<std::string, RunningTask> fileTagTasks_;
    std::unordered_map<std::string, RunningTask> fileTagDebounceTasks_;
    std::unordered_set<std::string> activeFileTagPaths_;
    std::uint64_t fileTagTaskSerial_ = 0;

    std::optional<RefreshTask> bookmarkRefreshTask_;
    std::uint64_t bookmarkRefreshGeneration_ = 0;
    platform::NotificationObserver activationObserver_;
};

} // namespace penvarro::filetree
