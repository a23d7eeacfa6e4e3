#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "git/GitCommandRunner.h"
#include "git/GitFileStatusRules.h"
#include "platform/FileURL.h"

// Turning `git status` output into file statuses, folder roll-ups and the set of new files.
// Pure functions, safe on any thread.

namespace penvarro::git {

// File statuses keyed by standardized file URL, in path order.
using GitFileStatusMap = std::map<platform::FileURL, GitFileStatus>;
// Rolled-up statuses keyed by standardized path.
using GitDirectoryStatusMap = std::unordered_map<std::string, GitFileStatus>;

// What one status run yields.
struct GitStatusResult {
    GitFileStatusMap fileStatuses;
    GitDirectoryStatusMap directoryStatusesByPath;
    // Files the last commit does not hold ("??", or staged as added or copied).
    std::set<platform::FileURL> createdInHead;
    // Records whose codes git does not define (skipped).
    int unknownCodeCount = 0;
    friend bool operator==(const GitStatusResult&, const GitStatusResult&) = default;
};

// Parses NUL-separated porcelain v1 records as bytes; paths are joined to `base`. Records
// shorter than 3 bytes, with an empty path or with codes git does not define are skipped;
// a later record with a status replaces an earlier one for that path.
GitStatusResult parseGitStatusPorcelain(std::string_view output, const platform::FileURL& base);

// The status of every changed file's own path and of each folder above it, up to and
// including `rootPath` (never above it); the higher priority wins, and on equal priority
// the file met first in path order.
GitDirectoryStatusMap rollUpDirectoryStatuses(const GitFileStatusMap& files,
                                              const std::optional<std::string>& rootPath);

// What moved from one published status to the next: every file whose status differs and every
// folder whose roll-up differs (a changed file's own path is a file only), with the status each
// has in `after`.
model::GitStatusChange statusChangeBetween(const GitFileStatusMap& filesBefore,
                                           const GitDirectoryStatusMap& foldersBefore,
                                           const GitFileStatusMap& filesAfter,
                                           const GitDirectoryStatusMap& foldersAfter);

// Moves keys below `from` (a resolved folder) under `to` (the same folder as the caller
// names it, through a link). Nothing changes when the two are equal.
void mapStatusKeys(GitStatusResult& result, const std::string& from, const std::string& to);

// Runs `git status` for `location` and builds the result; nothing when git failed (so a
// failed run is never taken for a clean tree). Blocking: background work only.
std::optional<GitStatusResult> computeGitStatus(const platform::FileURL& location,
                                                const std::optional<platform::FileURL>& repoRoot,
                                                const GitEnvironment& environment);

// The fixed arguments of the status run.
const std::vector<std::string>& gitStatusArguments();

// `path` with symbolic links resolved (realpath); nothing when it does not exist.
std::optional<std::string> resolvedPath(const std::string& path);

} // namespace penvarro::git
