/*
 * Reduces git's two-letter porcelain codes to a single status and looks up that status's roll-up
 * rank, name and colour. Each function is a pure lookup with no shared state, so the order of
 * calls does not matter. The switches have no default case and leave an unlisted value to the
 * return after them.
 */
#include "git/GitFileStatusRules.h"

namespace penvarro::git {

int rollUpPriority(GitFileStatus status) {
    switch (status) {
    case GitFileStatus::conflict: return 4;
    case GitFileStatus::deleted: return 3;
    case GitFileStatus::modified: return 2;
    case GitFileStatus::added:
    case GitFileStatus::untracked: return 1;
    }
    // A value no case names ranks below the listed statuses, whose lowest rank is 1.
    return 0;
}

std::string_view gitFileStatusName(GitFileStatus status) {
    switch (status) {
    case GitFileStatus::modified: return "modified";
    case GitFileStatus::added: return "added";
    case GitFileStatus::deleted: return "deleted";
    case GitFileStatus::untracked: return "untracked";
    case GitFileStatus::conflict: return "conflict";
    }
    return "";
}

std::string_view refreshReasonName(GitStatusRefreshReason reason) {
    switch (reason) {
    case GitStatusRefreshReason::manual: return "manual";
    case GitStatusRefreshReason::fileSystemChanged: return "fileSystemChanged";
    case GitStatusRefreshReason::gitMetadataChanged: return "gitMetadataChanged";
    }
    return "";
}

GitStatusColor gitStatusColor(GitColorAppearance appearance, GitFileStatus status) {
    const bool dark = appearance == GitColorAppearance::dark;
    switch (status) {
    case GitFileStatus::modified:
        return dark ? GitStatusColor{0.871, 0.757, 0.518} : GitStatusColor{0.643, 0.533, 0.098};
    case GitFileStatus::added:
    case GitFileStatus::untracked:
        return dark ? GitStatusColor{0.631, 0.757, 0.506} : GitStatusColor{0.4, 0.624, 0.349};
    case GitFileStatus::deleted:
    case GitFileStatus::conflict:
        return dark ? GitStatusColor{0.816, 0.447, 0.467} : GitStatusColor{0.827, 0.38, 0.318};
    }
    return {};
}

std::optional<GitFileStatus> gitFileStatusForCodes(char x, char y) {
    if (x == '?' && y == '?') return GitFileStatus::untracked;
    if (x == '!' && y == '!') return std::nullopt;
    // Conflicts are tested before deletions; "DU" and "DD" would otherwise come out as deleted.
    if (x == 'U' || y == 'U') return GitFileStatus::conflict;
    if (x == 'A' && y == 'A') return GitFileStatus::conflict;
    if (x == 'D' && y == 'D') return GitFileStatus::conflict;
    if (x == 'D' || y == 'D') return GitFileStatus::deleted;
    // Deletions are already settled here, so "MD" is deleted, while "AM" is modified because this
    // test comes before the one for added.
    if (x == 'M' || x == 'T' || y == 'M' || y == 'T') return GitFileStatus::modified;
    if (x == 'A' || x == 'C') return GitFileStatus::added;
    return std::nullopt;
}

} // namespace penvarro::git
