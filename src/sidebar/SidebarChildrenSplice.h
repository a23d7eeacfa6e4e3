#pragma once

#include <optional>
#include <vector>

#include "model/SidebarOutlineItemID.h"

namespace penvarro::sidebar {

// The one change that turns a folder's shown rows into its rows now: `removed` rows taken out
// at `position` and `added` rows put in their place. The rows before and after it keep their
// objects, and with them their expansion and selection.
struct SidebarChildrenSplice {
    unsigned position = 0;
    unsigned removed = 0;
    unsigned added = 0;

    // The smallest such change between `before` and `after` (their common head and tail kept);
    // none when both list the same rows.
    static std::optional<SidebarChildrenSplice> between(const std::vector<model::SidebarOutlineItemID>& before,
                                                        const std::vector<model::SidebarOutlineItemID>& after);

    bool operator==(const SidebarChildrenSplice&) const = default;
};

} // namespace penvarro::sidebar
