/*
 * Gives a row its opacity and the style class of its Git status, and builds the style sheet that
 * colours those classes. Both sides take the class name from one helper, so a title's class and
 * its rule cannot drift apart.
 */
#include "sidebar/SidebarItemCellConfiguration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace penvarro::sidebar {

namespace {

// A status missing here would still put its class on the title, but the sheet would hold no rule
// to colour it.
constexpr git::GitFileStatus allStatuses[] = {git::GitFileStatus::modified, git::GitFileStatus::added,
                                              git::GitFileStatus::deleted, git::GitFileStatus::untracked,
                                              git::GitFileStatus::conflict};

std::string statusClass(git::GitFileStatus status) {
    return "git-" + std::string(git::gitFileStatusName(status));
}

// Clamped before scaling, so out-of-range components stay in 0 to 255: 0.5 gives 128, 1.2 gives
// 255.
int byte(double component) {
    return static_cast<int>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}

} // namespace

double SidebarItemCellConfiguration::contentAlpha() const {
    return openability == model::FileOpenability::external ? 0.4 : 1.0;
}

std::optional<std::string> SidebarItemCellConfiguration::titleColorClass() const {
    if (!gitStatus) return std::nullopt;
    return statusClass(*gitStatus);
}

std::string sidebarGitStatusStyleSheet(git::GitColorAppearance appearance) {
    std::string css;
    for (auto status : allStatuses) {
        const auto c = git::gitStatusColor(appearance, status);
        char rule[160];
        std::snprintf(rule, sizeof rule, ".sidebar-item-title.%s { color: rgba(%d, %d, %d, %.3f); }\n",
                      statusClass(status).c_str(), byte(c.red), byte(c.green), byte(c.blue), c.alpha);
        css += rule;
    }
    return css;
}

} // namespace penvarro::sidebar
