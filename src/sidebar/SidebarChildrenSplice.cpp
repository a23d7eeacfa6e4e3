#include "sidebar/SidebarChildrenSplice.h"

#include <algorithm>

namespace penvarro::sidebar {

std::optional<SidebarChildrenSplice> SidebarChildrenSplice::between(
    std::size_t beforeCount, std::size_t afterCount, const std::function<bool(std::size_t, std::size_t)>& same) {
    const std::size_t shorter = std::min(beforeCount, afterCount);
    std::size_t head = 0;
    while (head < shorter && same(head, head)) ++head;
    if (head == beforeCount && head == afterCount) return std::nullopt;
    // The tail may not reach into the head: with "a b" → "a b b" it covers the second b once.
    std::size_t tail = 0;
    while (tail < shorter - head && same(beforeCount - 1 - tail, afterCount - 1 - tail)) ++tail;
    return SidebarChildrenSplice{static_cast<unsigned>(head), static_cast<unsigned>(beforeCount - head - tail),
                                 static_cast<unsigned>(afterCount - head - tail)};
}

} // namespace penvarro::sidebar
