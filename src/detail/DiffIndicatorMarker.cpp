/*
 * Turns the page's JSON records into markers, markers into rectangles, and a click into a scroll
 * position. Ratios stay independent of the bar's size until diffIndicatorMarkRects() multiplies
 * them by its height, so the same markers serve after a resize. For a click, clickFraction()
 * divides by the height and navigationTarget() applies the result to the scrollable distance.
 */
#include "detail/DiffIndicatorMarker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace penvarro::detail {

namespace {

std::optional<double> ratio(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_number()) return std::nullopt;
    double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    // A ratio above 1 is kept here; the cut to the bar comes when the rectangles are made.
    return std::max(0.0, value);
}

std::optional<DiffIndicatorColor> colorOf(const nlohmann::json& record) {
    auto it = record.find("status");
    if (it == record.end() || !it->is_string()) return std::nullopt;
    // Needs the type check above: get_ref throws when the value is not a string.
    const auto& status = it->get_ref<const std::string&>();
    if (status == "added") return DiffIndicatorColor::added();
    if (status == "modified") return DiffIndicatorColor::modified();
    if (status == "deleted") return DiffIndicatorColor::deleted();
    return std::nullopt;
}

} // namespace

std::optional<DiffIndicatorMarker> parseDiffIndicatorMarker(const nlohmann::json& record) {
    if (!record.is_object()) return std::nullopt;
    auto top = ratio(record, "topRatio");
    auto height = ratio(record, "heightRatio");
    auto color = colorOf(record);
    if (!top || !height || !color) return std::nullopt;
    return DiffIndicatorMarker{*top, *height, *color};
}

std::vector<DiffIndicatorMarker> parseDiffIndicatorMarkers(const std::vector<nlohmann::json>& records) {
    std::vector<DiffIndicatorMarker> markers;
    markers.reserve(records.size());
    for (const auto& record : records) {
        if (auto marker = parseDiffIndicatorMarker(record)) markers.push_back(*marker);
    }
    return markers;
}

std::vector<DiffIndicatorMarkRect> diffIndicatorMarkRects(const std::vector<DiffIndicatorMarker>& markers,
                                                          double barHeight) {
    std::vector<DiffIndicatorMarkRect> rects;
    const double h = scroll::sanitized(barHeight);
    for (const auto& marker : markers) {
        const double y = scroll::sanitized(marker.topRatio) * h;
        // Also drops every mark when h is 0, since y is then 0 as well.
        if (y >= h) continue;
        // The minimum comes before the cut, so a raised mark cannot pass the bottom: in a 200 px
        // bar, ratios 0.995 and 0.001 give y 199 and height 0.2, raised to 2, then cut to 1.
        double height = std::max(scroll::sanitized(marker.heightRatio) * h, diffbar::minimumMarkHeight);
        height = std::min(height, h - y);
        if (height <= 0) continue;
        rects.push_back({y, height, marker.color});
    }
    return rects;
}

namespace diffbar {

scroll::Rect frame(double containerWidth, double containerHeight, double topInset) {
    const double t = scroll::sanitized(topInset);
    return {scroll::sanitized(containerWidth) - width - rightInset, t, width,
            std::max(0.0, scroll::sanitized(containerHeight) - t)};
}

bool isActive(bool splitDiffMode, double barHeight) {
    return !splitDiffMode && barHeight > 0;
}

bool isVisible(bool active, bool hasMarkers, double barHeight) {
    return active && hasMarkers && barHeight > 0;
}

std::optional<double> clickFraction(double y, double barHeight) {
    // The first test is written as a negation so that a NaN height fails it too.
    if (!(barHeight > 0) || !std::isfinite(barHeight) || std::isnan(y)) return std::nullopt;
    return std::clamp(y / barHeight, 0.0, 1.0);
}

double navigationTarget(const scroll::Extents& e, double f) {
    // NaN is replaced first, since clamp would let it through.
    const double fraction = std::clamp(std::isnan(f) ? 0.0 : f, 0.0, 1.0);
    // With a header offset of 50, content 1000 and viewport 400, a fraction of 0.5 gives 50 + 0.5
    // * 600 = 350. Content shorter than the viewport stays at the header offset.
    return e.headerOffset + fraction * std::max(0.0, e.contentHeight - e.viewportHeight);
}

} // namespace diffbar

} // namespace penvarro::detail
