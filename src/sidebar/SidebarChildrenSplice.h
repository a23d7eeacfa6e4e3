#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace penvarro::sidebar {

// The one change that turns a folder's shown rows into its rows now: `removed` rows taken out
// at `position` and `added` rows put in their place. The rows before and after it keep their
// objects, and with them their expansion and selection.
struct SidebarChildrenSplice {
    unsigned position = 0;
    unsigned removed = 0;
    unsigned added = 0;

    // The smallest such change between `beforeCount` rows and `afterCount` rows (their common
    // head and tail kept); none when both list the same rows. `same(i, j)` tells whether row i
    // before and row j after are one row (callers answer from what they hold, cheapest test first).
    static std::optional<SidebarChildrenSplice> between(std::size_t beforeCount, std::size_t afterCount,
                                                        const std::function<bool(std::size_t, std::size_t)>& same);

    bool operator==(const SidebarChildrenSplice&) const = default;
};

} // namespace penvarro::sidebar
