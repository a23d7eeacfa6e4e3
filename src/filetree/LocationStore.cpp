/*
 * Keeps the ordered list of pinned folders in memory and mirrors it to the user defaults. Loading
 * takes the current key first and falls back to migrating the legacy one, then starts a bookmark
 * refresh and gives each pin a presenter. Edits change the list first, bring the presenters into
 * line where pins come or go, and then persist. Presenter callbacks come back through the
 * main-thread queue to hooks installed by the constructor, and these lead into the tag and
 * bookmark upkeep. Callbacks that can arrive late hold the store weakly, so none of them prolongs
 * its life.
 */
#include "filetree/LocationStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "model/LaunchTracer.h"
#include "platform/ApplicationActivity.h"
#include "platform/Bookmark.h"
#include "platform/FileCoordination.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/TelemetryCapture.h"
#include "platform/URLHelpers.h"

namespace penvarro::filetree {

namespace {

const platform::Logger& locationStoreLog() {
    static const platform::Logger log{"com.penvarro.app", "LocationStore"};
    return log;
}

platform::FileURL folderURL(const std::string& path) {
    return platform::FileURL(path, true);
}

// Telemetry goes out in its own task; nobody waits for it.
void sendTelemetry(std::string event, platform::TelemetryProperties properties) {
    // The closure owns the event and its properties, because it may run after the caller has
    // returned.
    platform::dispatchToMain([event = std::move(event), properties = std::move(properties)] {
        platform::captureTelemetry(event, properties);
    });
}

// Ties a launch span to a scope, so it also ends on an early return or an exception. In
// loadPinnedLocations a throw inside a span therefore closes it before the catch block runs.
struct Span {
    std::string name;
    explicit Span(std::string n) : name(std::move(n)) { model::LaunchTracer::shared().spanStart(name); }
    ~Span() { model::LaunchTracer::shared().spanEnd(name); }
};

} // namespace

std::shared_ptr<LocationStore> LocationStore::create(Options options) {
    platform::assertMainThread("LocationStore::create");
    // std::make_shared cannot reach the private constructor. A shared_ptr must own the store
    // before loading starts: registerPresenter takes weak_from_this(), which is empty until then
    // and would leave the presenters with callbacks that do nothing.
    std::shared_ptr<LocationStore> store(new LocationStore(std::move(options)));
    {
        Span span("LocationStore.init");
        store->loadPinnedLocations();
        store->syncPinnedLocationFileTags();
        std::weak_ptr<LocationStore> weak = store;
        store->activationObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::applicationDidBecomeActiveNotification, [weak](const platform::Notification&) {
                if (auto strong = weak.lock()) strong->handleAppDidBecomeActive();
            });
    }
    return store;
}

LocationStore::LocationStore(Options options) : options_(std::move(options)) {
    if (!options_.bookmarkRefreshResolver) {
        // Captures a copy of the mount check and not `this`, because the resolver runs on a worker
        // thread and must not touch the store.
        options_.bookmarkRefreshResolver = [isMounted = options_.mountCheck](const std::vector<PinnedLocation>& pins) {
            std::vector<BookmarkRefreshOutcome> outcomes;
            outcomes.reserve(pins.size());
            for (const auto& pin : pins) outcomes.push_back(classifyBookmark(pin, isMounted));
            return outcomes;
        };
    }
    if (!options_.fileTagResolver) options_.fileTagResolver = &LocationStore::defaultFileTagResolver;
    // Presenter reports arrive here on the main thread, only while the store exists.
    onPresenterConfirmedDeletion = [this](const model::UUID& id) { handlePresenterConfirmedDeletion(id); };
    // The hooks can capture plain `this` because registerPresenter's callbacks hold a locked
    // pointer to the store while they call one.
    onPresenterNeedsRecheck = [this](const model::UUID& id) { recheckPinnedLocation(id); };
    onPresenterAttributesChanged = [this](const model::UUID& id) { scheduleFileTagReloadForPin(id); };
}

LocationStore::~LocationStore() {
    if (bookmarkRefreshTask_) bookmarkRefreshTask_->cancelled->store(true);
    for (auto& [path, running] : fileTagTasks_) running.task.cancel();
    for (auto& [path, pending] : fileTagDebounceTasks_) pending.task.cancel();
    // Walks the map directly instead of calling removePresenter, which would erase entries during
    // the iteration.
    for (auto& [id, presenter] : presenters_.peek()) platform::FileCoordinator::removeFilePresenter(presenter.get());
}

// Injected defaults are borrowed, not owned, so they must outlive the store.
platform::Defaults& LocationStore::defaults() const {
    return options_.defaults ? *options_.defaults : platform::Defaults::standard();
}

// Data that decodes ends the load here, even when it is an empty list, so legacy pins cannot
// return after the user has removed every pin. Missing or undecodable data falls through to the
// legacy key.
void LocationStore::loadPinnedLocations() {
    if (auto bytes = defaults().dataForKey(defaultsKey)) {
        try {
            auto pins = PinnedLocation::decodeList(std::string(bytes->begin(), bytes->end()));
            // The sort is stable so that pins with equal numbers keep their stored order: 2, 0, 0
            // becomes the second pin, the third, then the first.
            std::stable_sort(pins.begin(), pins.end(), [](const PinnedLocation& a, const PinnedLocation& b) {
                return a.sortOrder < b.sortOrder;
            });
            pinnedLocations_.set(std::move(pins));
            {
                Span span("LocationStore.refreshBookmarks");
                refreshBookmarks(pinnedLocations_.peek());
            }
            {
                Span span("LocationStore.registerPresenters");
                for (const auto& pin : pinnedLocations_.peek()) registerPresenter(pin);
            }
            locationStoreLog().notice("Loaded {} pinned locations", platform::pub(pinnedLocations_.peek().size()));
            return;
        } catch (const std::exception&) {
            // Undecodable data stays under its key until the next persist replaces it.
        }
    }
    if (auto legacy = defaults().dataForKey(legacyDefaultsKey)) migrateLegacyPins(*legacy);
}

// Works on a separate array and touches the store only once everything has decoded. One entry that
// is not an object abandons the whole migration.
void LocationStore::migrateLegacyPins(const platform::Defaults::Bytes& bytes) {
    std::vector<PinnedLocation> pins;
    try {
        auto array = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
        if (!array.is_array()) return;
        nlohmann::ordered_json kept = nlohmann::ordered_json::array();
        for (auto& entry : array) {
            if (!entry.is_object()) return;
            auto kind = entry.find("kind");
            // A missing or non-text kind counts as a folder. Kinds "folder", "file" and none keep
            // the first and third entries, numbered 0 and 1, since the number is the count kept so
            // far.
            bool isFolder = kind == entry.end() || !kind->is_string() || kind->get<std::string>() == "folder";
            if (!isFolder) continue;
            entry.erase("kind");
            entry["sortOrder"] = static_cast<std::int64_t>(kept.size());
            kept.push_back(std::move(entry));
        }
        pins = PinnedLocation::decodeList(kept.dump());
    } catch (const std::exception&) {
        return; // silently: the legacy value stays, the list stays empty
    }
    pinnedLocations_.setIfChanged(pins);
    persist();
    defaults().remove(legacyDefaultsKey);
    refreshBookmarks(pins);
    for (const auto& pin : pins) registerPresenter(pin);
    locationStoreLog().notice("Migrated {} pinned locations from legacy format", platform::pub(pins.size()));
}

void LocationStore::persist() {
    try {
        auto text = PinnedLocation::encodeList(pinnedLocations_.peek());
        defaults().set(defaultsKey, platform::Defaults::Bytes(text.begin(), text.end()));
    } catch (const std::exception&) {
        // An encoding failure writes nothing; the list in memory stays as it is.
    }
}

std::vector<LocationStore::PinnedLocation> LocationStore::makePinnedLocations(
    const std::vector<platform::FileURL>& urls) const {
    std::unordered_set<std::string> pinned;
    // Stored paths are standardised first, because they are matched as plain text against
    // url.path() below.
    for (const auto& pin : pinnedLocations_.peek()) pinned.insert(platform::standardizedPath(pin.lastKnownPath));
    std::unordered_set<std::string> seen;
    std::vector<PinnedLocation> made;
    for (const auto& url : urls) {
        if (url.isEmpty()) continue;
        const std::string& path = url.path();
        struct stat st {};
        // stat follows symbolic links, so a link to a folder passes, while a missing path or a
        // plain file is skipped.
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // A path counts as seen before its bookmark is made, so a repeated URL is not tried again
        // even when the first attempt failed.
        if (pinned.count(path) || !seen.insert(path).second) continue;
        auto bookmark = platform::Bookmark::create(path);
        std::string name = url.lastPathComponent();
        if (!bookmark) {
            locationStoreLog().notice("Failed to create bookmark for {}: {}", platform::priv(name),
                                      bookmark.error().description());
            continue;
        }
        PinnedLocation pin;
        pin.id = model::UUID::random();
        pin.name = name;
        pin.bookmarkData = *bookmark;
        pin.lastKnownPath = path;
        // Counts only records actually made, so skipped URLs leave no gap: with 3 pins and 2
        // records made, the next gets 5.
        pin.sortOrder = static_cast<std::int64_t>(pinnedLocations_.peek().size() + made.size());
        made.push_back(std::move(pin));
    }
    return made;
}

// Does not look for duplicates; makePinnedLocations filters them against the list as it was then,
// so add its records before the list changes. `locations` must not be the store's own list, as a
// vector cannot insert a range of itself.
void LocationStore::addPinnedLocations(const std::vector<PinnedLocation>& locations) {
    if (locations.empty()) return;
    pinnedLocations_.mutate([&](auto& pins) { pins.insert(pins.end(), locations.begin(), locations.end()); });
    for (const auto& pin : locations) registerPresenter(pin);
    persist();
    syncPinnedLocationFileTags();
    for (const auto& pin : locations) locationStoreLog().notice("Pinned: {}", platform::priv(pin.name));
    sendTelemetry("location.pinned", {{"added_count", static_cast<std::int64_t>(locations.size())},
                                      {"pin_count", static_cast<std::int64_t>(pinnedLocations_.peek().size())}});
}

void LocationStore::promptToPinFolder() {
    if (!options_.folderPrompt) return;
    // The answer may come after the store is gone. The record is made only then, so a folder
    // pinned while the prompt was open is not pinned twice.
    std::weak_ptr<LocationStore> weak = weak_from_this();
    options_.folderPrompt->chooseFolder("Choose a folder to pin to the sidebar",
                                        [weak](std::optional<platform::FileURL> url) {
                                            auto store = weak.lock();
                                            if (!store || !url) return;
                                            store->addPinnedLocations(store->makePinnedLocations({*url}));
                                        });
}

void LocationStore::unpin(const PinnedLocation& location) {
    // `location` may be an element of the list replaced below: keep what is needed of it first.
    const auto id = location.id;
    const auto name = location.name;
    std::size_t before = pinnedLocations_.peek().size();
    auto pins = pinnedLocations_.peek();
    // The remaining pins keep their numbers: removing the middle of 0, 1, 2 leaves 0, 2, which
    // sorts the same. An unknown id returns below, before anything is written or reported.
    pins.erase(std::remove_if(pins.begin(), pins.end(), [&](const PinnedLocation& pin) { return pin.id == id; }),
               pins.end());
    if (pins.size() == before) return;
    pinnedLocations_.setIfChanged(std::move(pins));
    removePresenter(id);
    persist();
    syncPinnedLocationFileTags();
    locationStoreLog().notice("Removed pin: {}", platform::priv(name));
    sendTelemetry("location.unpinned", {{"pin_count", static_cast<std::int64_t>(pinnedLocations_.peek().size())}});
}

void LocationStore::movePin(std::int64_t from, std::int64_t to) {
    auto pins = pinnedLocations_.peek();
    if (from == to || from < 0 || from >= static_cast<std::int64_t>(pins.size()) || to < 0) return;
    auto pin = pins[static_cast<std::size_t>(from)];
    pins.erase(pins.begin() + from);
    // `to` is a position in the list without the moved pin. Moving A, B, C, D from 0 to 2 gives B,
    // C, A, D; a `to` of 9 is cut to 3, the end.
    auto at = std::min<std::int64_t>(to, static_cast<std::int64_t>(pins.size()));
    pins.insert(pins.begin() + at, std::move(pin));
    // The numbers must follow the new order, because loadPinnedLocations sorts by them. This also
    // closes gaps left by unpin.
    for (std::size_t i = 0; i < pins.size(); ++i) pins[i].sortOrder = static_cast<std::int64_t>(i);
    // Pins compare by id: a new order notifies, renumbering alone does not.
    if (!pinnedLocations_.setIfChanged(pins)) pinnedLocations_.setQuietly(std::move(pins));
    locationStoreLog().notice("[LocationStore] movePin from={} to={}", platform::pub(from), platform::pub(to));
    persist();
}

// Reads through get(), like the observed accessors in the header, whereas the methods that change
// the list read through peek().
bool LocationStore::isPinned(const platform::FileURL& url) const {
    if (url.isEmpty()) return false;
    for (const auto& pin : pinnedLocations_.get()) {
        if (folderURL(pin.lastKnownPath) == url) return true;
    }
    return false;
}

// Answers a copy, which stays valid when the list changes later.
std::optional<LocationStore::PinnedLocation> LocationStore::pinnedLocationWithID(const model::UUID& id) const {
    for (const auto& pin : pinnedLocations_.get()) {
        if (pin.id == id) return pin;
    }
    return std::nullopt;
}

// Keeps one presenter per pin id and does nothing when there is one already. For a pin whose path
// has changed, call removePresenter first, or the presenter for the old folder stays.
void LocationStore::registerPresenter(const PinnedLocation& location) {
    if (presenters_.peek().count(location.id)) return;
    std::weak_ptr<LocationStore> weak = weak_from_this();
    // Each callback only hands the id to the main thread, where the store (if it still exists)
    // acts on it.
    auto forward = [weak](std::function<void(const model::UUID&)> LocationStore::*hook) {
        return [weak, hook](const model::UUID& id) {
            // The pointer is locked only inside the main-thread block, so the reporting thread
            // never holds the last reference and cannot end up destroying the store. The hook is
            // looked up at that moment, and an empty one is skipped.
            platform::dispatchToMain([weak, hook, id] {
                auto store = weak.lock();
                if (store && (store.get()->*hook)) (store.get()->*hook)(id);
            });
        };
    };
    auto presenter = std::make_shared<PinnedLocationPresenter>(
        location.id, folderURL(location.lastKnownPath), forward(&LocationStore::onPresenterConfirmedDeletion),
        forward(&LocationStore::onPresenterNeedsRecheck), forward(&LocationStore::onPresenterAttributesChanged));
    platform::FileCoordinator::addFilePresenter(presenter);
    // With watching off, the presenter is still registered with the coordinator and kept in the
    // map.
    if (options_.watchFolders) presenter->startWatching();
    presenters_.mutate([&](auto& map) { map.emplace(location.id, presenter); });
}

void LocationStore::removePresenter(const model::UUID& id) {
    auto it = presenters_.peek().find(id);
    if (it == presenters_.peek().end()) return;
    platform::FileCoordinator::removeFilePresenter(it->second.get());
    it->second->stopWatching();
    // Erased last: until here the map entry keeps the presenter alive for the two calls above, and
    // `it` is invalid afterwards.
    presenters_.mutate([&](auto& map) { map.erase(id); });
}

} // namespace penvarro::filetree
