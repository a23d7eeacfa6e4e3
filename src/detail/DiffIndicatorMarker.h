#pragma once

// The marks of the inline diff bar, free of GTK: the page's records parsed into markers, the
// rectangles they are drawn as, and what a click on the bar means.

#include "detail/ScrollGeometry.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace penvarro::detail {

// An sRGB colour with alpha 1.
struct DiffIndicatorColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const DiffIndicatorColor&, const DiffIndicatorColor&) = default;

    static constexpr DiffIndicatorColor added() { return {0.153, 0.651, 0.341}; }
    static constexpr DiffIndicatorColor modified() { return {0.827, 0.69, 0.125}; }
    static constexpr DiffIndicatorColor deleted() { return {0.878, 0.424, 0.463}; }
};

// One changed region: where it starts and how tall it is, as fractions of the bar's height.
struct DiffIndicatorMarker {
    double topRatio = 0;
    double heightRatio = 0;
    DiffIndicatorColor color;
    friend bool operator==(const DiffIndicatorMarker&, const DiffIndicatorMarker&) = default;
};

// A page record {"topRatio": number, "heightRatio": number, "status": "added" | "modified" |
// "deleted"} as a marker. A missing key, a value of another type, a status in any other
// spelling or a ratio that is not finite gives none; a negative ratio counts as 0.
std::optional<DiffIndicatorMarker> parseDiffIndicatorMarker(const nlohmann::json& record);
// The valid markers of a report, in its order.
std::vector<DiffIndicatorMarker> parseDiffIndicatorMarkers(const std::vector<nlohmann::json>& records);

// One mark as drawn: a rectangle across the bar's width.
struct DiffIndicatorMarkRect {
    double y = 0;
    double height = 0;
    DiffIndicatorColor color;
    friend bool operator==(const DiffIndicatorMarkRect&, const DiffIndicatorMarkRect&) = default;
};
// The marks for a bar `barHeight` high, in list order (later ones paint over earlier ones): at
// least 2 px high, cut at the bar's bottom; marks starting at or below the bottom are left out.
std::vector<DiffIndicatorMarkRect> diffIndicatorMarkRects(const std::vector<DiffIndicatorMarker>& markers,
                                                          double barHeight);

namespace diffbar {

inline constexpr double width = 6;
inline constexpr double rightInset = 3;
inline constexpr double cornerRadius = 1;
inline constexpr double minimumMarkHeight = 2;

// The bar's frame in a container `containerWidth` x `containerHeight` whose content starts
// `topInset` below its top (y grows downwards): 6 px wide, 3 px in from the right edge.
scroll::Rect frame(double containerWidth, double containerHeight, double topInset);
// The bar takes clicks and draws outside split diff mode whenever it has a height.
bool isActive(bool splitDiffMode, double barHeight);
// Shown only while active, with marks, and with a height.
bool isVisible(bool active, bool hasMarkers, double barHeight);
// The fraction of the bar's height at a click `y` px below its top, within 0 ... 1; nothing
// when the bar has no height.
std::optional<double> clickFraction(double y, double barHeight);
// The native position a click at fraction `f` scrolls to: the header offset at 0, the end at 1.
double navigationTarget(const scroll::Extents& e, double f);

} // namespace diffbar

} // namespace penvarro::detail
