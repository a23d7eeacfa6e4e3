#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "filetree/FolderPrompt.h"
#include "filetree/PinnedLocationPresenter.h"
#include "model/PinnedLocation.h"
#include "platform/Defaults.h"
#include "platform/FileURL.h"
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

    struct Options {
        // Where pins are stored (the standard defaults when null).
        platform::Defaults* defaults = nullptr;
        // Asks for a folder in promptToPinFolder (nothing happens without one).
        std::shared_ptr<FolderPrompt> folderPrompt;
        // Whether presenters watch their folders through inotify (tests of the list turn it off).
        bool watchFolders = true;
    };

    // Loads the pins (migrating the legacy ones) inside the launch span "LocationStore.init".
    static std::shared_ptr<LocationStore> create(Options options);
    static std::shared_ptr<LocationStore> create() { return create(Options{}); }
    ~LocationStore();

    // The pins in display order (observed).
    const std::vector<PinnedLocation>& pinnedLocations() const { return pinnedLocations_.get(); }
    // Raised when the cached tags of a pinned folder change (observed).
    std::uint64_t pinnedLocationFinderTagRevision() const { return pinnedLocationFinderTagRevision_.get(); }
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
    // findPinnedLocationContaining over the store's pins.
    std::optional<PinnedLocation> pinnedLocationContaining(const platform::FileURL& url) const;
    // The pin whose folder is `url` or the closest folder above it (links resolved on both
    // sides; the longest folder path wins, the earliest pin among equals).
    static std::optional<PinnedLocation> findPinnedLocationContaining(const platform::FileURL& url,
                                                                      const std::vector<PinnedLocation>& pins);

    // What the presenters report, delivered on the main thread while the store exists. The
    // store's upkeep (bookmark re-check, tags) installs these.
    std::function<void(const model::UUID&)> onPresenterConfirmedDeletion;
    std::function<void(const model::UUID&)> onPresenterNeedsRecheck;
    std::function<void(const model::UUID&)> onPresenterAttributesChanged;

    // Presenter bookkeeping (also used by the upkeep when a pin moves or goes away).
    void registerPresenter(const PinnedLocation& location);
    void removePresenter(const model::UUID& id);

private:
    explicit LocationStore(Options options);
    void loadPinnedLocations();
    void migrateLegacyPins(const platform::Defaults::Bytes& bytes);
    void refreshBookmarks(const std::vector<PinnedLocation>& locations);
    void syncPinnedLocationFinderTags();
    platform::Defaults& defaults() const;

    Options options_;
    platform::Observable<std::vector<PinnedLocation>> pinnedLocations_;
    platform::Observable<std::uint64_t> pinnedLocationFinderTagRevision_{0};
    platform::Observable<std::unordered_map<model::UUID, std::shared_ptr<PinnedLocationPresenter>>> presenters_;
};

} // namespace penvarro::filetree
