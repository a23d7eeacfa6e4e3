#pragma once

// The arithmetic of the native scroll container, free of GTK so it is tested headlessly: the
// container only applies what these functions answer. All values are logical pixels; document
// y grows downwards. Values that come from the page are made safe here (NaN, infinite and
// negative values count as 0), so none of them can reach a widget allocation.

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace penvarro::detail::scroll {

// Changes of positions, heights and measurements up to this size are ignored.
inline constexpr double positionThreshold = 0.5;
// The header covers the top of the web view by this much.
inline constexpr double headerOverlap = 25;
// The header begins this far left of the first character of the text.
inline constexpr double headerLeadingInset = 44;

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double maxY() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A value from the page made safe for geometry: NaN, infinite and negative values become 0.
double sanitized(double value);

// --- Heights ---

// The document y at which the page content starts: without a header view the stored height
// (at least 0); with one, 0 below a height of 25, else height - 25, so the header is drawn over
// the top 25 px of the web view.
double headerOffset(bool hasHeaderView, double headerHeight);
// A header height as stored: whole pixels, at least 0.
double storedHeaderHeight(double height);
// A reported content height as stored: whole pixels, at least 1.
double normalizedContentHeight(double reported);
// The new content height when `reported` changes the stored `current` by more than 0.5.
std::optional<double> contentHeightChange(double current, double reported);

// The sizes one layout works from: the viewport (V, W), the header offset H0 and the page's
// content height as stored.
struct Extents {
    double viewportHeight = 1; // V, at least 1
    double viewportWidth = 1;  // W, at least 1
    double headerOffset = 0;   // H0
    double contentHeight = 1;  // C: the stored content height, at least V
    double documentHeight = 1; // D = max(H0 + C, V)
    double maxPosition = 0;    // M = D - V, never negative

    // p limited to 0 ... M (NaN counts as 0).
    double clamp(double p) const;
};
Extents extents(double viewportHeight, double viewportWidth, double headerOffset, double contentHeight);

// The overscan margin above and below the viewport: 35 % of V within 120 ... 420 when the
// content is taller than the viewport, else 0.
double overscanMargin(double contentHeight, double viewportHeight);

// Where one document layout puts the editor.
struct DocumentLayout {
    double pageTop = 0;        // the page offset the viewport's top shows
    double margin = 0;         // m
    double editorHeight = 0;   // E
    double editorOffset = 0;   // O: the page offset the web view's top shows
    Rect editorFrame;          // in document coordinates
    double documentHeight = 1; // D
};
// The layout at native position `y` (outside split diff mode): the web view is one viewport
// plus a margin above and below, moved to where the viewport is.
DocumentLayout layoutDocument(const Extents& e, double y);
// The layout in split diff mode, where the page scrolls itself: the web view is one viewport
// high below the header offset and the native position stays at 0.
DocumentLayout layoutSplitDocument(const Extents& e);

// --- Header ---

// The page's measurement of its text column.
struct HeaderMeasurement {
    double x = 0;
    double width = 0;
    std::optional<double> textLeading;
};
// The measurement script's answer: an object with numeric "x" and "width" (and optionally
// "textLeading"), finite; anything else gives nothing.
std::optional<HeaderMeasurement> parseHeaderMeasurement(const nlohmann::json& answer);
// True when `fresh` differs from `old` by more than 0.5 in x, width or text leading (an absent
// leading counts as -1); always true without an old measurement.
bool measurementDiffers(const std::optional<HeaderMeasurement>& old, const HeaderMeasurement& fresh);
// The header's frame in a document of width `width`: aligned with the measured text column, or
// centred at the maximum width until the page has been measured, or full width.
Rect headerFrame(double width, double headerHeight, const std::optional<HeaderMeasurement>& measured,
                 std::optional<double> maxWidth);

// --- Following the page ---

// Where the native position goes when the page scrolled itself to `scrollTop`.
struct WebScrollFollow {
    double pageTop = 0; // recorded as the last synced page offset
    double target = 0;  // the native position to scroll to
};
WebScrollFollow followWebScroll(const Extents& e, double scrollTop, double nativeY, const Rect& editorFrame,
                                double headerHeight);
// The native position for a page request to scroll to content offset `top`.
double scrollTarget(const Extents& e, double top);
// The native position that centres the page range `top` ... `bottom` (a bottom above the top
// counts as the top).
double revealTarget(const Extents& e, double top, double bottom);
// True when pushing `offset` is needed after `lastSynced` was pushed or received.
bool pushNeeded(double lastSynced, double offset);

// --- Drag-select auto-scroll ---

// Within this distance of the visible area's top or bottom edge the view scrolls while the page
// drag-selects, up to `autoScrollMaxStep` px per tick at the edge and beyond it.
inline constexpr double autoScrollEdge = 28;
inline constexpr double autoScrollMaxStep = 26;
// The step for a pointer at `pointerY` in a visible area `visibleHeight` high (y grows
// downwards from the visible top): negative upwards, 0 for none.
double autoScrollStep(double pointerY, double visibleHeight);

// --- Wheel forwarding ---

struct WheelForwarding {
    bool all = false;      // every wheel movement goes to the native scroll view
    bool vertical = false; // only the mainly vertical ones do
    friend bool operator==(const WheelForwarding&, const WheelForwarding&) = default;
};
// Split diff mode: the page takes every movement; Markdown: the native view takes all; code:
// only vertical ones, so long lines still scroll sideways in the page.
WheelForwarding wheelForwarding(bool splitDiffMode, bool codeMode);

} // namespace penvarro::detail::scroll
