#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "git/GitStatusService.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::git {

// One GitStatusService per folder, shared by everyone who needs that folder's Git state and
// counted by acquire and release: the first acquire creates the service and starts its
// detection and first refresh; the release that brings the count to zero stops it. Keys are
// standardized paths ("/a/b/../c" is "/a/c"); links are not followed. Main thread only.
class GitServiceRegistry {
public:
    GitServiceRegistry() = default;
    ~GitServiceRegistry();
    GitServiceRegistry(const GitServiceRegistry&) = delete;
    GitServiceRegistry& operator=(const GitServiceRegistry&) = delete;

    // The process-wide registry (created on first use, lives until the program ends).
    static GitServiceRegistry& shared();

    // The service of `location`, made on the first acquire. The caller owes one release.
    std::shared_ptr<GitStatusService> acquire(const platform::FileURL& location);
    // Gives back one reference; the last one stops the service. An unbalanced release is
    // logged and changes nothing.
    void release(const platform::FileURL& location);
    // Completes when the location's first detection and refresh have finished; at once when
    // the location has no entry. The caller waits for the initialization current when it asked.
    platform::Task<void> waitForInitialization(const platform::FileURL& location);

    // Acquires not yet matched by releases (0 when absent).
    std::int64_t referenceCount(const platform::FileURL& location) const;
    // Locations with at least one reference.
    std::size_t entryCount() const { return entries_.size(); }

private:
    struct Entry {
        std::shared_ptr<GitStatusService> service;
        std::int64_t refCount = 0;
        platform::DetachedTask initialization;
        platform::AsyncEvent initialized;
    };
    std::unordered_map<platform::FileURL, Entry> entries_;
};

} // namespace penvarro::git
