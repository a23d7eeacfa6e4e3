/*
 * Converts the split's collapsed state and sidebar width to JSON and back, keeping widths within
 * limits.
 */
#include "windows/SplitArrangement.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace penvarro::windows {

int SplitArrangement::clampWidth(int width) {
    return std::clamp(width, minimumSidebarWidth, maximumSidebarWidth);
}

nlohmann::json SplitArrangement::toJSON() const {
    return nlohmann::json{{"collapsed", collapsed}, {"sidebarWidth", sidebarWidth}};
}

SplitArrangement SplitArrangement::fromJSON(const std::optional<nlohmann::json>& value) {
    SplitArrangement result;
    if (!value || !value->is_object()) return result;
    auto collapsed = value->find("collapsed");
    auto width = value->find("sidebarWidth");
    // Both entries are checked before either is taken over, so a good "collapsed" beside a bad
    // width still gives the full default.
    if (collapsed == value->end() || !collapsed->is_boolean()) return result;
    if (width == value->end() || !width->is_number()) return result;
    double w = width->get<double>();
    if (!std::isfinite(w)) return result;
    result.collapsed = collapsed->get<bool>();
    // Converting a double outside int's range is undefined, so it is cut first: 1e12 becomes
    // 1000000, then 500.
    result.sidebarWidth = clampWidth(static_cast<int>(std::clamp(w, -1e6, 1e6)));
    return result;
}

} // namespace penvarro::windows
