#include "sidebar/SidebarChildrenSplice.h"

#include <algorithm>

namespace penvarro::sidebar {

std::optional<SidebarChildrenSplice> SidebarChildrenSplice::between(
    const std::vector<model::SidebarOutlineItemID>& before, const std::vector<model::SidebarOutlineItemID>& after) {
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < shorter && before[head] == after[head]) ++head;
    if (head == before.size() && head == after.size()) return std::nullopt;
    // The tail may not reach into the head: with "a b" → "a b b" it covers the second b once.
    std::size_t tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    return SidebarChildrenSplice{static_cast<unsigned>(head), static_cast<unsigned>(before.size() - head - tail),
                                 static_cast<unsigned>(after.size() - head - tail)};
}

} // namespace penvarro::sidebar
