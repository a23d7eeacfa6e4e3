#pragma once

#include <optional>
#include <string>

#include "git/GitCommandRunner.h"
#include "platform/FileURL.h"

namespace penvarro::git {

// Which repository holds a folder: its working tree, its git directories and its branch.
struct GitRepositoryInfo {
    // Top folder of the working tree.
    platform::FileURL repoRoot;
    // The git directory (".git", or the per-worktree folder of a linked worktree).
    platform::FileURL absoluteGitDir;
    // The common git directory; equal to absoluteGitDir except in linked worktrees.
    platform::FileURL commonGitDir;
    // Full name of the current branch ("refs/heads/main"), or "HEAD" when detached.
    std::string headReference;

    friend bool operator==(const GitRepositoryInfo&, const GitRepositoryInfo&) = default;

    // Asks git (up to four runs, stopping at the first failure) which repository contains
    // `folder`. Blocking: background work only. Nothing when the folder is in no repository,
    // does not exist, or git cannot be run.
    static std::optional<GitRepositoryInfo> detect(const platform::FileURL& folder);
    // The same with an explicit environment (sanitized by the runner).
    static std::optional<GitRepositoryInfo> detect(const platform::FileURL& folder, const GitEnvironment& environment);
};

// `output` without one trailing line feed (git's own), so paths that end in blanks survive.
std::string stripGitLineFeed(std::string output);

} // namespace penvarro::git
