#pragma once

#include "preview/PDFDocument.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace penvarro::preview {

struct PDFMatch;

// A rectangle in the page view's content, in logical pixels, y growing downwards.
struct PDFRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double bottom() const { return y + height; }
    friend bool operator==(const PDFRect&, const PDFRect&) = default;
};

// One tile of a page rendered at a device scale: its place in the tile grid and its rectangle in
// device pixels from the page's top-left corner.
struct PDFTileSlot {
    int column = 0;
    int row = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PDFTileSlot&, const PDFTileSlot&) = default;
};

// A place on a page: PDF points from the page's top-left corner, y growing downwards (the text
// layer's selection coordinates).
struct PDFPagePoint {
    int page = 0;
    double x = 0;
    double y = 0;
    friend bool operator==(const PDFPagePoint&, const PDFPagePoint&) = default;
};

// What a text selection covers of one page: the rectangle (page points, top-left origin) whose
// corners are where the selection starts and ends on that page, in reading order.
struct PDFSelectionSpan {
    int page = 0;
    PDFRect points;
    friend bool operator==(const PDFSelectionSpan&, const PDFSelectionSpan&) = default;
};

// Where the pages of a PDF sit in the page view: continuous pages, one under the other, fitted
// to the width at one scale, centred, below a top spacer of the toolbar inset. Also the scroll
// arithmetic: the scroll top is measured from the top of the first page's band below the inset
// and is never negative. Values only; no toolkit.
class PDFPageLayout {
public:
    // Space around and between pages (logical pixels).
    static constexpr double kPageGap = 12;
    // The most a page is enlarged: a very narrow page does not become kilometres tall.
    static constexpr double kMaximumScale = 8;
    static constexpr double kMinimumScale = 0.001;
    // The size given to a page whose own size is unusable (zero, negative, not a number).
    static constexpr PDFPageSize kFallbackPageSize{612, 792};
    // The largest side of a rendered tile (device pixels).
    static constexpr int kTileSide = 512;

    PDFPageLayout() = default;
    PDFPageLayout(std::vector<PDFPageSize> pages, double viewportWidth, double topInset);

    int pageCount() const { return static_cast<int>(pages_.size()); }
    // Logical pixels per PDF point.
    double scale() const { return scale_; }
    double viewportWidth() const { return viewportWidth_; }
    // The page's rectangle in the content (inset included).
    const PDFRect& pageRect(int page) const { return rects_[static_cast<std::size_t>(page)]; }
    // The page's size in points as laid out (the fallback for an unusable size).
    const PDFPageSize& pageSize(int page) const { return pages_[static_cast<std::size_t>(page)]; }
    // True for a page whose own size was unusable: drawn as blank paper, never rendered.
    bool isBlank(int page) const { return blank_[static_cast<std::size_t>(page)]; }
    // The height of everything: inset, pages and gaps.
    double contentHeight() const { return contentHeight_; }

    // The pages that show in the band [top, top + height) of the content; first > last when none.
    struct PageRange {
        int first = 0;
        int last = -1;
        bool empty() const { return last < first; }
        friend bool operator==(const PageRange&, const PageRange&) = default;
    };
    PageRange pagesIn(double top, double height) const;

    // The scroll top of a vertical adjustment value: the content is laid out below the inset
    // spacer, so the distance from the top of the pages' band to the top of the area below the
    // inset is the value itself; never negative.
    static double scrollTopForValue(double value);
    // The adjustment value that shows `scrollTop` in a viewport `viewportHeight` high: within
    // the content, so a scroll top past a shortened document lands at its end.
    double valueForScrollTop(double scrollTop, double viewportHeight) const;

    // Where content y lies in page units (page index plus the fraction down that page); used to
    // tell how far a tile is from what is shown, at any scale.
    double documentPosition(double y) const;

    // The page's size in device pixels at `deviceScale` (logical pixels × the display's scale).
    static int devicePixels(double logical, double deviceScale);
    // The tiles of the page at `deviceScale` whose rows meet content band [top, bottom).
    std::vector<PDFTileSlot> tilesIn(int page, double deviceScale, double top, double bottom) const;

    // A search match (PDF points, origin at the page's bottom left) in content coordinates.
    PDFRect matchRect(const PDFMatch& match) const;

    // The most pages one text selection reaches; a longer drag stops there.
    static constexpr int kMaximumSelectionPages = 100;
    // The page point at content point (x, y): on the nearest page (a point in a gap or beside
    // the pages goes to that page's nearest edge), within its bounds. None without pages.
    std::optional<PDFPagePoint> pagePointAt(double x, double y) const;
    // A rectangle in a page's points (top-left origin) in content coordinates.
    PDFRect contentRect(int page, const PDFRect& points) const;
    // What a selection dragged from `anchor` to `focus` (either way round) covers: the earlier
    // point to the end of its page, the pages between whole, the start of the last page to the
    // later point; at most kMaximumSelectionPages pages from the earlier point.
    std::vector<PDFSelectionSpan> selectionSpans(const PDFPagePoint& anchor, const PDFPagePoint& focus) const;

private:
    std::vector<PDFPageSize> pages_;
    std::vector<bool> blank_;
    std::vector<PDFRect> rects_;
    double scale_ = 1;
    double topInset_ = 0;
    double viewportWidth_ = 0;
    double contentHeight_ = 0;
};

} // namespace penvarro::preview
