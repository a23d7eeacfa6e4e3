/*
 * Turns a list of page sizes and a viewport width into page rectangles stacked down one column,
 * then answers geometry questions about that stack. The constructor does all the computing, and
 * the other methods only read its result, so a new width needs a new object. One scale and the
 * page rectangles are shared by all conversions between page points, content coordinates and
 * device-pixel tiles. Lookups by vertical position are binary searches, which rely on the
 * rectangles being ordered from top to bottom without overlap.
 */
#include "preview/PDFPageLayout.h"

#include "preview/PDFSearchController.h"

#include <algorithm>
#include <cmath>

namespace penvarro::preview {

namespace {

// Rejects NaN and infinity as well as anything under one point, so no later sum or division meets
// such a size.
bool usable(double points) {
    return std::isfinite(points) && points >= 1;
}

} // namespace

PDFPageLayout::PDFPageLayout(std::vector<PDFPageSize> pages, double viewportWidth, double topInset)
    : pages_(std::move(pages)), topInset_(std::max(0.0, topInset)), viewportWidth_(std::max(0.0, viewportWidth)) {
    blank_.resize(pages_.size(), false);
    double widest = 0;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        // One bad side replaces both, and the fallback then counts towards the widest page like a
        // real size. The flag is what still tells such a page apart afterwards.
        if (!usable(pages_[i].width) || !usable(pages_[i].height)) {
            pages_[i] = kFallbackPageSize;
            blank_[i] = true;
        }
        widest = std::max(widest, pages_[i].width);
    }
    const double available = viewportWidth_ - 2 * kPageGap;
    // The widest page fills the viewport less a gap on each side: with a viewport of 636 and a
    // widest page of 612, 612 / 612 gives scale 1. A viewport narrower than two gaps makes this
    // negative, and the clamp below lifts it to the minimum, so the scale stays positive and can
    // be divided by.
    scale_ = widest > 0 ? available / widest : 1;
    scale_ = std::clamp(scale_, kMinimumScale, kMaximumScale);

    rects_.reserve(pages_.size());
    double y = topInset_ + kPageGap;
    for (const auto& page : pages_) {
        PDFRect rect;
        rect.width = page.width * scale_;
        rect.height = page.height * scale_;
        rect.x = std::max(kPageGap, (viewportWidth_ - rect.width) / 2);
        rect.y = y;
        rects_.push_back(rect);
        y += rect.height + kPageGap;
    }
    // y already includes the gap after the last page; without pages only the inset remains.
    contentHeight_ = pages_.empty() ? topInset_ : y;
}

PDFPageLayout::PageRange PDFPageLayout::pagesIn(double top, double height) const {
    PageRange range;
    if (rects_.empty() || height <= 0) return range;
    const double bottom = top + height;
    // The first page whose bottom lies below the band's top.
    auto first = std::partition_point(rects_.begin(), rects_.end(),
                                      [top](const PDFRect& rect) { return rect.bottom() <= top; });
    // The first page that starts at or below the band's bottom.
    auto end = std::partition_point(first, rects_.end(), [bottom](const PDFRect& rect) { return rect.y < bottom; });
    // For a band wholly inside a gap both searches stop at the same page, so last becomes first -
    // 1 and the range is empty.
    range.first = static_cast<int>(first - rects_.begin());
    range.last = static_cast<int>(end - rects_.begin()) - 1;
    return range;
}

double PDFPageLayout::scrollTopForValue(double value) {
    return std::isfinite(value) ? std::max(0.0, value) : 0.0;
}

double PDFPageLayout::valueForScrollTop(double scrollTop, double viewportHeight) const {
    // Content shorter than the viewport gives 0 here, which keeps the clamp's bounds in order.
    const double largest = std::max(0.0, contentHeight_ - std::max(0.0, viewportHeight));
    return std::clamp(scrollTopForValue(scrollTop), 0.0, largest);
}

double PDFPageLayout::documentPosition(double y) const {
    if (rects_.empty()) return 0;
    auto after = std::partition_point(rects_.begin(), rects_.end(), [y](const PDFRect& rect) { return rect.y <= y; });
    if (after == rects_.begin()) return 0;
    const auto page = static_cast<int>(after - rects_.begin()) - 1;
    const auto& rect = rects_[static_cast<std::size_t>(page)];
    // Halfway down page index 2 gives 2.5. The gap after that page is held at 3.0, the same
    // position as the top of the next page, so positions never run backwards.
    return page + std::clamp((y - rect.y) / std::max(rect.height, 1e-9), 0.0, 1.0);
}

int PDFPageLayout::devicePixels(double logical, double deviceScale) {
    // The small subtraction absorbs floating-point noise: 512.0000001 stays 512 instead of gaining
    // a pixel, while 512.2 still rounds up to 513.
    const double pixels = std::ceil(logical * deviceScale - 1e-6);
    return static_cast<int>(std::clamp(pixels, 1.0, 1e9));
}

std::vector<PDFTileSlot> PDFPageLayout::tilesIn(int page, double deviceScale, double top, double bottom) const {
    std::vector<PDFTileSlot> tiles;
    if (page < 0 || page >= pageCount()) return tiles;
    const auto& rect = pageRect(page);
    const int width = devicePixels(rect.width, deviceScale);
    const int height = devicePixels(rect.height, deviceScale);
    // The band is clipped to the page and measured from its top, still in logical pixels.
    const double from = std::max(top, rect.y) - rect.y;
    const double to = std::min(bottom, rect.bottom()) - rect.y;
    if (to <= from) return tiles;
    const int columns = (width + kTileSide - 1) / kTileSide;
    const int firstRow = std::max(0, static_cast<int>(std::floor(from * deviceScale / kTileSide)));
    // The cap is needed at the page's bottom edge: for 1024 device pixels the floor gives row 2,
    // but the last row with pixels is 1023 / 512 = 1.
    const int lastRow = std::min((height - 1) / kTileSide, static_cast<int>(std::floor(to * deviceScale / kTileSide)));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < columns; ++column) {
            PDFTileSlot slot;
            slot.column = column;
            slot.row = row;
            slot.x = column * kTileSide;
            slot.y = row * kTileSide;
            // Tiles in the last column and row are cut to what is left: a width of 1300 gives
            // three columns, the third 1300 - 1024 = 276 wide.
            slot.width = std::min(kTileSide, width - slot.x);
            slot.height = std::min(kTileSide, height - slot.y);
            tiles.push_back(slot);
        }
    }
    return tiles;
}

PDFRect PDFPageLayout::matchRect(const PDFMatch& match) const {
    if (match.page < 0 || match.page >= pageCount()) return {};
    const auto& rect = pageRect(match.page);
    const double pageHeight = pageSize(match.page).height;
    // The match's corners may come in either order. Its y grows upwards, so the upper edge becomes
    // the top: on a page 792 high at scale 1, a match from 700 to 712 starts 80 below the page's
    // top.
    const double left = std::min(match.x1, match.x2);
    const double right = std::max(match.x1, match.x2);
    const double lower = std::min(match.y1, match.y2);
    const double upper = std::max(match.y1, match.y2);
    return PDFRect{rect.x + left * scale_, rect.y + (pageHeight - upper) * scale_, (right - left) * scale_,
                   (upper - lower) * scale_};
}

std::optional<PDFPagePoint> PDFPageLayout::pagePointAt(double x, double y) const {
    if (rects_.empty() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    // The first page whose bottom lies below y; in the gap after a page, the nearer of the two.
    auto after = std::partition_point(rects_.begin(), rects_.end(),
                                      [y](const PDFRect& rect) { return rect.bottom() <= y; });
    std::size_t page = after == rects_.end() ? rects_.size() - 1 : static_cast<std::size_t>(after - rects_.begin());
    // With a gap from 112 to 124, y = 115 goes back to the page above (3 against 9), while the
    // midpoint 118 stays with the page below.
    if (after != rects_.end() && page > 0 && y < rects_[page].y && y - rects_[page - 1].bottom() < rects_[page].y - y)
        --page;
    const auto& rect = rects_[page];
    const double inverse = 1 / scale_;
    PDFPagePoint point;
    point.page = static_cast<int>(page);
    point.x = std::clamp((x - rect.x) * inverse, 0.0, pages_[page].width);
    point.y = std::clamp((y - rect.y) * inverse, 0.0, pages_[page].height);
    return point;
}

// Unlike matchRect, the input already has a top-left origin, so y is scaled without being flipped.
PDFRect PDFPageLayout::contentRect(int page, const PDFRect& points) const {
    if (page < 0 || page >= pageCount()) return {};
    const auto& rect = pageRect(page);
    return PDFRect{rect.x + points.x * scale_, rect.y + points.y * scale_, points.width * scale_,
                   points.height * scale_};
}

std::vector<PDFSelectionSpan> PDFPageLayout::selectionSpans(const PDFPagePoint& anchor,
                                                            const PDFPagePoint& focus) const {
    std::vector<PDFSelectionSpan> spans;
    if (anchor.page < 0 || focus.page < 0 || anchor.page >= pageCount() || focus.page >= pageCount()) return spans;
    // Order within a page is decided by y alone; at equal y the anchor counts as the earlier
    // point.
    const bool anchorFirst = anchor.page < focus.page || (anchor.page == focus.page && anchor.y <= focus.y);
    const auto& from = anchorFirst ? anchor : focus;
    const auto& to = anchorFirst ? focus : anchor;
    const int last = std::min(to.page, from.page + kMaximumSelectionPages - 1);
    for (int page = from.page; page <= last; ++page) {
        const auto& size = pageSize(page);
        const double x1 = page == from.page ? from.x : 0;
        const double y1 = page == from.page ? from.y : 0;
        // When the page limit cuts the selection short, this stays false on the last page visited,
        // so that page is covered to its bottom right corner.
        const bool ends = page == to.page;
        const double x2 = ends ? to.x : size.width;
        const double y2 = ends ? to.y : size.height;
        // The width may be negative: from (300, 100) to (50, 200) it is -250. It must not be
        // normalised, because adding it back to x is how the end corner is recovered for the text
        // layer.
        spans.push_back(PDFSelectionSpan{page, PDFRect{x1, y1, x2 - x1, y2 - y1}});
    }
    return spans;
}

} // namespace penvarro::preview
