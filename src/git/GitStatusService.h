#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "git/GitDiffDataProviding.h"
#include "git/GitMetadataWatcher.h"
#include "git/GitStatusComputation.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/ListenerList.h"
#include "platform/Observation.h"

namespace penvarro::git {

// The Git state of one folder of the user's: the repository that holds it, the status of
// every changed file below it, the roll-up to the folders above those files and the files
// new since the last commit. Published through observable properties and `statusRevision`,
// which changes once per applied refresh, and told to the status listeners as the files and
// folders whose status moved. `git` runs in background work; a result is applied
// only while the generation it started with is current. Main thread only; always held by
// shared_ptr (background work holds it weakly).
class GitStatusService : public GitDiffDataProviding, public std::enable_shared_from_this<GitStatusService> {
public:
    // A service for `location` (standardized); runs no git.
    static std::shared_ptr<GitStatusService> create(const platform::FileURL& location);
    ~GitStatusService() override;
    GitStatusService(const GitStatusService&) = delete;
    GitStatusService& operator=(const GitStatusService&) = delete;

    // Finds the repository (in the background) and replaces the metadata watcher.
    platform::Task<void> detectRepository();
    // Starts a status refresh; returns at once. Without a repository it only empties what
    // was published.
    void refresh(GitStatusRefreshReason reason);
    // Cancels work, drops the watcher and publishes the empty state once.
    void stop();
    // Completes when the latest refresh task has ended (applied, dropped or cancelled); at
    // once when there is none.
    platform::Task<void> waitForRefreshTask();
    // True while a refresh task runs.
    bool hasRefreshTask() const { return refreshDone_.has_value() && !refreshDone_->isSet(); }

    bool hasRepository() const { return repoRoot().has_value(); }
    // Told, on the main thread, each time a published status moves any file's or folder's
    // status, with those files and folders; a publication that moves none is not told.
    using StatusChangeListener = std::function<void(const model::GitStatusChange&)>;
    // Returns the token that removes the listener.
    std::uint64_t addStatusChangeListener(StatusChangeListener listener) { return listeners_.add(std::move(listener)); }
    // A listener removed while a change is being told is not called for it.
    void removeStatusChangeListener(std::uint64_t token) { listeners_.remove(token); }

    // The status of a file (observed read) or folder (roll-up, not observed); nothing when
    // it has none.
    std::optional<GitFileStatus> status(const platform::FileURL& url, bool isDirectory) const;

    const GitFileStatusMap& fileStatuses() const override { return fileStatuses_.get(); }
    const std::set<platform::FileURL>& createdInHead() const override { return createdInHead_.get(); }
    const std::optional<platform::FileURL>& repoRoot() const override { return repoRoot_.get(); }
    std::uint64_t statusRevision() const override { return statusRevision_.get(); }
    platform::Task<std::optional<std::string>> headContent(platform::FileURL file) override;
    platform::Task<HeadContentLookup> lookUpHeadContent(platform::FileURL file) override;

    // Rolled-up statuses by standardized path (not observed: read after statusRevision changes).
    const GitDirectoryStatusMap& directoryStatusesByPath() const { return directoryStatusesByPath_; }
    const platform::FileURL& locationDirectory() const { return locationDirectory_; }
    std::uint64_t refreshGeneration() const { return refreshGeneration_; }
    GitMetadataWatcher* metadataWatcher() const { return metadataWatcher_.get(); }

    // Applies a finished status computation (what a refresh task does on the main thread).
    // Exposed for measurement; callers use refresh().
    void applyRefreshResult(GitStatusResult result, GitStatusRefreshReason reason);

private:
    explicit GitStatusService(const platform::FileURL& location);
    void installMetadataWatcher(const std::optional<GitRepositoryInfo>& repository);
    // Publishes new statuses, raises the revision and tells the listeners what moved. Observers
    // of the file and new-file sets are woken on a real change, or always with `notifyAlways`.
    void publish(GitFileStatusMap files, GitDirectoryStatusMap folders, std::set<platform::FileURL> createdInHead,
                 bool notifyAlways = false);

    platform::Observable<std::optional<platform::FileURL>> repoRoot_;
    platform::Observable<GitFileStatusMap> fileStatuses_;
    GitDirectoryStatusMap directoryStatusesByPath_;
    platform::Observable<std::set<platform::FileURL>> createdInHead_;
    platform::Observable<std::uint64_t> statusRevision_{0};
    platform::FileURL locationDirectory_;
    std::uint64_t refreshGeneration_ = 0;
    std::optional<platform::DetachedTask> refreshTask_;
    std::optional<platform::AsyncEvent> refreshDone_;
    std::unique_ptr<GitMetadataWatcher> metadataWatcher_;
    platform::ListenerList<model::GitStatusChange> listeners_;
};

} // namespace penvarro::git
