#include "settings/TooltipPanelFrame.h"

#include <algorithm>

namespace penvarro::settings {

namespace {

// Half open as the rectangles of a display whose y grows upward are: the bottom edge belongs
// to the frame, the top edge does not.
bool holds(const TooltipRect& frame, double x, double y) {
    return x >= frame.x && x < frame.maxX() && y > frame.y && y <= frame.maxY();
}

} // namespace

TooltipRect tooltipPanelFrame(double fittingWidth, double fittingHeight, const TooltipRect& anchor,
                              const std::vector<TooltipRect>& monitors, std::optional<std::size_t> primary) {
    using M = TooltipPanelMetrics;
    TooltipRect frame;
    frame.width = std::max(M::minimumWidth, fittingWidth);
    frame.height = std::max(M::minimumHeight, fittingHeight);
    frame.x = anchor.x + anchor.width * 0.5 - frame.width * 0.5;
    frame.y = anchor.maxY() + M::anchorGap;

    const TooltipRect* monitor = nullptr;
    for (const auto& candidate : monitors) {
        if (holds(candidate, anchor.x, anchor.maxY())) {
            monitor = &candidate;
            break;
        }
    }
    if (!monitor && primary && *primary < monitors.size()) monitor = &monitors[*primary];
    if (!monitor) return frame;

    const auto& f = *monitor;
    frame.x = std::min(frame.x, f.maxX() - frame.width - M::screenMargin);
    frame.x = std::max(f.x + M::screenMargin, frame.x);
    // No room below: above the anchor instead.
    if (frame.maxY() > f.maxY() - M::screenMargin) frame.y = anchor.y - M::anchorGap - frame.height;
    frame.y = std::max(frame.y, f.y + M::screenMargin);
    frame.y = std::min(frame.y, f.maxY() - frame.height - M::screenMargin);
    return frame;
}

} // namespace penvarro::settings
