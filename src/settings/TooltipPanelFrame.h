#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace penvarro::settings {

// A rectangle in the display's coordinates as GDK has them (y grows downward).
struct TooltipRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    friend bool operator==(const TooltipRect&, const TooltipRect&) = default;
};

// The tooltip's size and placement rules.
struct TooltipPanelMetrics {
    static constexpr double minimumWidth = 40;
    static constexpr double minimumHeight = 24;
    static constexpr double anchorGap = 4;    // between the anchor and the tooltip
    static constexpr double screenMargin = 8; // kept free to the monitor's edges
    static constexpr double maximumLabelWidth = 480;
    static constexpr int maximumLabelLines = 3;
};

// Where the tooltip panel goes: at least 40 × 24, centred 4 below `anchor`; flipped above it
// when it would come within 8 of the monitor's bottom; kept 8 inside the monitor, the left
// and bottom margins winning when the tooltip does not fit. The monitor is the first of
// `monitors` (their work areas) that holds the anchor's bottom-left corner, else the one at
// `primary`; with neither the proposed frame is used as it is.
TooltipRect tooltipPanelFrame(double fittingWidth, double fittingHeight, const TooltipRect& anchor,
                              const std::vector<TooltipRect>& monitors,
                              std::optional<std::size_t> primary = std::nullopt);

} // namespace penvarro::settings
