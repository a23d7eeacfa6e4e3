#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "git/GitDiffDataProviding.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"
#include "platform/ObservationLoop.h"

namespace penvarro::git {

// The Git state of one file as one folder's service sees it: the committed text, whether the
// file has uncommitted changes, and a revision that moves once per published change. It
// recomputes itself after every status refresh of its provider. Main thread only; always
// held by shared_ptr (its tasks and loop hold it weakly).
class FileGitState : public std::enable_shared_from_this<FileGitState> {
public:
    // A state for `fileURL` that has already started its first refresh and follows the
    // provider's statuses.
    static std::shared_ptr<FileGitState> create(const platform::FileURL& fileURL,
                                                std::shared_ptr<GitDiffDataProviding> provider);
    ~FileGitState();
    FileGitState(const FileGitState&) = delete;
    FileGitState& operator=(const FileGitState&) = delete;

    const platform::FileURL& fileURL() const { return fileURL_; }
    const std::shared_ptr<GitDiffDataProviding>& provider() const { return provider_; }
    // Observed reads.
    const std::optional<std::string>& headContent() const { return headContent_.get(); }
    bool hasUncommittedChanges() const { return hasUncommittedChanges_.get(); }
    std::uint64_t revision() const { return revision_.get(); }

    // True while a refresh runs.
    bool isRefreshing() const { return currentTask_.has_value() && !currentTask_->isFinished(); }

    // Starts a new refresh, superseding a running one.
    void refresh();
    // Applies one refresh result of generation `generation` (older or equal ones are dropped).
    void applyResult(std::uint64_t generation, std::optional<std::string> head, bool changed);
    // Ends the work: no task, no loop; the published values stay.
    void stop();

private:
    FileGitState(const platform::FileURL& fileURL, std::shared_ptr<GitDiffDataProviding> provider);
    void startObserving();

    platform::FileURL fileURL_;
    std::shared_ptr<GitDiffDataProviding> provider_;
    platform::Observable<std::optional<std::string>> headContent_;
    platform::Observable<bool> hasUncommittedChanges_{false};
    platform::Observable<std::uint64_t> revision_{0};
    std::uint64_t requestGeneration_ = 0;
    std::uint64_t latestAppliedGeneration_ = 0;
    std::shared_ptr<platform::ObservationLoop> observationLoop_;
    std::optional<platform::DetachedTask> currentTask_;
};

} // namespace penvarro::git
