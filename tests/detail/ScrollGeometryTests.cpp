/*
 * Checks the arithmetic that places a tall web editor and a header in one scrolled document. Most
 * tests build extents from the viewport, header offset and content height, then lay out the editor
 * at a scroll position or turn a page offset into a position. The editor covers just the viewport
 * and a margin on each side, so its frame moves along with the position. Other tests cover the
 * values that feed this: measured header columns, reported heights, and the thresholds below which
 * a change is ignored. Numbers that are not finite are tried at many of these entry points.
 */
#include "detail/ScrollGeometry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace scrollGeometryTests {

using namespace penvarro::detail::scroll;

namespace {

// Neither value compares or rounds like an ordinary number: each comparison with NaN is false
// except !=, so a plain minimum or maximum can let it through.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ScrollGeometryTest, LaysOutOneViewportPlusMarginsWhereTheViewportIs) {
    // The document is 60 + 5000 = 5060 high, and the last position is 5060 - 800 = 4260. The
    // margin is 35% of 800, which is 280, so the editor is 800 + 2 * 280 = 1360 high. At 2000 it
    // starts 2000 - 60 - 280 = 1660 into the content, which is 1720 in the document.
    auto e = extents(800, 600, 60, 5000);
    EXPECT_DOUBLE_EQ(e.documentHeight, 5060);
    EXPECT_DOUBLE_EQ(e.maxPosition, 4260);
    auto layout = layoutDocument(e, 2000);
    EXPECT_DOUBLE_EQ(layout.margin, 280);
    EXPECT_DOUBLE_EQ(layout.editorHeight, 1360);
    EXPECT_DOUBLE_EQ(layout.editorOffset, 1660);
    EXPECT_EQ(layout.editorFrame, (Rect{0, 1720, 600, 1360}));
    EXPECT_DOUBLE_EQ(layout.documentHeight, 5060);
}

TEST(ScrollGeometryTest, EditorStaysInsideTheContentAtBothEnds) {
    auto e = extents(800, 600, 0, 5000);
    // A full margin above would start the editor at -280, so the offset stops at 0 and the height
    // is kept.
    auto top = layoutDocument(e, 0);
    EXPECT_DOUBLE_EQ(top.editorOffset, 0);
    auto end = layoutDocument(e, e.maxPosition);
    // The largest offset is 3640, where the editor's lower edge meets the end of the content.
    EXPECT_DOUBLE_EQ(end.editorOffset, 5000 - 1360);
    EXPECT_DOUBLE_EQ(end.editorFrame.maxY(), 5000);
    // Bouncing above the top or past the end is laid out as the nearest end.
    EXPECT_EQ(layoutDocument(e, -40).editorFrame, top.editorFrame);
    // Without this limit the editor would move out of the content during the bounce.
    EXPECT_EQ(layoutDocument(e, e.maxPosition + 40).editorFrame, end.editorFrame);
}

TEST(ScrollGeometryTest, MarginIs35PercentOfTheViewportWithinLimits) {
    struct Case {
        double viewport, content, margin;
    };
    // 35% of 200 is 70, raised to 120; 35% of 2000 is 700, cut to 420. Content no taller than the
    // viewport needs no margin, since all of it is laid out anyway.
    const Case cases[] = {{800, 5000, 280}, {200, 5000, 120}, {2000, 5000, 420}, {800, 800, 0}, {800, 300, 0}};
    for (const auto& c : cases) {
        // The content comes first in the call, but second in the table.
        EXPECT_DOUBLE_EQ(overscanMargin(c.content, c.viewport), c.margin) << c.viewport << " " << c.content;
    }
}

TEST(ScrollGeometryTest, WebViewIsNeverTallerThanTheViewportPlus840) {
    for (double content : {1.0, 900.0, 1e5, 1e7, 1e9}) {
        for (double viewport : {100.0, 800.0, 1200.0, 3000.0}) {
            auto e = extents(viewport, 500, 0, content);
            // Half way down, both margins have room if the content is long enough, so this is
            // where the editor is tallest. The bound of 840 is twice the largest margin of 420.
            auto layout = layoutDocument(e, e.maxPosition / 2);
            EXPECT_LE(layout.editorHeight, viewport + 840) << content << " " << viewport;
            EXPECT_GE(layout.editorHeight, std::min(viewport, e.contentHeight));
        }
    }
}

TEST(ScrollGeometryTest, ContentShorterThanTheViewport) {
    for (double h0 : {0.0, 55.0}) {
        // Content of 300 is treated as filling the viewport of 800. The document can then scroll
        // by the header offset alone: with 55 it is 855 high and ends at position 55.
        auto e = extents(800, 600, h0, 300);
        auto layout = layoutDocument(e, 0);
        EXPECT_DOUBLE_EQ(layout.margin, 0);
        EXPECT_DOUBLE_EQ(layout.editorHeight, 800);
        EXPECT_DOUBLE_EQ(layout.editorOffset, 0);
        EXPECT_DOUBLE_EQ(layout.documentHeight, std::max(h0 + 800, 800.0));
        EXPECT_DOUBLE_EQ(e.maxPosition, h0);
    }
}

TEST(ScrollGeometryTest, SplitDiffModeKeepsTheEditorOneViewportHigh) {
    // The content's 5000 has no effect on this layout: the document is the header offset of 55
    // plus one viewport of 800.
    auto e = extents(800, 600, 55, 5000);
    auto layout = layoutSplitDocument(e);
    EXPECT_EQ(layout.editorFrame, (Rect{0, 55, 600, 800}));
    EXPECT_DOUBLE_EQ(layout.documentHeight, 855);
    EXPECT_DOUBLE_EQ(layout.editorOffset, 0);
}

TEST(ScrollGeometryTest, HeaderOffsetStartsTheContent25AboveTheHeadersBottom) {
    struct Case {
        bool hasView;
        double height;
        double offset;
    };
    // With a view, 80 gives 80 - 25 = 55, and heights up to 25 give 0 instead of a negative
    // offset. Without a view the height counts in full. Negative heights and those that are not
    // finite give 0.
    const Case cases[] = {{true, 0, 0},    {true, 20, 0},  {true, 25, 0},  {true, 80, 55}, {false, 0, 0},
                          {false, 40, 40}, {true, nan, 0}, {true, inf, 0}, {false, -3, 0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(headerOffset(c.hasView, c.height), c.offset) << c.hasView << " " << c.height;
    }
}

TEST(ScrollGeometryTest, HeaderHeightIsStoredInWholePixels) {
    // Rounded up, so the stored height is not smaller than the measured one.
    EXPECT_DOUBLE_EQ(storedHeaderHeight(40.4), 41);
    EXPECT_DOUBLE_EQ(storedHeaderHeight(40), 40);
    EXPECT_DOUBLE_EQ(storedHeaderHeight(-2), 0);
    EXPECT_DOUBLE_EQ(storedHeaderHeight(nan), 0);
}

TEST(ScrollGeometryTest, ContentHeightReports) {
    struct Case {
        double current, reported;
        std::optional<double> stored;
    };
    // The report is rounded up and raised to at least 1, and the result is returned only if it
    // differs from the current height. So 99.6 against 100 changes nothing, while 100.4 gives 101.
    // A report that is not finite counts as 1.
    const Case cases[] = {
        {50, 0, 1},
        {50, 0.3, 1},
        {50, 99.2, 100},
        {100, 99.6, std::nullopt},
        {101, 100.4, std::nullopt},
        {100, 100.4, 101},
        {100, 101, 101},
        {50, nan, 1},
        {50, inf, 1},
        {50, -20, 1},
        {1, -20, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contentHeightChange(c.current, c.reported), c.stored) << c.current << " " << c.reported;
    }
}

TEST(ScrollGeometryTest, ShrinkingContentBringsTheMaximumBelowAPositionAtTheEnd) {
    auto before = extents(800, 600, 0, 5000);
    // The old end is at 4200. With 3000 of content the end is 3000 - 800 = 2200, so a kept
    // position has to be clamped again before it is used.
    const double y = before.maxPosition;
    auto after = extents(800, 600, 0, 3000);
    EXPECT_LT(after.maxPosition, y);
    EXPECT_DOUBLE_EQ(after.clamp(y), 2200);
    auto layout = layoutDocument(after, after.maxPosition);
    EXPECT_DOUBLE_EQ(layout.editorFrame.maxY(), 3000);
}

// A measured column wins over the maximum width. With the text at 250 the header starts at 250 -
// 44 = 206 and still ends at 200 + 600 = 800, which leaves 594. A text start of 10 would give -34
// and is held at 0.
TEST(ScrollGeometryTest, HeaderFrameFollowsTheMeasuredColumn) {
    // Measured with a text leading: 44 px left of the first character, up to the column's end.
    EXPECT_EQ(headerFrame(1000, 80, HeaderMeasurement{200, 600, 250.0}, 700.0), (Rect{206, 0, 594, 80}));
    // Without a leading the column's x is taken as the text's start.
    EXPECT_EQ(headerFrame(1000, 80, HeaderMeasurement{200, 600, std::nullopt}, 700.0), (Rect{200, 0, 600, 80}));
    // A column wider than the document is cut at the document's edge.
    EXPECT_EQ(headerFrame(500, 80, HeaderMeasurement{0, 900, 10.0}, std::nullopt), (Rect{0, 0, 500, 80}));
    // Not measured: centred at the maximum width, or full width.
    EXPECT_EQ(headerFrame(1000, 80, std::nullopt, 700.0), (Rect{150, 0, 700, 80}));
    // The maximum of 700 does not fit into 500, so there is nothing to centre.
    EXPECT_EQ(headerFrame(500, 80, std::nullopt, 700.0), (Rect{0, 0, 500, 80}));
    EXPECT_EQ(headerFrame(1000, 80, std::nullopt, std::nullopt), (Rect{0, 0, 1000, 80}));
}

TEST(ScrollGeometryTest, MeasurementAnswers) {
    using nlohmann::json;
    auto m = parseHeaderMeasurement(json{{"x", 12.5}, {"width", 640}, {"textLeading", 60}});
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->x, 12.5);
    EXPECT_DOUBLE_EQ(m->width, 640);
    EXPECT_EQ(m->textLeading, 60);
    // A null textLeading counts as not given, whereas a null width makes the whole answer invalid.
    auto noLeading = parseHeaderMeasurement(json{{"x", 1}, {"width", 2}, {"textLeading", nullptr}});
    ASSERT_TRUE(noLeading);
    EXPECT_FALSE(noLeading->textLeading);
    // Both x and width must be present as numbers; the text "1" is not converted.
    for (const auto& bad : {json(nullptr), json::array({1, 2}), json("x"), json{{"x", "1"}, {"width", 2}},
                            json{{"x", 1}}, json{{"width", 2}}, json{{"x", 1}, {"width", nullptr}}}) {
        EXPECT_FALSE(parseHeaderMeasurement(bad)) << bad.dump();
    }
}

TEST(ScrollGeometryTest, MeasurementChangesBelowHalfAPixelAreIgnored) {
    HeaderMeasurement old{100, 600, 150.0};
    EXPECT_TRUE(measurementDiffers(std::nullopt, old));
    // A width that differs by exactly 0.5 is still the same; only more than that counts.
    EXPECT_FALSE(measurementDiffers(old, {100.4, 600.5, 150.3}));
    EXPECT_TRUE(measurementDiffers(old, {100.6, 600, 150.0}));
    EXPECT_TRUE(measurementDiffers(old, {100, 599.4, 150.0}));
    EXPECT_TRUE(measurementDiffers(old, {100, 600, std::nullopt}));
    // A missing leading compares as -1, so these two are equal, while a real leading that
    // disappears is a change.
    EXPECT_FALSE(measurementDiffers(HeaderMeasurement{100, 600, std::nullopt}, {100, 600, -1.0}));
}

TEST(ScrollGeometryTest, FollowingThePagesOwnScrolling) {
    auto e = extents(800, 600, 0, 5000);
    auto layout = layoutDocument(e, 2000); // editor at 1720, 1360 high
    auto follow = followWebScroll(e, 2500, 2000, layout.editorFrame, 0);
    EXPECT_DOUBLE_EQ(follow.pageTop, 2500);
    EXPECT_DOUBLE_EQ(follow.target, 2780); // the viewport's top is 280 px into the web view
    // A report of -50 counts as 0, as do NaN and infinity.
    for (double bad : {-50.0, nan, inf, -inf}) {
        // Each bad value is tried at the very top, where the correct answer is 0 for both results.
        auto atTop = followWebScroll(e, bad, 0, layoutDocument(e, 0).editorFrame, 0);
        EXPECT_DOUBLE_EQ(atTop.pageTop, 0) << bad;
        EXPECT_DOUBLE_EQ(atTop.target, 0) << bad;
    }
    // Past the page's range: limited to what the web view can show.
    auto end = followWebScroll(e, 99999, e.maxPosition, layoutDocument(e, e.maxPosition).editorFrame, 0);
    // The page can scroll to 5000 - 1360 = 3640. There the viewport's top is 4200 - 3640 = 560
    // into the web view, and 3640 + 560 gives the maximum of 4200.
    EXPECT_DOUBLE_EQ(end.pageTop, 5000 - 1360);
    EXPECT_DOUBLE_EQ(end.target, e.maxPosition);
}

TEST(ScrollGeometryTest, PartlyVisibleHeaderStaysWhenThePageReportsTheTop) {
    auto e = extents(800, 600, 55, 5000); // header 80 px high
    auto layout = layoutDocument(e, 30);
    // The position of 30 lies within the header's 80. Adding the offset to a page top of 0 would
    // give 55 and push the header further out of sight, so the position is kept.
    auto follow = followWebScroll(e, 0, 30, layout.editorFrame, 80);
    EXPECT_DOUBLE_EQ(follow.target, 30);
    // Further down the page the header offset counts in full.
    auto lower = followWebScroll(e, 400, 30, layout.editorFrame, 80);
    // 400 plus the header offset of 55. The viewport's top is still above the editor, so nothing
    // is added for it.
    EXPECT_DOUBLE_EQ(lower.target, 455);
}

TEST(ScrollGeometryTest, ScrollAndRevealTargets) {
    auto e = extents(800, 600, 55, 5000);
    EXPECT_DOUBLE_EQ(scrollTarget(e, 1000), 1055);
    EXPECT_DOUBLE_EQ(scrollTarget(e, 1e9), e.maxPosition);
    // An unusable offset counts as the top of the content, which lies below the header at 55, not
    // at position 0.
    EXPECT_DOUBLE_EQ(scrollTarget(e, nan), 55);
    struct Case {
        double top, bottom, target;
    };
    // The last position is 55 + 5000 - 800 = 4255. The range 100 to 200 would give 150 + 55 - 400
    // = -195, and 4990 to 5000 would give 4650, so both are limited.
    const Case cases[] = {
        {2000, 2100, 2050 + 55 - 400}, // a range: its middle at the viewport's middle
        {2000, 1500, 2000 + 55 - 400}, // bottom above top: centred on top
        {2000, 2000, 2000 + 55 - 400}, // one offset
        {100, 200, 0},                 // near the top: limited to 0
        {4990, 5000, e.maxPosition},   // near the end: limited to the maximum
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(revealTarget(e, c.top, c.bottom), c.target) << c.top << " " << c.bottom;
    }
}

TEST(ScrollGeometryTest, PushesOnlyChangesAboveHalfAPixel) {
    // Starting from -1 makes even 0 a change of more than half a pixel. If the last value began at
    // 0, the first push would be left out.
    EXPECT_TRUE(pushNeeded(-1, 0)); // the first push sends 0
    EXPECT_FALSE(pushNeeded(100, 100.5));
    EXPECT_TRUE(pushNeeded(100, 100.6));
}

TEST(ScrollGeometryTest, AutoScrollStepsNearTheEdges) {
    const double height = 600;
    struct Case {
        double y, step;
    };
    // The step grows evenly over the 28 px next to an edge: at 14 it is half of 26, which is 13.
    // At the edge and beyond it stays at 26, however far the pointer goes. Upward steps are
    // negative.
    const Case cases[] = {
        {-100, -26},      {0, -26},          {14, -13},    {28, 0},   {300, 0}, // top edge and above it
        {height - 28, 0}, {height - 14, 13}, {height, 26}, {900, 26},           // bottom edge and below it
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(autoScrollStep(c.y, height), c.step) << c.y;
    }
    EXPECT_DOUBLE_EQ(autoScrollStep(nan, height), 0);
}

TEST(ScrollGeometryTest, WheelForwardingByMode) {
    // A true first argument turns both results off. Otherwise the second argument picks one of the
    // two, so they are not both on.
    EXPECT_EQ(wheelForwarding(true, false), (WheelForwarding{false, false}));
    EXPECT_EQ(wheelForwarding(true, true), (WheelForwarding{false, false}));
    EXPECT_EQ(wheelForwarding(false, false), (WheelForwarding{true, false}));
    EXPECT_EQ(wheelForwarding(false, true), (WheelForwarding{false, true}));
}

TEST(ScrollGeometryTest, BadSizesNeverReachALayout) {
    for (double bad : {nan, inf, -inf, -5.0}) {
        // Sizes fall back to 1 and the header offset to 0, so later divisions and limits work with
        // usable numbers.
        auto e = extents(bad, bad, bad, bad);
        EXPECT_DOUBLE_EQ(e.viewportHeight, 1);
        EXPECT_DOUBLE_EQ(e.viewportWidth, 1);
        EXPECT_DOUBLE_EQ(e.headerOffset, 0);
        EXPECT_DOUBLE_EQ(e.contentHeight, 1);
        // The position is bad here as well, so the layout has to hold by its own limits and not
        // just through the repaired extents.
        auto layout = layoutDocument(e, bad);
        for (double v : {layout.editorFrame.x, layout.editorFrame.y, layout.editorFrame.width,
                         layout.editorFrame.height, layout.documentHeight, layout.editorOffset}) {
            EXPECT_TRUE(std::isfinite(v) && v >= 0) << bad;
        }
        // headerFrame receives the raw values without going through extents, so it needs checks of
        // its own.
        auto header = headerFrame(bad, bad, std::nullopt, bad);
        for (double v : {header.x, header.y, header.width, header.height}) {
            EXPECT_TRUE(std::isfinite(v) && v >= 0) << bad;
        }
    }
}

} // namespace

} // namespace scrollGeometryTests
