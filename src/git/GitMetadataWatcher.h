#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "git/GitRepositoryInfo.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::git {

class GitMetadataEventSource;

// Watches a repository's own bookkeeping (index, HEAD, branches, merges and rebases in
// progress) and calls back once, 0.5 s after the last relevant change of a burst. Changes to
// the working files are not its concern. Main thread only.
class GitMetadataWatcher {
public:
    explicit GitMetadataWatcher(GitRepositoryInfo repository);
    ~GitMetadataWatcher();
    GitMetadataWatcher(const GitMetadataWatcher&) = delete;
    GitMetadataWatcher& operator=(const GitMetadataWatcher&) = delete;

    // Runs on the main thread after a debounced batch of relevant changes. Set before start().
    std::function<void()> onGitMetadataChanged;

    // The repository watched; never changes.
    const GitRepositoryInfo& repository() const { return repository_; }

    // (Re)starts watching: stops, forgets pending changes, then watches the git directories
    // that exist now. Harmless when none exists.
    void start();
    // Stops watching and cancels a pending callback. Pending paths stay until the owner
    // clears them (or the next start).
    void stop();
    // True while an event source runs.
    bool isWatching() const { return source_ != nullptr; }

    // Relevant changes not yet reported.
    const std::set<platform::FileURL>& pendingPaths() const { return pendingPaths_; }
    void clearPendingPaths() { pendingPaths_.clear(); }

    // The existing git directories to watch, in order, without duplicates.
    std::vector<platform::FileURL> watchedDirectories() const;
    // Takes a batch of changed paths from the event source.
    void handleEvents(const std::vector<std::string>& paths);
    // Whether a change of `url` can change file statuses.
    bool isRelevant(const platform::FileURL& url) const;

    // The path lexically normalised, without a trailing "/", with a leading "/private"
    // dropped before var, tmp and etc (so both sides of a comparison agree).
    static std::string normalizedEventPath(std::string_view path);
    // Relevance of a path relative to the git directory (nothing: not below it).
    static bool isRelevantGitDirPath(std::optional<std::string_view> relative);
    // Relevance of a path relative to the common git directory.
    static bool isRelevantCommonDirPath(std::optional<std::string_view> relative);

    // The quiet time before the callback (tests change it).
    std::chrono::milliseconds debounceDelay{500};

private:
    void scheduleFlush();
    void flushPendingChanges();

    GitRepositoryInfo repository_;
    std::unique_ptr<GitMetadataEventSource> source_;
    std::optional<platform::DetachedTask> debounceTask_;
    std::set<platform::FileURL> pendingPaths_;
    // Held weakly by the debounce task, so a task outliving the watcher does nothing.
    std::shared_ptr<GitMetadataWatcher*> self_;
};

} // namespace penvarro::git
