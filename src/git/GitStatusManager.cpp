/*
 * Keeps a git service and a folder watcher for each pinned folder that exists, and passes on
 * changes of the pin's own status. syncServices compares the wanted pins with those held and adds
 * or removes the difference, first at creation and later from the observation loop. Adding a pin
 * acquires its service at once but starts the watcher only after the service's initialization;
 * removal undoes both. While a pin has no repository, status queries and watcher events retry the
 * detection, with one recorded task per folder. Callbacks and tasks hold the manager weakly.
 */
#include "git/GitStatusManager.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/Log.h"
#include "platform/MainThread.h"

namespace penvarro::git {

namespace {

const platform::Logger& gitStatusManagerLog() {
    static const platform::Logger log{"com.penvarro.app", "GitStatusManager"};
    return log;
}

// stat follows links, so a link that leads to a folder counts as one.
bool isFolder(const platform::FileURL& url) {
    struct stat info {};
    return ::stat(url.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Clears the recorded task of `key` when the re-detection ends, however it ends.
struct ForgetTaskOnExit {
    std::weak_ptr<GitStatusManager> manager;
    std::function<void(GitStatusManager&)> forget;
    ~ForgetTaskOnExit() {
        if (auto m = manager.lock()) forget(*m);
    }
};

} // namespace

platform::FileURL GitStatusManager::locationKey(const model::PinnedLocation& pin) {
    return platform::FileURL(platform::FileURL::standardizePath(pin.lastKnownPath), true);
}

// The set-up runs here and not in the constructor because it calls weak_from_this, which gives an
// empty pointer until a shared_ptr owns the manager.
std::shared_ptr<GitStatusManager> GitStatusManager::create(Options options) {
    auto manager = std::shared_ptr<GitStatusManager>(new GitStatusManager(std::move(options)));
    manager->syncServices();
    manager->startLocationLoop();
    return manager;
}

std::shared_ptr<GitStatusManager> GitStatusManager::create(std::shared_ptr<filetree::LocationStore> store,
                                                           GitServiceRegistry* registry) {
    Options options;
    // The lambda shares ownership of the store, so the store lives at least as long as these
    // options.
    options.pinnedLocations = [store] { return store->pinnedLocations(); };
    options.registry = registry;
    return create(std::move(options));
}

GitStatusManager::GitStatusManager(Options options)
    : options_(std::move(options)), registry_(options_.registry ? *options_.registry : GitServiceRegistry::shared()) {
    // Hooks left empty get defaults here, so the other methods can call them without a test.
    if (!options_.clock) options_.clock = [] { return std::chrono::steady_clock::now(); };
    if (!options_.pinnedLocations) options_.pinnedLocations = [] { return std::vector<model::PinnedLocation>{}; };
}

GitStatusManager::~GitStatusManager() {
    if (locationLoop_) locationLoop_->setIsActive(false);
    // The manager's weak pointers no longer lock at this point, so a task that ends during cancel
    // cannot erase from the map being walked.
    for (auto& [key, running] : repoDetectionTasks_) running.task.cancel();
    // Collected first, because removePinService erases from pinServices_ and would upset a loop
    // running over it.
    std::vector<platform::FileURL> keys;
    for (const auto& [key, pin] : pinServices_) keys.push_back(key);
    for (const auto& key : keys) removePinService(key);
}

void GitStatusManager::startLocationLoop() {
    std::weak_ptr<GitStatusManager> weak = weak_from_this();
    locationLoop_ = platform::ObservationLoop::make(
        [weak] {
            // Reads the pins and drops the value; syncServices, called from the second callback,
            // reads them again for use.
            if (auto self = weak.lock()) (void)self->options_.pinnedLocations();
        },
        [weak] {
            if (auto self = weak.lock()) self->syncServices();
        });
}

void GitStatusManager::syncServices() {
    platform::assertMainThread("GitStatusManager::syncServices");
    // A set, so two pins that name the same folder share one service and one registry reference.
    std::set<platform::FileURL> wanted;
    for (const auto& pin : options_.pinnedLocations()) {
        if (pin.lastKnownPath.empty()) continue;
        wanted.insert(locationKey(pin));
    }
    std::vector<platform::FileURL> removed;
    for (const auto& [key, pin] : pinServices_)
        if (!wanted.contains(key)) removed.push_back(key);
    for (const auto& key : removed) removePinService(key);
    // Folders no longer pinned are forgotten, so that pinning one again while it is still missing
    // logs the skip once more.
    std::erase_if(missingFolders_, [&](const platform::FileURL& key) { return !wanted.contains(key); });

    for (const auto& key : wanted) {
        // Comes before the disk test: a pin that has its service keeps it even if the folder
        // vanishes, until the pin itself goes.
        if (pinServices_.contains(key)) continue;
        if (!isFolder(key)) {
            // A pin whose folder vanished gets nothing; it is tried again when the pins change.
            if (missingFolders_.insert(key).second)
                gitStatusManagerLog().notice("Skipped git service for missing folder: {}", platform::priv(key.path()));
            continue;
        }
        missingFolders_.erase(key);
        addPinService(key);
    }
}

// `key` must not refer to the key stored inside pinServices_, because it is still used after the
// erase. The callers pass keys from their own lists.
void GitStatusManager::removePinService(const platform::FileURL& key) {
    auto it = pinServices_.find(key);
    if (it == pinServices_.end()) return;
    // Moved out so that the service and watcher live until the end of the method. The listener and
    // the watcher callback are detached before the registry gets its reference back, so stopping
    // the service tells nobody about a pin that is leaving.
    PinGitState pin = std::move(it->second);
    pin.service->removeStatusChangeListener(pin.listenerToken);
    pin.watcher->stop();
    pin.watcher->onDirectoryChanged = nullptr;
    pinServices_.erase(it);
    registry_.release(key);
    if (auto task = repoDetectionTasks_.find(key); task != repoDetectionTasks_.end()) {
        task->second.task.cancel();
        repoDetectionTasks_.erase(task);
    }
    // Without this, a folder pinned again soon after would have to wait out the interval of its
    // earlier attempt.
    repoDetectionAttempts_.erase(key);
    gitStatusManagerLog().notice("Removed git service for: {}", platform::pub(key.path()));
}

void GitStatusManager::addPinService(const platform::FileURL& key) {
    // This is the one reference that removePinService gives back.
    auto service = registry_.acquire(key);
    auto watcher = std::make_shared<platform::FileSystemWatcher>(options_.watcherDebounce);
    std::weak_ptr<GitStatusManager> weakSelf = weak_from_this();
    std::weak_ptr<GitStatusService> weakService = service;

    // Of what moved below the pin, only the pin's own roll-up is its row's.
    const auto token = service->addStatusChangeListener([weakSelf, key](const model::GitStatusChange& change) {
        auto self = weakSelf.lock();
        // A null pointer means the change does not concern the pin's folder. A pointer to an empty
        // status means its roll-up was cleared, and that must still be passed on.
        const auto* status = change.find(key.path(), true);
        if (!self || !status) return;
        model::GitStatusChange pinChange;
        pinChange.folders.emplace(key.path(), *status);
        self->listeners_.tell(pinChange);
    });

    // The changed paths are ignored; the event is only a signal. Without a repository it forces a
    // detection, since the change may be a new one being made. The captures are weak because the
    // manager owns the watcher, and a strong one would keep both alive for good.
    watcher->onDirectoryChanged = [weakSelf, weakService, key](const std::unordered_set<platform::FileURL>&) {
        auto self = weakSelf.lock();
        auto s = weakService.lock();
        if (!self || !s) return;
        if (s->hasRepository())
            s->refresh(GitStatusRefreshReason::fileSystemChanged);
        else
            self->retryRepositoryDetection(key, s, true);
    };

    // Recorded before the listeners are told and before the task below starts: a listener that
    // asks for the status finds the service, and the task compares its watcher with this entry.
    pinServices_.emplace(key, PinGitState{service, watcher, token});
    // A service another user had already published through: the pin's row, perhaps made before
    // the pin had its service, is told the roll-up it has.
    if (auto status = service->status(key, true)) {
        model::GitStatusChange change;
        change.folders.emplace(key.path(), status);
        listeners_.tell(change);
    }

    // A plain pointer lets the task wait without keeping the manager alive. The task uses it only
    // to begin the wait.
    GitServiceRegistry* registry = &registry_;
    platform::detach(
        [weakSelf, watcher, key, registry]() -> platform::Task<void> {
            auto initialization = registry->waitForInitialization(key);
            co_await std::move(initialization);
            auto self = weakSelf.lock();
            if (!self) co_return;
            // Only the very watcher of a pin still present: a pin removed (or removed and
            // pinned again) meanwhile is never watched by this task.
            auto it = self->pinServices_.find(key);
            if (it == self->pinServices_.end() || it->second.watcher != watcher) co_return;
            gitStatusManagerLog().debug("Watching the repository metadata of: {}", platform::priv(key.path()));
            // Started this late so that events during the first detection, when there is no
            // repository yet, do not force further detections beside it.
            watcher->start(key);
        },
        platform::StartMode::Immediately);

    gitStatusManagerLog().notice("Added git service for: {}", platform::pub(key.path()));
}

std::optional<GitFileStatus> GitStatusManager::status(const platform::FileURL& pinFolder) {
    const auto key = folderKey(pinFolder);
    auto it = pinServices_.find(key);
    if (it == pinServices_.end()) return std::nullopt;
    auto service = it->second.service;
    // A plain query can thus start background work. It does not wait for the outcome: the value
    // returned is what the service holds now.
    if (!service->hasRepository()) retryRepositoryDetection(key, service, false);
    return service->status(key, true);
}

void GitStatusManager::retryRepositoryDetection(const platform::FileURL& location,
                                                const std::shared_ptr<GitStatusService>& service, bool force) {
    platform::assertMainThread("GitStatusManager::retryRepositoryDetection");
    const auto key = folderKey(location);
    // Holds for forced calls too; `force` skips only the interval below.
    if (repoDetectionTasks_.contains(key)) return;
    const auto now = options_.clock();
    if (!force) {
        auto last = repoDetectionAttempts_.find(key);
        // The interval runs from the start of the last attempt, forced or not. An attempt exactly
        // one interval old no longer blocks.
        if (last != repoDetectionAttempts_.end() && now - last->second < repoDetectionRetryInterval) return;
    }
    repoDetectionAttempts_[key] = now;
    ++detectionStartCount_;

    // Tells apart tasks for the same folder. If task 4 is cancelled with its pin and task 5 is
    // recorded after the folder is pinned again, a late end of task 4 finds id 5 and leaves that
    // record alone.
    const std::uint64_t id = detectionStartCount_;
    std::weak_ptr<GitStatusManager> weakSelf = weak_from_this();
    std::weak_ptr<GitStatusService> weakService = service;
    // Starts on a later turn, so the task is recorded before it can end.
    auto task = platform::detach(
        [weakSelf, weakService, key, id]() -> platform::Task<void> {
            ForgetTaskOnExit forget{weakSelf, [key, id](GitStatusManager& m) {
                                        auto it = m.repoDetectionTasks_.find(key);
                                        if (it != m.repoDetectionTasks_.end() && it->second.id == id)
                                            m.repoDetectionTasks_.erase(it);
                                    }};
            auto s = weakService.lock();
            if (!s) co_return;
            auto detection = s->detectRepository();
            // Dropped for the length of the wait, so that this coroutine does not keep a released
            // service alive; it is locked again afterwards.
            s.reset();
            co_await std::move(detection);
            // Removing the pin cancels this task, and this check comes before the refresh so that
            // a cancelled task does not ask for one.
            co_await platform::checkCancellation();
            s = weakService.lock();
            if (s && s->hasRepository()) s->refresh(GitStatusRefreshReason::manual);
        },
        platform::StartMode::NextTurn);
    repoDetectionTasks_.insert_or_assign(key, DetectionTask{id, task});
}

std::vector<platform::FileURL> GitStatusManager::pinKeys() const {
    std::vector<platform::FileURL> keys;
    for (const auto& [key, pin] : pinServices_) keys.push_back(key);
    // Sorted here, so the result does not depend on the order in which pinServices_ is walked.
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::shared_ptr<GitStatusService> GitStatusManager::serviceFor(const platform::FileURL& key) const {
    auto it = pinServices_.find(folderKey(key));
    return it == pinServices_.end() ? nullptr : it->second.service;
}

// The pointer is borrowed: removing the pin may destroy the watcher, so it must not be kept across
// a sync. It is null for a folder without a service.
const platform::FileSystemWatcher* GitStatusManager::watcherFor(const platform::FileURL& key) const {
    auto it = pinServices_.find(folderKey(key));
    return it == pinServices_.end() ? nullptr : it->second.watcher.get();
}

} // namespace penvarro::git
