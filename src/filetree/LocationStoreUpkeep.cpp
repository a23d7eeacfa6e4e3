// The location store's upkeep: the background re-check of the pins' bookmarks, the presenter
// notices, the default pin, and the tags of pinned folders.

#include "filetree/LocationStore.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <glib.h>

#include "filetree/FileTagStore.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"
#include "platform/TelemetryCapture.h"
#include "platform/URLHelpers.h"

namespace penvarro::filetree {

namespace {

// Built on first use rather than at program start, so no logging depends on the order in which
// files set up their globals.
const platform::Logger& locationStoreUpkeepLog() {
    static const platform::Logger log{"com.penvarro.app", "LocationStore"};
    return log;
}

platform::FileURL pinFolderURL(const std::string& path) {
    return platform::FileURL(path, true);
}

// A refresh this slow leaves a breadcrumb.
constexpr std::chrono::milliseconds slowRefresh{200};

} // namespace

// --- Bookmark refresh ---

void LocationStore::refreshBookmarks(const std::vector<PinnedLocation>& locations) {
    platform::assertMainThread("LocationStore::refreshBookmarks");
    // Each refresh takes the next number, and finishBookmarkRefresh compares it with the newest.
    // If refresh 4 ends after refresh 5 was asked for, it finds 5 in the counter and changes
    // nothing.
    const std::uint64_t generation = ++bookmarkRefreshGeneration_;
    // Copied out here so that the background work needs no access to the store.
    auto resolver = options_.bookmarkRefreshResolver;
    // The running refresh may still finish its resolution; its results are dropped.
    if (bookmarkRefreshTask_) bookmarkRefreshTask_->cancelled->store(true);
    // Shared by the coroutine and the stored RefreshTask: the next refresh sets it through the
    // task, while the coroutine keeps its own reference to read.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<LocationStore> weak = weak_from_this();
    // The pin list is captured by value, because the caller's list may be a temporary, as in
    // recheckPinnedLocation, and would be gone by the time the background work reads it.
    auto task = platform::detach([weak, resolver, pins = locations, generation, cancelled]() -> platform::Task<void> {
        const auto started = std::chrono::steady_clock::now();
        auto work = platform::runInBackground([resolver, pins] { return resolver(pins); });
        auto outcomes = co_await std::move(work);
        // Locked only after the resolver is done, so a slow drive does not keep a closed store
        // alive.
        auto store = weak.lock();
        if (!store || cancelled->load()) co_return;
        store->finishBookmarkRefresh(generation, outcomes, pins.size(), started);
    });
    // Started on the next turn: the load that asks for it finishes first, undisturbed.
    bookmarkRefreshTask_.emplace(RefreshTask{std::move(task), std::move(cancelled)});
}

// Applies the outcomes of the newest refresh and saves the pins only if one of them changed.
void LocationStore::finishBookmarkRefresh(std::uint64_t generation, const std::vector<BookmarkRefreshOutcome>& outcomes,
                                          std::size_t pinCount, std::chrono::steady_clock::time_point started) {
    if (generation != bookmarkRefreshGeneration_) return;
    if (applyBookmarkRefreshOutcomes(outcomes)) persist();
    // The clock started before the work was handed to the background, so waiting for a free thread
    // counts too. The cast cuts off fractions: 199.9 ms becomes 199 and leaves no breadcrumb, 200
    // ms does.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (elapsed >= slowRefresh) {
        model::addDiagnosticsBreadcrumb("location.bookmarks", "refresh_bookmarks",
                                        {{"pinCount", static_cast<std::int64_t>(pinCount)},
                                         {"durationMS", static_cast<std::int64_t>(elapsed.count())}});
    }
}

// Uses the same counter and task slot as a full refresh, so of the two only the one asked for last
// has its outcomes applied. An unknown id does nothing.
void LocationStore::recheckPinnedLocation(const model::UUID& id) {
    if (auto pin = pinnedLocationWithID(id)) refreshBookmarks({*pin});
}

void LocationStore::handleAppDidBecomeActive() {
    std::weak_ptr<LocationStore> weak = weak_from_this();
    platform::dispatchToMain([weak] {
        // The pins are read when this block runs, not when it is queued, so changes made in
        // between are included.
        if (auto store = weak.lock()) store->refreshBookmarks(store->pinnedLocations_.peek());
    });
}

// Decides from its arguments and the disk alone, without store state. The checks narrow down step
// by step: the bookmark resolves, the folder is outside the trash, the path exists, and it is a
// directory.
LocationStore::BookmarkRefreshOutcome LocationStore::classifyBookmark(const PinnedLocation& location,
                                                                      const platform::Bookmark::MountCheck& isMounted) {
    auto resolved = platform::resolveBookmark(location.bookmarkData, isMounted);
    if (!resolved) {
        // Only a folder known to be gone is pruned; an unplugged drive, unreadable data or any
        // other failure keeps the pin for the next refresh.
        if (resolved.error().kind == platform::BookmarkError::Kind::noSuchFile) {
            return BookmarkRefreshOutcome::gone(location.id);
        }
        return BookmarkRefreshOutcome::undetermined(location.id);
    }
    // No resolver of ours starts scoped access, so there is none to stop on the way out.
    const auto& bookmark = *resolved;
    // Must come before the stat below: a trashed folder still exists as a directory and would pass
    // as alive.
    if (platform::isInTrash(pinFolderURL(bookmark.url))) return BookmarkRefreshOutcome::gone(location.id);
    struct stat st {};
    if (::stat(bookmark.url.c_str(), &st) != 0) {
        // ENOTDIR means that a parent in the path is now a plain file, so the folder cannot be
        // there. Other errors, such as EACCES or EIO, say nothing about whether it still exists,
        // and the pin is kept.
        if (errno == ENOENT || errno == ENOTDIR) return BookmarkRefreshOutcome::gone(location.id);
        return BookmarkRefreshOutcome::undetermined(location.id);
    }
    // Something else now has the folder's path, for example a file of the same name, so the pinned
    // folder itself counts as gone.
    if (!S_ISDIR(st.st_mode)) return BookmarkRefreshOutcome::gone(location.id);
    std::optional<platform::Bookmark::Bytes> refreshed;
    // If new data cannot be made, the outcome is still alive with no data;
    // updatePinFromResolvedBookmark then tries once more before it settles for the old bytes.
    if (bookmark.isStale) {
        if (auto data = platform::Bookmark::create(bookmark.url)) refreshed = std::move(*data);
    }
    return BookmarkRefreshOutcome::alive(location.id, bookmark, std::move(refreshed));
}

bool LocationStore::applyBookmarkRefreshOutcomes(const std::vector<BookmarkRefreshOutcome>& outcomes) {
    bool changed = false;
    // Looked up by id for every outcome, because pins may have changed during the background work
    // and a prune in this loop shifts the rest. With pins A, B, C, pruning A moves C from index 2
    // to 1.
    auto indexOf = [this](const model::UUID& id) -> std::optional<std::size_t> {
        const auto& pins = pinnedLocations_.peek();
        for (std::size_t i = 0; i < pins.size(); ++i) {
            if (pins[i].id == id) return i;
        }
        return std::nullopt;
    };
    for (const auto& outcome : outcomes) {
        auto index = indexOf(outcome.pinID);
        switch (outcome.kind) {
        case BookmarkRefreshOutcome::Kind::alive: {
            if (!index || !outcome.resolvedBookmark) break; // the pin went away meanwhile
            const auto& bookmark = *outcome.resolvedBookmark;
            // Worked out before the update below overwrites lastKnownPath; afterwards both sides
            // would be equal and a move would go unnoticed.
            const bool samePlace = platform::standardizedPath(pinnedLocations_.peek()[*index].lastKnownPath) ==
                                   platform::standardizedPath(bookmark.url);
            // The presenter was set up for the old path. It is removed before the pin changes and
            // registered again from the updated pin, so that it follows the new place.
            if (!samePlace) removePresenter(outcome.pinID);
            if (updatePinFromResolvedBookmark(*index, bookmark.url, bookmark.isStale, outcome.refreshedData)) {
                changed = true;
            }
            if (!samePlace) registerPresenter(pinnedLocations_.peek()[*index]);
            break;
        }
        case BookmarkRefreshOutcome::Kind::undetermined:
            if (index) {
                locationStoreUpkeepLog().notice("Pin aliveness undetermined for '{}' — keeping",
                                                platform::priv(pinnedLocations_.peek()[*index].name));
            }
            break;
        case BookmarkRefreshOutcome::Kind::gone: {
            if (!index) break;
            // A copy, since the erase below destroys the pin and the log line still needs its
            // name.
            auto name = pinnedLocations_.peek()[*index].name;
            pinnedLocations_.mutate(
                [&](auto& pins) { pins.erase(pins.begin() + static_cast<std::ptrdiff_t>(*index)); });
            removePresenter(outcome.pinID);
            locationStoreUpkeepLog().notice("Pruned deleted pin during refresh: {}", platform::priv(name));
            changed = true;
            break;
        }
        }
    }
    // Done once after the loop, so that several moved or pruned pins cost one pass over the tag
    // cache.
    if (changed) syncPinnedLocationFileTags();
    return changed;
}

// Writes the resolved place into the pin at `index` and returns true if anything needs saving. The
// index holds only as long as the list is unchanged, so callers look it up just before.
bool LocationStore::updatePinFromResolvedBookmark(std::size_t index, const std::string& path, bool isStale,
                                                  const std::optional<platform::Bookmark::Bytes>& refreshedData) {
    const auto& current = pinnedLocations_.peek();
    if (index >= current.size()) return false;
    const std::string newPath = platform::standardizedPath(path);
    const std::string newName = pinFolderURL(newPath).lastPathComponent();
    // The name follows the last path component. Renaming /a/Work to /a/Jobs changes path and name;
    // moving it to /b/Work changes the path alone. Either one counts as a visible change.
    const bool shownChange = current[index].lastKnownPath != newPath || current[index].name != newName;
    std::optional<platform::Bookmark::Bytes> data;
    if (isStale) {
        data = refreshedData;
        if (!data) {
            if (auto made = platform::Bookmark::create(newPath)) data = std::move(*made);
        }
        // Data that cannot be made again: the old bytes stay.
    }
    // Also taken when the bookmark is stale but no new data could be made and the place is the
    // same: there is nothing to store, so no save follows.
    if (!shownChange && !data) return false;
    // The list is copied only when a pin really changes (the common refresh changes nothing).
    auto pins = current;
    auto& pin = pins[index];
    pin.lastKnownPath = newPath;
    pin.name = newName;
    if (data) pin.bookmarkData = std::move(*data);
    // Pins compare by id alone; a new name or place must still reach the rows that show it.
    if (shownChange) {
        pinnedLocations_.set(std::move(pins));
    } else {
        // Only the bookmark bytes differ here, which no row shows. The true returned below still
        // gets them saved.
        pinnedLocations_.setQuietly(std::move(pins));
    }
    return true;
}

// --- Presenter notices ---

void LocationStore::handlePresenterConfirmedDeletion(const model::UUID& id) {
    auto pin = pinnedLocationWithID(id);
    // The pin may already have been pruned by a refresh or an earlier notice; then nothing is
    // saved or logged a second time.
    if (!pin) return;
    pinnedLocations_.mutate([&](auto& pins) {
        pins.erase(std::remove_if(pins.begin(), pins.end(), [&](const PinnedLocation& p) { return p.id == id; }),
                   pins.end());
    });
    removePresenter(id);
    persist();
    syncPinnedLocationFileTags();
    locationStoreUpkeepLog().notice("Pinned location confirmed deleted via presenter: {}", platform::priv(pin->name));
}

// --- Default location ---

platform::FileURL LocationStore::defaultLocationFolder() const {
    std::optional<std::string> documents;
    // When this option is set it decides alone: an empty answer skips the environment and the
    // desktop's setting and goes straight to Documents in the home folder below.
    if (options_.documentsFolder) {
        documents = options_.documentsFolder();
    } else if (const char* isolated = std::getenv("PENVARRO_HOME"); isolated && *isolated) {
        // A program run with its own home (tests, the launch check) keeps off the user's folders.
        documents = (std::filesystem::path(isolated) / "Documents").string();
    } else if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); dir && *dir) {
        documents = dir;
    }
    std::filesystem::path base = documents && !documents->empty() ? std::filesystem::path(*documents)
                                                                  : platform::Paths::homeDir() / "Documents";
    // With PENVARRO_HOME set to /tmp/t and no option given, the result is
    // /tmp/t/Documents/Penvarro. Nothing is created here.
    return pinFolderURL(platform::standardizedPath((base / "Penvarro").string()));
}

std::optional<LocationStore::PinnedLocation> LocationStore::createDefaultLocationIfNeeded(
    std::optional<platform::FileURL> folder) {
    platform::assertMainThread("LocationStore::createDefaultLocationIfNeeded");
    // Makes repeated calls harmless: once any pin exists, the first one is returned and `folder`
    // is ignored.
    if (!pinnedLocations_.peek().empty()) return pinnedLocations_.peek().front();

    // An empty URL is treated like none, so that no pin is made for an empty path.
    const platform::FileURL url = folder && !folder->isEmpty()
                                      ? pinFolderURL(platform::standardizedPath(folder->path()))
                                      : defaultLocationFolder();
    const std::string& path = url.path();
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored); // the checks below decide
    struct stat st {};
    // A folder that was there before is accepted, while a plain file of that name is refused.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        locationStoreUpkeepLog().error("Could not create the default pinned location: {}", platform::priv(path));
        return std::nullopt;
    }
    // Made before the pin is added: a pin without bookmark data could not be found again by a
    // refresh. On failure the list is untouched, though the folder just created stays on disk.
    auto bookmark = platform::Bookmark::create(path);
    if (!bookmark) {
        locationStoreUpkeepLog().error("Failed to create bookmark for the default pinned location: {}",
                                       bookmark.error().description());
        return std::nullopt;
    }
    PinnedLocation pin;
    pin.id = model::UUID::random();
    pin.name = "Penvarro";
    pin.bookmarkData = std::move(*bookmark);
    pin.lastKnownPath = path;
    // Comes out as 0, since a list with pins in it returned at the top.
    pin.sortOrder = static_cast<std::int64_t>(pinnedLocations_.peek().size());
    pinnedLocations_.mutate([&](auto& pins) { pins.push_back(pin); });
    registerPresenter(pin);
    persist();
    syncPinnedLocationFileTags();
    locationStoreUpkeepLog().notice("Created default pinned location: {}", platform::pub(path));
    // Taken now and passed by value, so the later block needs neither the store nor the pin.
    auto count = static_cast<std::int64_t>(pinnedLocations_.peek().size());
    platform::dispatchToMain([count] {
        platform::captureTelemetry("location.default_created", {{"pin_count", count}});
    });
    return pin;
}

// --- Tags of pinned folders ---

std::unordered_set<std::string> LocationStore::pinnedFolderPaths() const {
    // Standardized paths are the keys of the tag cache and of both task maps. Two pins on the same
    // folder give one entry.
    std::unordered_set<std::string> paths;
    for (const auto& pin : pinnedLocations_.peek()) paths.insert(platform::standardizedPath(pin.lastKnownPath));
    return paths;
}

void LocationStore::syncPinnedLocationFileTags() {
    std::vector<platform::FileURL> urls;
    urls.reserve(pinnedLocations_.peek().size());
    for (const auto& pin : pinnedLocations_.peek()) urls.push_back(pinFolderURL(pin.lastKnownPath));
    // Not forced: folders with cached tags are left alone, and only newly pinned or moved ones are
    // read. The call also clears what belongs to paths no longer pinned.
    refreshPinnedLocationFileTags(urls, false);
}

model::FileTagSet LocationStore::fileTagsForPinnedLocation(const platform::FileURL& url) const {
    // A folder not read yet looks the same as one without tags: both give the empty set.
    auto it = fileTagsByPath_.find(platform::standardizedPath(url));
    return it == fileTagsByPath_.end() ? model::FileTagSet::empty() : it->second;
}

void LocationStore::refreshPinnedLocationFileTags(const std::vector<platform::FileURL>& urls, bool force) {
    platform::assertMainThread("LocationStore::refreshPinnedLocationFileTags");
    // By path, the later URL winning, in the order first given.
    std::vector<std::pair<std::string, platform::FileURL>> byPath;
    // URLs for the paths P, Q, P leave two entries, P then Q, with P holding the third URL.
    for (const auto& url : urls) {
        auto path = platform::standardizedPath(url);
        auto it = std::find_if(byPath.begin(), byPath.end(), [&](const auto& entry) { return entry.first == path; });
        if (it != byPath.end()) {
            it->second = url;
        } else {
            byPath.emplace_back(std::move(path), url);
        }
    }
    // Taken from the pins and not from `urls`, so a call with a single URL, or none, still cleans
    // up after every unpinned folder.
    activeFileTagPaths_ = pinnedFolderPaths();
    std::erase_if(fileTagsByPath_, [&](const auto& entry) { return !activeFileTagPaths_.count(entry.first); });
    auto dropInactive = [&](std::unordered_map<std::string, RunningTask>& tasks) {
        for (auto it = tasks.begin(); it != tasks.end();) {
            if (activeFileTagPaths_.count(it->first)) {
                ++it;
            } else {
                it->second.task.cancel();
                // erase returns the next entry, which is why only the other branch advances the
                // iterator.
                it = tasks.erase(it);
            }
        }
    };
    dropInactive(fileTagTasks_);
    dropInactive(fileTagDebounceTasks_);

    for (const auto& [path, url] : byPath) {
        if (!activeFileTagPaths_.count(path)) continue;
        // A forced reload means the attribute may have changed since a running read began, so that
        // read is cancelled and a new one started. A waiting debounce is dropped as well, since
        // this read does its work.
        if (force) {
            if (auto it = fileTagDebounceTasks_.find(path); it != fileTagDebounceTasks_.end()) {
                it->second.task.cancel();
                fileTagDebounceTasks_.erase(it);
            }
            if (auto it = fileTagTasks_.find(path); it != fileTagTasks_.end()) {
                it->second.task.cancel();
                fileTagTasks_.erase(it);
            }
        } else if (fileTagsByPath_.count(path)) {
            continue;
        }
        // Reached with a running read only when not forced; that read will deliver the tags, so a
        // second one is not needed.
        if (fileTagTasks_.count(path)) continue;
        startFileTagRead(path, url);
    }
}

void LocationStore::startFileTagRead(const std::string& path, const platform::FileURL& url) {
    // Reads and debounce waits draw from one counter, so no two tasks share a serial and a
    // finished task can tell whether the map entry is still its own.
    const std::uint64_t serial = ++fileTagTaskSerial_;
    auto resolver = options_.fileTagResolver;
    std::weak_ptr<LocationStore> weak = weak_from_this();
    auto task = platform::detach([weak, resolver, url, path, serial]() -> platform::Task<void> {
        auto work = platform::runInBackground([resolver, url] { return resolver(url); });
        auto tags = co_await std::move(work); // a cancelled read ends here, its result dropped
        if (auto store = weak.lock()) store->finishFileTagRead(path, serial, tags);
    });
    // finishFileTagRead accepts a result only if this entry carries its serial, so the entry has
    // to be in place before the read ends.
    fileTagTasks_.insert_or_assign(path, RunningTask{std::move(task), serial});
}

void LocationStore::finishFileTagRead(const std::string& path, std::uint64_t serial,
                                      const std::optional<model::FileTagSet>& read) {
    auto it = fileTagTasks_.find(path);
    // If read 7 was replaced by a forced read 8, the result of 7 finds serial 8 here and leaves
    // that entry alone.
    if (it == fileTagTasks_.end() || it->second.serial != serial) return; // superseded
    // Cleared before the other checks, so that a failed or unwanted read does not block the next
    // one for this path.
    fileTagTasks_.erase(it);
    if (!activeFileTagPaths_.count(path)) return;
    auto cached = fileTagsByPath_.find(path);
    // A folder that could not be read keeps the tags it showed; never read, it shows none.
    if (!read && cached != fileTagsByPath_.end()) return;
    // A failed first read is cached as an empty set. Unforced refreshes then skip the folder, and
    // a forced reload reads it again.
    const model::FileTagSet& tags = read ? *read : model::FileTagSet::empty();
    if (cached != fileTagsByPath_.end() && cached->second == tags) return;
    fileTagsByPath_.insert_or_assign(path, tags);
    // Reached only when the stored tags are new or different, so a read that finds the same tags
    // does not move the revision.
    pinnedLocationFileTagRevision_.set(pinnedLocationFileTagRevision_.peek() + 1);
}

void LocationStore::scheduleFileTagReload(const std::vector<platform::FileURL>& urls) {
    if (urls.empty()) return;
    auto pinned = pinnedFolderPaths();
    const auto delay = options_.fileTagDebounceDelay;
    std::weak_ptr<LocationStore> weak = weak_from_this();
    for (const auto& url : urls) {
        auto path = platform::standardizedPath(url);
        if (!pinned.count(path)) continue;
        // Each new notice restarts the wait. With a delay D, notices at 0 and D/2 lead to a single
        // read at about 3D/2, after the burst has settled.
        if (auto it = fileTagDebounceTasks_.find(path); it != fileTagDebounceTasks_.end()) {
            it->second.task.cancel();
            fileTagDebounceTasks_.erase(it);
        }
        const std::uint64_t serial = ++fileTagTaskSerial_;
        auto task = platform::detach([weak, url, path, serial, delay]() -> platform::Task<void> {
            co_await platform::sleepFor(delay); // a cancelled wait ends the task here
            auto store = weak.lock();
            if (!store) co_return;
            auto it = store->fileTagDebounceTasks_.find(path);
            if (it == store->fileTagDebounceTasks_.end() || it->second.serial != serial) co_return;
            // Removed before the call below: the forced refresh cancels any debounce entry it
            // finds for the path, which would be the very task making the call.
            store->fileTagDebounceTasks_.erase(it);
            // Forced, because the folder usually has cached tags already and an unforced refresh
            // would skip it.
            store->refreshPinnedLocationFileTags({url}, true);
        });
        fileTagDebounceTasks_.insert_or_assign(path, RunningTask{std::move(task), serial});
    }
}

void LocationStore::scheduleFileTagReloadForPin(const model::UUID& id) {
    // Goes by the last known path, so a folder that has moved is read at its new place only once a
    // refresh has updated the pin.
    if (auto pin = pinnedLocationWithID(id)) scheduleFileTagReload({pinFolderURL(pin->lastKnownPath)});
}

// Asks for the attribute's length before reading it, because readFileTags returns a plain set and
// cannot tell a failed read from no tags. finishFileTagRead needs that difference to keep the tags
// already shown.
std::optional<model::FileTagSet> LocationStore::defaultFileTagResolver(const platform::FileURL& url) {
    // No attribute, or a file system without user attributes: no tags. Anything else (the
    // folder is missing, unreadable, on a failing disk) is a failed read.
    if (::getxattr(url.path().c_str(), std::string(model::FileTagSet::xattrName).c_str(), nullptr, 0) < 0 &&
        errno != ENODATA && errno != ENOTSUP && errno != ERANGE) {
        return std::nullopt;
    }
    return readFileTags(url);
}

model::FileTagSet LocationStore::readFileTags(const platform::FileURL& url) {
    // Nothing is cached below us: each read sees the attribute as it is now.
    return FileTagStore::read(url.path());
}

} // namespace penvarro::filetree
