#include "preview/PDFPageLayout.h"
#include "preview/PDFSearchController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pDFPageLayoutTests {

using namespace penvarro::preview;

namespace {

std::vector<PDFPageSize> letterPages(int count) {
    return std::vector<PDFPageSize>(static_cast<std::size_t>(count), PDFPageSize{612, 792});
}

} // namespace

TEST(PDFPageLayoutTest, FitsPagesToTheWidthBelowTheInset) {
    // 612 pt wide pages in a 636 px view: 612 px left between the gaps, scale 1.
    PDFPageLayout layout(letterPages(3), 636, 40);
    EXPECT_DOUBLE_EQ(layout.scale(), 1.0);
    EXPECT_EQ(layout.pageRect(0), (PDFRect{12, 52, 612, 792}));
    EXPECT_EQ(layout.pageRect(1), (PDFRect{12, 52 + 792 + 12, 612, 792}));
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 40 + 12 + 3 * (792 + 12));
    // A narrower page is centred at the common scale.
    PDFPageLayout mixed({{612, 792}, {306, 396}}, 636, 0);
    EXPECT_EQ(mixed.pageRect(1), (PDFRect{165, 12 + 792 + 12, 306, 396}));
}

TEST(PDFPageLayoutTest, UnusablePageSizesBecomeBlankPagesAndScalesStayBounded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PDFPageLayout layout({{0, 0}, {-5, 100}, {nan, 300}, {612, 792}}, 636, 0);
    for (int page = 0; page < 3; ++page) {
        EXPECT_TRUE(layout.isBlank(page)) << page;
        EXPECT_EQ(layout.pageSize(page), PDFPageLayout::kFallbackPageSize) << page;
    }
    EXPECT_FALSE(layout.isBlank(3));
    // A huge page shrinks, a hair-thin one grows only to the cap, a tiny view keeps a scale.
    EXPECT_NEAR(PDFPageLayout({{200000, 200000}}, 1024, 0).scale(), 1000.0 / 200000, 1e-12);
    EXPECT_DOUBLE_EQ(PDFPageLayout({{1, 200000}}, 1024, 0).scale(), PDFPageLayout::kMaximumScale);
    EXPECT_DOUBLE_EQ(PDFPageLayout(letterPages(1), 0, 0).scale(), PDFPageLayout::kMinimumScale);
    EXPECT_DOUBLE_EQ(PDFPageLayout({}, 800, 30).contentHeight(), 30);
}

TEST(PDFPageLayoutTest, ScrollTopIsTheValueBelowTheInsetAndNeverNegative) {
    PDFPageLayout layout(letterPages(3), 636, 40);
    struct Case {
        double value;
        double scrollTop;
    };
    for (const auto& c :
         std::vector<Case>{{0, 0}, {-40, 0}, {-0.5, 0}, {500, 500}, {std::numeric_limits<double>::quiet_NaN(), 0}}) {
        EXPECT_DOUBLE_EQ(PDFPageLayout::scrollTopForValue(c.value), c.scrollTop) << c.value;
    }
    const double viewport = 700;
    const double largest = layout.contentHeight() - viewport;
    EXPECT_DOUBLE_EQ(layout.valueForScrollTop(500, viewport), 500);
    EXPECT_DOUBLE_EQ(layout.valueForScrollTop(-20, viewport), 0);
    EXPECT_DOUBLE_EQ(layout.valueForScrollTop(1e9, viewport), largest);
    // A view taller than the content cannot scroll.
    EXPECT_DOUBLE_EQ(layout.valueForScrollTop(300, 1e6), 0);
}

TEST(PDFPageLayoutTest, VisiblePagesAtPageBoundaries) {
    PDFPageLayout layout(letterPages(4), 636, 0);
    const double pitch = 792 + 12; // a page and the gap below it
    struct Case {
        double top;
        double height;
        int first;
        int last;
    };
    const std::vector<Case> cases = {
        {0, 100, 0, 0},           // the gap above the first page, then page 1
        {0, 12, 0, -1},           // only the gap: no page
        {12 + 792 - 1, 2, 0, 0},  // the last pixel row of page 1 and the gap
        {12 + 792, 12, 1, 0},     // exactly the gap between pages 1 and 2: none
        {12 + 792, 13, 1, 1},     // the gap and page 2's first row
        {12 + 792 - 1, 14, 0, 1}, // the last row of page 1 to the first of page 2
        {12 + 2 * pitch + 100, 2 * pitch, 2, 3},
        {layout.contentHeight(), 100, 4, 3}, // past the end
    };
    for (const auto& c : cases) {
        const auto range = layout.pagesIn(c.top, c.height);
        if (c.last < c.first) {
            EXPECT_TRUE(range.empty()) << c.top << "+" << c.height;
        } else {
            EXPECT_EQ(range, (PDFPageLayout::PageRange{c.first, c.last})) << c.top << "+" << c.height;
        }
    }
}

TEST(PDFPageLayoutTest, ScrollTopSurvivesAReloadWithAnotherPageCount) {
    const double viewport = 800;
    PDFPageLayout before(letterPages(5), 636, 0);
    const double captured = PDFPageLayout::scrollTopForValue(before.valueForScrollTop(2 * 804 + 100, viewport));
    EXPECT_DOUBLE_EQ(captured, 2 * 804 + 100);
    // More pages: the same place.
    PDFPageLayout longer(letterPages(8), 636, 0);
    EXPECT_DOUBLE_EQ(longer.valueForScrollTop(captured, viewport), captured);
    EXPECT_NEAR(longer.documentPosition(captured + 12), before.documentPosition(captured + 12), 1e-9);
    // Fewer pages: as far as the shorter document goes.
    PDFPageLayout shorter(letterPages(2), 636, 0);
    EXPECT_DOUBLE_EQ(shorter.valueForScrollTop(captured, viewport), shorter.contentHeight() - viewport);
}

TEST(PDFPageLayoutTest, TilesCoverOnlyTheRowsInTheBand) {
    // A 1000 × 1300 px page (scale 1, device scale 1): two columns, three rows of tiles.
    PDFPageLayout layout({{1000, 1300}}, 1024, 0);
    ASSERT_DOUBLE_EQ(layout.scale(), 1.0);
    const auto all = layout.tilesIn(0, 1, 0, 2000);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.back(), (PDFTileSlot{1, 2, 512, 1024, 488, 276}));
    // Rows 1 only: the band lies within 512…1023 px of the page.
    const auto middle = layout.tilesIn(0, 1, 12 + 600, 12 + 700);
    ASSERT_EQ(middle.size(), 2u);
    EXPECT_EQ(middle[0].row, 1);
    // A device scale of 2 doubles the pixels: every tile stays at most 512 px.
    for (const auto& tile : layout.tilesIn(0, 2, 0, 2000)) {
        EXPECT_LE(tile.width, PDFPageLayout::kTileSide);
        EXPECT_LE(tile.height, PDFPageLayout::kTileSide);
    }
    EXPECT_TRUE(layout.tilesIn(0, 1, 1400, 1500).empty());
    EXPECT_TRUE(layout.tilesIn(3, 1, 0, 1500).empty());
}

TEST(PDFPageLayoutTest, MatchesMoveFromPDFPointsToTheContent) {
    PDFPageLayout layout(letterPages(2), 636, 0);
    // Poppler's rectangle: origin at the page's bottom left.
    const PDFMatch match{1, 72, 700, 172, 720};
    EXPECT_EQ(layout.matchRect(match), (PDFRect{12 + 72, layout.pageRect(1).y + 72, 100, 20}));
}

TEST(PDFPageLayoutTest, PagePointsForASelectionGoToTheNearestPageWithinItsBounds) {
    // Scale 1: pages at y 12…804 and 816…1608, x 12…624.
    PDFPageLayout layout(letterPages(2), 636, 0);
    struct Case {
        double x, y;
        PDFPagePoint point;
    };
    for (const auto& c : std::vector<Case>{
             {112, 112, {0, 100, 100}},
             {0, 0, {0, 0, 0}},          // above and beside the first page: its corner
             {700, 809, {0, 612, 792}},  // in the gap, nearer the first page: its bottom
             {20, 812, {1, 8, 0}},       // nearer the second: its top
             {112, 5000, {1, 100, 792}}, // below everything: the last page's bottom
         }) {
        EXPECT_EQ(layout.pagePointAt(c.x, c.y), c.point) << c.x << ", " << c.y;
    }
    EXPECT_EQ(PDFPageLayout({}, 636, 0).pagePointAt(10, 10), std::nullopt);
    EXPECT_EQ(layout.pagePointAt(std::numeric_limits<double>::quiet_NaN(), 10), std::nullopt);
    EXPECT_EQ(layout.contentRect(1, PDFRect{10, 20, 30, 40}), (PDFRect{22, 836, 30, 40}));
}

TEST(PDFPageLayoutTest, ASelectionSpansItsPagesInReadingOrderUpToTheCap) {
    PDFPageLayout layout(letterPages(300), 636, 0);
    // Dragged upwards across three pages: the same spans as downwards.
    const PDFPagePoint top{1, 50, 600};
    const PDFPagePoint bottom{3, 70, 100};
    const std::vector<PDFSelectionSpan> spans{{1, {50, 600, 562, 192}}, {2, {0, 0, 612, 792}}, {3, {0, 0, 70, 100}}};
    EXPECT_EQ(layout.selectionSpans(top, bottom), spans);
    EXPECT_EQ(layout.selectionSpans(bottom, top), spans);
    // On one page, backwards along a line: one span between the two points.
    EXPECT_EQ(layout.selectionSpans(PDFPagePoint{0, 300, 100}, PDFPagePoint{0, 100, 100}),
              (std::vector<PDFSelectionSpan>{{0, {300, 100, -200, 0}}}));
    const auto whole = layout.selectionSpans(PDFPagePoint{0, 0, 0}, PDFPagePoint{299, 10, 10});
    ASSERT_EQ(whole.size(), std::size_t(PDFPageLayout::kMaximumSelectionPages));
    EXPECT_EQ(whole.back().page, PDFPageLayout::kMaximumSelectionPages - 1);
    EXPECT_TRUE(layout.selectionSpans(PDFPagePoint{0, 0, 0}, PDFPagePoint{300, 0, 0}).empty());
}

} // namespace pDFPageLayoutTests
