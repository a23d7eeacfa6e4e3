#include "preview/PDFTileCache.h"

#include <gtest/gtest.h>

namespace pDFTileCacheTests {

using namespace penvarro::preview;

namespace {

PDFTileKey key(int page, int row = 0, std::uint64_t generation = 1, int scaleKey = 1024, bool dark = false) {
    return PDFTileKey{generation, page, scaleKey, dark, 0, row};
}

} // namespace

TEST(PDFTileCacheTest, TheBudgetHoldsAndTheFarthestTilesGoFirst) {
    PDFTileCache<int> cache(10);
    cache.setGeneration(1);
    cache.setFocus(5.5, 1024, false);
    for (int page = 0; page < 10; ++page) cache.insert(key(page), page, 1, page + 0.5);
    EXPECT_EQ(cache.bytes(), 10u);
    // Three more bytes near the focus: pages 0, 1 and 9 are the farthest and go.
    EXPECT_TRUE(cache.insert(key(5, 1), 51, 3, 5.6));
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_FALSE(cache.contains(key(0)));
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_FALSE(cache.contains(key(9)));
    EXPECT_TRUE(cache.contains(key(2)));
    EXPECT_TRUE(cache.contains(key(8)));
    ASSERT_NE(cache.find(key(5, 1)), nullptr);
    EXPECT_EQ(*cache.find(key(5, 1)), 51);
    // A tile farther away than everything kept is refused, as is one beyond the whole budget.
    EXPECT_FALSE(cache.insert(key(40), 40, 1, 40.5));
    EXPECT_FALSE(cache.insert(key(6, 3), 63, 11, 6.5));
    EXPECT_LE(cache.bytes(), cache.budget());
}

TEST(PDFTileCacheTest, StandInsOfAnotherScaleOrModeGoBeforeCurrentTiles) {
    PDFTileCache<int> cache(4);
    cache.setGeneration(1);
    cache.setFocus(0.5, 1024, false);
    cache.insert(key(0, 0, 1, 1024), 1, 2, 0.5);
    cache.insert(key(0, 1, 1, 1024, true), 2, 2, 0.5);
    // Zoomed: the old scale's tile stands in until the new one needs its room.
    cache.setFocus(0.5, 2048, false);
    // A current tile three pages away still outranks a stand-in on the shown page.
    EXPECT_TRUE(cache.insert(key(3, 0, 1, 2048), 3, 2, 3.5));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.contains(key(3, 0, 1, 2048)));
    EXPECT_TRUE(cache.insert(key(0, 0, 1, 2048), 4, 2, 0.5));
    EXPECT_FALSE(cache.contains(key(0, 1, 1, 1024, true)));
    EXPECT_FALSE(cache.contains(key(0, 0, 1, 1024)));
    EXPECT_TRUE(cache.contains(key(3, 0, 1, 2048)));
    int seen = 0;
    cache.forEachOfPage(3, [&](const PDFTileKey&, int tile) { seen += tile; });
    EXPECT_EQ(seen, 3);
}

TEST(PDFTileCacheTest, TilesOfAnOlderGenerationAreDroppedAndRefused) {
    PDFTileCache<int> cache(100);
    cache.setGeneration(1);
    cache.insert(key(0, 0, 1), 1, 10, 0.5);
    cache.insert(key(1, 0, 1), 2, 10, 1.5);
    cache.setGeneration(2);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    // A render of the old document that finishes after the reload.
    EXPECT_FALSE(cache.insert(key(0, 0, 1), 1, 10, 0.5));
    EXPECT_TRUE(cache.insert(key(0, 0, 2), 3, 10, 0.5));
    // Storing a key again replaces the tile and its bytes.
    EXPECT_TRUE(cache.insert(key(0, 0, 2), 4, 20, 0.5));
    EXPECT_EQ(cache.bytes(), 20u);
    EXPECT_EQ(*cache.find(key(0, 0, 2)), 4);
}

TEST(PDFTileCacheTest, TilesFarFromWhatIsShownAreDropped) {
    PDFTileCache<int> cache(100);
    cache.setGeneration(1);
    cache.setFocus(10.5, 1024, false);
    for (int page = 0; page < 20; ++page) cache.insert(key(page), page, 2, page + 0.5);
    cache.insert(key(9, 0, 1, 2048), 90, 3, 9.5); // a stand-in of another scale
    cache.dropOutside(8.0, 13.0);
    for (int page = 0; page < 20; ++page) EXPECT_EQ(cache.contains(key(page)), page >= 8 && page <= 12) << page;
    EXPECT_TRUE(cache.contains(key(9, 0, 1, 2048)));
    EXPECT_EQ(cache.bytes(), 5u * 2u + 3u);
    cache.dropOutside(11.0, 11.9);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), 2u);
}

TEST(PDFTileCacheTest, TheNearestCurrentTileThatQualifiesIsFound) {
    PDFTileCache<int> cache(100);
    cache.setGeneration(1);
    cache.setFocus(4.5, 1024, false);
    for (int page = 0; page < 10; ++page) cache.insert(key(page), page, 1, page + 0.5);
    cache.insert(key(4, 1, 1, 2048), 41, 1, 4.5);       // another scale
    cache.insert(key(4, 2, 1, 1024, true), 42, 1, 4.5); // night mode
    const auto any = [](const PDFTileKey&, int) { return true; };
    const auto odd = [](const PDFTileKey&, int tile) { return tile % 2 == 1; };
    const auto none = [](const PDFTileKey&, int) { return false; };
    struct Case {
        double focus;
        bool oddOnly;
        std::optional<int> page;
    };
    for (const auto& c : {Case{4.5, false, 4}, Case{4.5, true, 3}, Case{8.9, true, 9}, Case{-3, false, 0}}) {
        cache.setFocus(c.focus, 1024, false);
        const auto found = c.oddOnly ? cache.nearestCurrent(odd) : cache.nearestCurrent(any);
        ASSERT_EQ(found.has_value(), c.page.has_value()) << c.focus;
        EXPECT_EQ(found->page, *c.page) << c.focus;
        EXPECT_EQ(found->scaleKey, 1024);
        EXPECT_FALSE(found->dark);
    }
    EXPECT_FALSE(cache.nearestCurrent(none));
    // In night mode only the night-mode tile is current.
    cache.setFocus(0.5, 1024, true);
    ASSERT_TRUE(cache.nearestCurrent(any));
    EXPECT_EQ(*cache.nearestCurrent(any), key(4, 2, 1, 1024, true));
}

} // namespace pDFTileCacheTests
