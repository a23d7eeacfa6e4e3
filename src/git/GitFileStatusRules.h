#pragma once

#include <optional>
#include <string_view>

#include "model/GitFileStatus.h"

namespace penvarro::git {

using model::GitFileStatus;

// Folder roll-up priority: conflict 4, deleted 3, modified 2, added and untracked 1.
int rollUpPriority(GitFileStatus status);

// "modified", "added", ... (logs and tests).
std::string_view gitFileStatusName(GitFileStatus status);

// Why a refresh was asked for; only logged.
enum class GitStatusRefreshReason { manual, fileSystemChanged, gitMetadataChanged };

// "manual", "fileSystemChanged", "gitMetadataChanged".
std::string_view refreshReasonName(GitStatusRefreshReason reason);

// The appearance a colour is wanted for; the caller resolves the user's and the system's
// choice.
enum class GitColorAppearance { light, dark };

// An sRGB colour with components in 0…1.
struct GitStatusColor {
    double red = 0, green = 0, blue = 0, alpha = 1.0;
    friend bool operator==(const GitStatusColor&, const GitStatusColor&) = default;
};

// The title colour of a file or folder in `status`.
GitStatusColor gitStatusColor(GitColorAppearance appearance, GitFileStatus status);

// The status of a porcelain record with index code `x` and work-tree code `y`; the first
// matching rule wins. Nothing for ignored files and codes that carry no status.
std::optional<GitFileStatus> gitFileStatusForCodes(char x, char y);

} // namespace penvarro::git
