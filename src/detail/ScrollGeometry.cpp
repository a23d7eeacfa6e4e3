/*
 * Computes where the web view, the header and the native scroll position belong, from plain
 * numbers and without keeping state. extents() cleans the raw sizes and fixes the scroll range;
 * the layout and target functions take its result and limit positions through Extents::clamp.
 * layoutDocument() maps a native position to a page offset, and followWebScroll() maps a page
 * offset back to a native position.
 */
#include "detail/ScrollGeometry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace penvarro::detail::scroll {

double sanitized(double value) {
    if (!std::isfinite(value) || value < 0) return 0;
    return value;
}

double headerOffset(bool hasHeaderView, double headerHeight) {
    double height = sanitized(headerHeight);
    if (!hasHeaderView) return height;
    // A height of 60 gives 35; a height of 20 gives 0, not -5.
    return height < headerOverlap ? 0 : height - headerOverlap;
}

double storedHeaderHeight(double height) {
    return std::ceil(sanitized(height));
}

double normalizedContentHeight(double reported) {
    return std::max(1.0, std::ceil(sanitized(reported)));
}

std::optional<double> contentHeightChange(double current, double reported) {
    double height = normalizedContentHeight(reported);
    // Compared after rounding up: with 500 stored, 499.3 becomes 500 and changes nothing, while
    // 500.2 becomes 501 and does.
    if (std::abs(current - height) <= positionThreshold) return std::nullopt;
    return height;
}

double Extents::clamp(double p) const {
    // std::clamp would hand NaN back, so it is caught first; infinities end up at the nearer
    // limit.
    if (std::isnan(p)) return 0;
    return std::clamp(p, 0.0, maxPosition);
}

// The viewport height comes first because the content is raised to it. V 800, offset 35 and
// content 2000 give a document of 2035 and a maximum position of 1235; content 300 counts as 800
// and leaves 35, just enough to scroll the header away.
Extents extents(double viewportHeight, double viewportWidth, double headerOffset, double contentHeight) {
    Extents e;
    e.viewportHeight = std::max(1.0, sanitized(viewportHeight));
    e.viewportWidth = std::max(1.0, sanitized(viewportWidth));
    e.headerOffset = sanitized(headerOffset);
    e.contentHeight = std::max(sanitized(contentHeight), e.viewportHeight);
    e.documentHeight = std::max(e.headerOffset + e.contentHeight, e.viewportHeight);
    e.maxPosition = std::max(0.0, e.documentHeight - e.viewportHeight);
    return e;
}

double overscanMargin(double contentHeight, double viewportHeight) {
    // Written as a negation so that NaN also gives no margin.
    if (!(contentHeight > viewportHeight)) return 0;
    // A viewport of 800 gives 280, 300 is raised to 120 and 1600 is held at 420.
    return std::clamp(viewportHeight * 0.35, 120.0, 420.0);
}

// With V 800, C 2000 and header offset 35, y 500 shows page offset 465; the web view is 1360 high,
// starts at page offset 185 and sits at document y 220. At y 1000 the offset would be 685 but
// stops at 640, so the web view ends with the content.
DocumentLayout layoutDocument(const Extents& e, double y) {
    DocumentLayout layout;
    const double v = e.viewportHeight;
    const double c = e.contentHeight;
    layout.pageTop = std::max(0.0, e.clamp(y) - e.headerOffset);
    layout.margin = overscanMargin(c, v);
    layout.editorHeight = std::min(v + 2 * layout.margin, c);
    layout.editorOffset = std::min(std::max(0.0, layout.pageTop - layout.margin),
                                   std::max(0.0, c - layout.editorHeight));
    layout.editorFrame = {0, e.headerOffset + layout.editorOffset, e.viewportWidth, layout.editorHeight};
    layout.documentHeight = e.documentHeight;
    return layout;
}

// Page top, margin and editor offset keep their default 0; only the header offset adds to the
// document height.
DocumentLayout layoutSplitDocument(const Extents& e) {
    DocumentLayout layout;
    const double v = e.viewportHeight;
    layout.editorHeight = v;
    layout.editorFrame = {0, e.headerOffset, e.viewportWidth, v};
    layout.documentHeight = std::max(v, v + e.headerOffset);
    return layout;
}

std::optional<HeaderMeasurement> parseHeaderMeasurement(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    auto x = answer.find("x");
    auto width = answer.find("width");
    if (x == answer.end() || width == answer.end() || !x->is_number() || !width->is_number()) return std::nullopt;
    HeaderMeasurement m;
    m.x = x->get<double>();
    m.width = width->get<double>();
    if (!std::isfinite(m.x) || !std::isfinite(m.width)) return std::nullopt;
    m.width = std::max(0.0, m.width);
    auto leading = answer.find("textLeading");
    // A missing or unusable text leading is dropped without rejecting the rest of the measurement.
    if (leading != answer.end() && leading->is_number() && std::isfinite(leading->get<double>())) {
        m.textLeading = leading->get<double>();
    }
    return m;
}

bool measurementDiffers(const std::optional<HeaderMeasurement>& old, const HeaderMeasurement& fresh) {
    if (!old) return true;
    return std::abs(old->x - fresh.x) > positionThreshold || std::abs(old->width - fresh.width) > positionThreshold ||
           std::abs(old->textLeading.value_or(-1) - fresh.textLeading.value_or(-1)) > positionThreshold;
}

Rect headerFrame(double width, double headerHeight, const std::optional<HeaderMeasurement>& measured,
                 std::optional<double> maxWidth) {
    const double w = sanitized(width);
    const double h = sanitized(headerHeight);
    if (measured) {
        // Without a text leading the header starts at x itself. With x 100, width 600, leading 150
        // and a document 800 wide it spans 106 to 700.
        const double leading = measured->textLeading.value_or(measured->x + headerLeadingInset);
        const double x = std::max(0.0, leading - headerLeadingInset);
        const double maxX = std::min(measured->x + measured->width, w);
        return {x, 0, std::max(0.0, maxX - x), h};
    }
    if (maxWidth) {
        const double limited = std::min(sanitized(*maxWidth), w);
        return {std::max(0.0, (w - limited) / 2), 0, limited, h};
    }
    return {0, 0, w, h};
}

WebScrollFollow followWebScroll(const Extents& e, double scrollTop, double nativeY, const Rect& editorFrame,
                                double headerHeight) {
    const double v = e.viewportHeight;
    const double y = std::isfinite(nativeY) ? nativeY : 0;
    const double editorHeight = sanitized(editorFrame.height);
    WebScrollFollow follow;
    // The page cannot scroll further than its content minus the web view's own height.
    follow.pageTop = std::min(sanitized(scrollTop), std::max(0.0, e.contentHeight - std::max(v, editorHeight)));
    double headerPart;
    if (!(headerHeight > 0)) {
        headerPart = 0;
    } else if (e.headerOffset > y && follow.pageTop <= 0) {
        headerPart = y; // the header stays where the user left it
    } else {
        headerPart = e.headerOffset;
    }
    // How far the viewport's top lies below the web view's top. Continuing the layout example at y
    // 500, this is 280; a page scroll to 300 gives 300 + 35 + 280 = 615, and a layout at 615 puts
    // the editor offset back at 300.
    const double depthInEditor = std::min(std::max(0.0, editorHeight - v), std::max(0.0, y - editorFrame.y));
    follow.target = e.clamp(follow.pageTop + headerPart + depthInEditor);
    return follow;
}

double scrollTarget(const Extents& e, double top) {
    return e.clamp(sanitized(top) + e.headerOffset);
}

double revealTarget(const Extents& e, double top, double bottom) {
    const double t = sanitized(top);
    const double b = std::max(t, sanitized(bottom));
    // A range of 900 to 1000 with offset 35 and V 800 gives 950 + 35 - 400 = 585.
    return e.clamp((t + b) / 2 + e.headerOffset - e.viewportHeight / 2);
}

bool pushNeeded(double lastSynced, double offset) {
    return std::abs(lastSynced - offset) > positionThreshold;
}

double autoScrollStep(double pointerY, double visibleHeight) {
    if (std::isnan(pointerY) || std::isnan(visibleHeight)) return 0;
    const double below = pointerY;                 // distance below the visible top
    const double above = visibleHeight - pointerY; // distance above the visible bottom
    // The step grows linearly towards the edge: pointer y 14 gives -13, and y -10 is capped at
    // -26. The top is tested first, so it wins where the two edge zones overlap in an area under
    // 56 high.
    if (below < autoScrollEdge) return -autoScrollMaxStep * std::min(1.0, (autoScrollEdge - below) / autoScrollEdge);
    if (above < autoScrollEdge) return autoScrollMaxStep * std::min(1.0, (autoScrollEdge - above) / autoScrollEdge);
    return 0;
}

WheelForwarding wheelForwarding(bool splitDiffMode, bool codeMode) {
    // Split diff mode is tested first and so overrides code mode.
    if (splitDiffMode) return {false, false};
    if (codeMode) return {false, true};
    return {true, false};
}

} // namespace penvarro::detail::scroll
