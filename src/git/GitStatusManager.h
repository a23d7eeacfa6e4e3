#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "git/GitServiceRegistry.h"
#include "git/GitStatusService.h"
#include "filetree/LocationStore.h"
#include "model/PinnedLocation.h"
#include "platform/Async.h"
#include "platform/FileSystemWatcher.h"
#include "platform/FileURL.h"
#include "platform/ListenerList.h"
#include "platform/ObservationLoop.h"

namespace penvarro::git {

// The Git state of every pinned folder for the sidebar: one service (shared through the
// registry) and one folder watcher per pin; the pin folders whose rolled-up status moved are
// told to the status listeners. Follows the pin list as folders are pinned, unpinned and
// moved. Main thread only; always held by shared_ptr.
class GitStatusManager : public std::enable_shared_from_this<GitStatusManager> {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        // The pins, read under observation tracking (the location store's pinnedLocations).
        std::function<std::vector<model::PinnedLocation>()> pinnedLocations;
        // Where services are acquired (GitServiceRegistry::shared() when null).
        GitServiceRegistry* registry = nullptr;
        // The monotonic clock of the re-detection throttle (steady_clock::now when unset).
        Clock clock;
        // The quiet time of each pin's folder watcher.
        std::chrono::milliseconds watcherDebounce = platform::FileSystemWatcher::defaultDebounce;
    };

    static constexpr std::chrono::milliseconds repoDetectionRetryInterval{2000};

    static std::shared_ptr<GitStatusManager> create(Options options);
    // The program's manager: follows the pins of `store` (kept alive by the manager).
    static std::shared_ptr<GitStatusManager> create(std::shared_ptr<filetree::LocationStore> store,
                                                    GitServiceRegistry* registry = nullptr);
    ~GitStatusManager();
    GitStatusManager(const GitStatusManager&) = delete;
    GitStatusManager& operator=(const GitStatusManager&) = delete;

    // The status of a pinned folder (rolled up from everything below it); none for a folder
    // that is no pin's or has none. May start a throttled re-detection.
    std::optional<GitFileStatus> status(const platform::FileURL& pinFolder);
    // Detects the repository of a pin's folder again: at most one run per folder at a time;
    // unforced runs at most once per 2 s.
    void retryRepositoryDetection(const platform::FileURL& location, const std::shared_ptr<GitStatusService>& service,
                                  bool force);
    // `listener` is told, each time a pin's service publishes, the pin folders (by standardized
    // path, as `folders`) whose rolled-up status moved, with the status each has now. A pin row
    // made later reads status() once. Returns the token that removes the listener.
    std::uint64_t addStatusChangeListener(std::function<void(const model::GitStatusChange&)> listener) {
        return listeners_.add(std::move(listener));
    }
    void removeStatusChangeListener(std::uint64_t token) { listeners_.remove(token); }

    // The location key of a pin: its folder path, standardized, as a folder URL.
    static platform::FileURL locationKey(const model::PinnedLocation& pin);

    // For tests and diagnostics.
    std::vector<platform::FileURL> pinKeys() const;
    std::shared_ptr<GitStatusService> serviceFor(const platform::FileURL& key) const;
    const platform::FileSystemWatcher* watcherFor(const platform::FileURL& key) const;
    bool isDetecting(const platform::FileURL& key) const { return repoDetectionTasks_.contains(folderKey(key)); }
    // Re-detections started since creation.
    std::uint64_t detectionStartCount() const { return detectionStartCount_; }

private:
    struct PinGitState {
        std::shared_ptr<GitStatusService> service;
        std::shared_ptr<platform::FileSystemWatcher> watcher;
        std::uint64_t listenerToken = 0;
    };

    explicit GitStatusManager(Options options);
    static platform::FileURL folderKey(const platform::FileURL& url) { return platform::FileURL(url.path(), true); }
    void syncServices();
    void addPinService(const platform::FileURL& key);
    void removePinService(const platform::FileURL& key);
    void startLocationLoop();

    Options options_;
    GitServiceRegistry& registry_;
    platform::ListenerList<model::GitStatusChange> listeners_;
    std::unordered_map<platform::FileURL, PinGitState> pinServices_;
    std::shared_ptr<platform::ObservationLoop> locationLoop_;
    struct DetectionTask {
        std::uint64_t id;
        platform::DetachedTask task;
    };
    std::unordered_map<platform::FileURL, DetectionTask> repoDetectionTasks_;
    std::unordered_map<platform::FileURL, std::chrono::steady_clock::time_point> repoDetectionAttempts_;
    // Pins skipped because their folder is missing, so each is logged once.
    std::set<platform::FileURL> missingFolders_;
    std::uint64_t detectionStartCount_ = 0;
};

} // namespace penvarro::git
