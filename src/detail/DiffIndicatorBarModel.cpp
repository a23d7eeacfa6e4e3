/*
 * Keeps the bar's state and passes redraw requests and clicks on through two callbacks, either of
 * which may be unset.
 */
#include "detail/DiffIndicatorBarModel.h"

#include <cmath>

namespace penvarro::detail {

void DiffIndicatorBarModel::setMarkers(std::vector<DiffIndicatorMarker> markers) {
    if (markers == markers_) return;
    markers_ = std::move(markers);
    needsDisplay();
}

void DiffIndicatorBarModel::update(bool splitDiffMode, double height) {
    // NaN, infinite and negative heights become 0, which also makes the bar inactive on the next
    // line.
    height_ = std::isfinite(height) && height > 0 ? height : 0;
    active_ = diffbar::isActive(splitDiffMode, height_);
    if (active_) needsDisplay();
}

std::vector<DiffIndicatorMarkRect> DiffIndicatorBarModel::markRects() const {
    if (!active_) return {};
    return diffIndicatorMarkRects(markers_, height_);
}

void DiffIndicatorBarModel::click(double y) {
    if (!active_) return;
    auto fraction = diffbar::clickFraction(y, height_);
    if (!fraction || !onNavigate) return;
    // Calls a copy, so a handler that replaces onNavigate does not destroy itself while it runs.
    auto navigate = onNavigate;
    navigate(*fraction);
}

void DiffIndicatorBarModel::needsDisplay() {
    if (onNeedsDisplay) onNeedsDisplay();
}

} // namespace penvarro::detail
