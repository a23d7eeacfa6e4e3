/*
 * Follows the diff bar from reported JSON to the screen. Records are parsed into markers with
 * ratios and a colour, the markers become rectangles for a given bar height, and small functions
 * decide the bar's frame, its visibility and where a click leads. The second half tests the bar
 * model that ties these together, counting its redraw requests and collecting the fractions it
 * asks to navigate to.
 */
#include "detail/DiffIndicatorMarker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace penvarro::detail;
using nlohmann::json;

namespace {

// The fields are taken as JSON, so a test can pass text or null where a number or a status
// belongs.
json record(json top, json height, json status) {
    return json{{"topRatio", top}, {"heightRatio", height}, {"status", status}};
}

TEST(DiffIndicatorMarkerTest, ParsesTheThreeStatusesWithTheirColours) {
    auto added = parseDiffIndicatorMarker(record(0.1, 0.2, "added"));
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, (DiffIndicatorMarker{0.1, 0.2, {0.153, 0.651, 0.341}}));
    EXPECT_EQ(parseDiffIndicatorMarker(record(0, 0, "modified"))->color, (DiffIndicatorColor{0.827, 0.69, 0.125}));
    EXPECT_EQ(parseDiffIndicatorMarker(record(0, 0, "deleted"))->color, (DiffIndicatorColor{0.878, 0.424, 0.463}));
}

TEST(DiffIndicatorMarkerTest, MalformedRecordsAreSkippedAndTheOthersKeepTheirOrder) {
    // Built by hand because record() writes all three keys.
    json missingHeight = {{"topRatio", 0.5}, {"status", "added"}};
    std::vector<json> report = {
        record(0.1, 0.01, "deleted"),
        record(0.2, 0.01, "Added"),   // status matching is exact
        record("0.3", 0.01, "added"), // a ratio as text
        missingHeight,
        record(0.4, 0.01, "renamed"), // no such status
        record(0.5, 0.01, nullptr),
        json::array({0.6, 0.01, "added"}),
        json(nullptr),
        record(0.7, 0.01, "modified"),
        record(0.8, 0.01, "added"),
    };
    auto markers = parseDiffIndicatorMarkers(report);
    // Of the ten entries the first and the last two survive, and they keep the order of the
    // report. One bad record does not discard the rest.
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_DOUBLE_EQ(markers[0].topRatio, 0.1);
    EXPECT_EQ(markers[0].color, DiffIndicatorColor::deleted());
    EXPECT_DOUBLE_EQ(markers[1].topRatio, 0.7);
    EXPECT_DOUBLE_EQ(markers[2].topRatio, 0.8);
    EXPECT_TRUE(parseDiffIndicatorMarkers({record("x", 1, "added")}).empty());
}

TEST(DiffIndicatorMarkerTest, NegativeRatiosCountAsZero) {
    // Unlike a ratio given as text, a negative number does not cause the record to be dropped.
    auto marker = parseDiffIndicatorMarker(record(-0.5, -1, "added"));
    ASSERT_TRUE(marker);
    EXPECT_DOUBLE_EQ(marker->topRatio, 0);
    EXPECT_DOUBLE_EQ(marker->heightRatio, 0);
}

TEST(DiffIndicatorMarkerTest, MarkRectangles) {
    const double h = 400;
    auto color = DiffIndicatorColor::added();
    struct Case {
        double top, height;
        std::optional<DiffIndicatorMarkRect> rect;
    };
    // With a bar of 400, a top of 0.25 is 100 and a height of 0.1 is 40. A top of 0.9 is 360,
    // where a height of 0.5 asks for 200 and gets the 40 that are left. The bottom cut comes after
    // the minimum height, so a mark at 399 ends up 1 high and not 2.
    const Case cases[] = {
        {0.25, 0.1, DiffIndicatorMarkRect{100, 40, color}},
        {0.25, 0, DiffIndicatorMarkRect{100, 2, color}},        // at least 2 px high
        {(h - 1) / h, 0, DiffIndicatorMarkRect{399, 1, color}}, // 1 px above the bottom: cut to 1 px
        {0.9, 0.5, DiffIndicatorMarkRect{360, 40, color}},      // cut at the bottom
        {1, 0.1, std::nullopt},                                 // at the bottom: nothing
        {1.5, 0.1, std::nullopt},
    };
    for (const auto& c : cases) {
        auto rects = diffIndicatorMarkRects({DiffIndicatorMarker{c.top, c.height, color}}, h);
        if (c.rect) {
            ASSERT_EQ(rects.size(), 1u) << c.top;
            EXPECT_DOUBLE_EQ(rects[0].y, c.rect->y) << c.top;
            EXPECT_DOUBLE_EQ(rects[0].height, c.rect->height) << c.top;
        } else {
            EXPECT_TRUE(rects.empty()) << c.top;
        }
    }
    // A bar without height has no room for marks, whatever the ratios say.
    EXPECT_TRUE(diffIndicatorMarkRects({DiffIndicatorMarker{0.1, 0.1, color}}, 0).empty());
}

TEST(DiffIndicatorMarkerTest, MarksKeepTheirOrderSoLaterOnesPaintOver) {
    // At a height of 100 the first and third marks both start at 50, with heights 10 and 5.
    // Sorting or merging them would change which colour ends up on top.
    auto rects = diffIndicatorMarkRects({{0.5, 0.1, DiffIndicatorColor::deleted()},
                                         {0.1, 0.1, DiffIndicatorColor::added()},
                                         {0.5, 0.05, DiffIndicatorColor::modified()}},
                                        100);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].color, DiffIndicatorColor::deleted());
    EXPECT_EQ(rects[1].color, DiffIndicatorColor::added());
    EXPECT_EQ(rects[2].color, DiffIndicatorColor::modified());
}

TEST(DiffIndicatorMarkerTest, EqualListsCompareEqual) {
    std::vector<json> report = {record(0.1, 0.2, "added"), record(0.3, 0.1, "deleted")};
    EXPECT_EQ(parseDiffIndicatorMarkers(report), parseDiffIndicatorMarkers(report));
    auto other = report;
    // Only the status differs, so the lists are told apart by colour alone.
    other[1]["status"] = "modified";
    EXPECT_NE(parseDiffIndicatorMarkers(report), parseDiffIndicatorMarkers(other));
}

TEST(DiffIndicatorMarkerTest, BarFrameActivityAndVisibility) {
    // The bar is 6 wide and starts at 591, which leaves 3 free at the right edge of 600.
    EXPECT_EQ(diffbar::frame(600, 400, 0), (scroll::Rect{591, 0, 6, 400}));
    EXPECT_EQ(diffbar::frame(600, 30, 40).height, 0); // no taller than the top inset: no bar
    EXPECT_TRUE(diffbar::isActive(false, 400));
    EXPECT_FALSE(diffbar::isActive(true, 400)); // split diff mode
    EXPECT_FALSE(diffbar::isActive(false, 0));
    EXPECT_TRUE(diffbar::isVisible(true, true, 400));
    EXPECT_FALSE(diffbar::isVisible(true, false, 400));
    EXPECT_FALSE(diffbar::isVisible(false, true, 400));
}

TEST(DiffIndicatorMarkerTest, ClicksAndNavigation) {
    EXPECT_EQ(diffbar::clickFraction(0, 400), 0);
    EXPECT_EQ(diffbar::clickFraction(100, 400), 0.25);
    EXPECT_EQ(diffbar::clickFraction(400, 400), 1);
    // Clicks beyond either end are held to the range from 0 to 1.
    EXPECT_EQ(diffbar::clickFraction(-5, 400), 0);
    EXPECT_EQ(diffbar::clickFraction(500, 400), 1);
    // Without a height there is nothing to divide by, so no fraction is returned.
    EXPECT_FALSE(diffbar::clickFraction(10, 0));
    // A content of 5000 in a view of 800 can move by 4200, starting from 55. Half of that is 2100,
    // so the middle of the bar leads to 2155.
    auto e = scroll::extents(800, 600, 55, 5000);
    EXPECT_DOUBLE_EQ(diffbar::navigationTarget(e, 0), 55);
    EXPECT_DOUBLE_EQ(diffbar::navigationTarget(e, 1), 55 + 4200);
    EXPECT_DOUBLE_EQ(diffbar::navigationTarget(e, 0.5), 55 + 2100);
    // Content of 300 fits in the view of 800, so there is nothing to scroll and all three
    // fractions lead to the start.
    auto fits = scroll::extents(800, 600, 55, 300);
    for (double f : {0.0, 0.5, 1.0}) {
        EXPECT_DOUBLE_EQ(diffbar::navigationTarget(fits, f), 55);
    }
}

} // namespace

#include "detail/DiffIndicatorBarModel.h"

namespace {

using penvarro::editor::DiffModeType;

// The callbacks capture this object's address, so a fixture has to stay where it was built.
struct BarFixture {
    DiffIndicatorBarModel bar;
    int redraws = 0;
    std::vector<double> navigations;
    BarFixture() {
        bar.onNeedsDisplay = [this] { ++redraws; };
        bar.onNavigate = [this](double f) { navigations.push_back(f); };
    }
};

TEST(DiffIndicatorMarkerTest, EqualMarkersDoNotRedraw) {
    BarFixture f;
    f.bar.update(false, 400);
    std::vector<DiffIndicatorMarker> markers = {{0.1, 0.1, DiffIndicatorColor::added()}};
    // Setting the height may already have asked for a redraw. Starting from zero counts the marker
    // changes alone.
    f.redraws = 0;
    f.bar.setMarkers(markers);
    EXPECT_EQ(f.redraws, 1);
    EXPECT_TRUE(f.bar.isVisible());
    f.bar.setMarkers(markers);
    EXPECT_EQ(f.redraws, 1);
    f.bar.setMarkers({});
    EXPECT_EQ(f.redraws, 2);
    EXPECT_FALSE(f.bar.isVisible()); // no markers: hidden
}

TEST(DiffIndicatorMarkerTest, SplitModeHidesTheBarAndIgnoresClicks) {
    BarFixture f;
    f.bar.setMarkers({{0.1, 0.1, DiffIndicatorColor::added()}});
    // The markers set before are kept through split mode, only not shown. The switch back relies
    // on this, as it does not set them again.
    f.bar.update(true, 400);
    EXPECT_FALSE(f.bar.isActive());
    EXPECT_FALSE(f.bar.isVisible());
    EXPECT_TRUE(f.bar.markRects().empty());
    f.bar.click(200);
    EXPECT_TRUE(f.navigations.empty());
    // Back out of split mode the same markers show and clicks navigate.
    f.bar.update(false, 400);
    EXPECT_TRUE(f.bar.isVisible());
    EXPECT_EQ(f.bar.markRects().size(), 1u);
    // 200 of 400 gives 0.5. The list holds just this one value, so the click made in split mode
    // was dropped and not saved up.
    f.bar.click(200);
    EXPECT_EQ(f.navigations, std::vector<double>{0.5});
}

TEST(DiffIndicatorMarkerTest, ABarWithoutHeightIsInactive) {
    BarFixture f;
    f.bar.setMarkers({{0.1, 0.1, DiffIndicatorColor::added()}});
    // NaN is listed because it compares false with everything, so a test for "zero or less" alone
    // would let it through.
    for (double h : {0.0, -3.0, std::nan("")}) {
        f.bar.update(false, h);
        EXPECT_FALSE(f.bar.isActive()) << h;
        EXPECT_FALSE(f.bar.isVisible()) << h;
        f.bar.click(0);
    }
    EXPECT_TRUE(f.navigations.empty());
}

TEST(DiffIndicatorMarkerTest, OnlyInlineDiffModeNavigates) {
    EXPECT_TRUE(DiffIndicatorBarModel::navigatesIn(DiffModeType::inline_));
    EXPECT_FALSE(DiffIndicatorBarModel::navigatesIn(DiffModeType::split));
    EXPECT_FALSE(DiffIndicatorBarModel::navigatesIn(std::nullopt));
}

} // namespace
