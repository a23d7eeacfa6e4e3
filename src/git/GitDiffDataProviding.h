#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "git/GitStatusComputation.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::git {

// What a current-file tracker and the diff service read of a folder's Git state. Reads of
// the four properties are observed (platform/Observation). Main thread.
class GitDiffDataProviding {
public:
    virtual ~GitDiffDataProviding() = default;
    virtual const GitFileStatusMap& fileStatuses() const = 0;
    virtual const std::set<platform::FileURL>& createdInHead() const = 0;
    virtual const std::optional<platform::FileURL>& repoRoot() const = 0;
    virtual std::uint64_t statusRevision() const = 0;
    // The file's committed text; nothing when there is none (new file, no repository,
    // outside the repository, not UTF-8).
    virtual platform::Task<std::optional<std::string>> headContent(platform::FileURL file) = 0;
};

} // namespace penvarro::git
