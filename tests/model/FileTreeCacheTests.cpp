/*
 * Checks a cache that holds five file trees by string key and drops the one stored longest ago,
 * and, apart from it, the arithmetic that fits one size inside another. The cache tests compare
 * node pointers, so they tell a shared object from an equal one. Recency is tested by running two
 * caches through the same steps and varying just one.
 */
#include "model/FileTreeCache.h"

#include <gtest/gtest.h>
#include <cmath>

namespace fileTreeCacheTests {

using namespace penvarro::model;
using penvarro::platform::FileURL;

namespace {

FileNode::Ptr tree(const std::string& path) {
    return FileNode::make(FileURL(std::filesystem::path(path)), true, false, FileOpenability::textEditor);
}

} // namespace

TEST(FileTreeCacheTests, KeepsTheFiveMostRecentlyStored) {
    FileTreeCache cache;
    for (auto key : {"A", "B", "C", "D", "E", "F"}) cache.store(tree(std::string("/") + key), key);
    EXPECT_EQ(cache.count(), 5u);
    EXPECT_EQ(cache.lookup("A"), nullptr);
    // The order runs from oldest to newest, so the front entry is the next to be dropped.
    EXPECT_EQ(cache.order(), (std::vector<std::string>{"B", "C", "D", "E", "F"}));
}

TEST(FileTreeCacheTests, StoringAgainRefreshesRecencyButLookingUpDoesNot) {
    FileTreeCache stored;
    FileTreeCache looked;
    for (auto key : {"A", "B", "C", "D", "E"}) {
        stored.store(tree(std::string("/") + key), key);
        looked.store(tree(std::string("/") + key), key);
    }
    // Storing A again makes it the newest, so F pushes out B here. In the other cache the lookup
    // leaves A the oldest, and F pushes out A.
    stored.store(tree("/A"), "A");
    ASSERT_NE(looked.lookup("A"), nullptr);
    stored.store(tree("/F"), "F");
    looked.store(tree("/F"), "F");
    EXPECT_NE(stored.lookup("A"), nullptr);
    EXPECT_EQ(stored.lookup("B"), nullptr);
    EXPECT_EQ(looked.lookup("A"), nullptr);
}

TEST(FileTreeCacheTests, HoldsTheSameObjectAndOneEntryPerKey) {
    FileTreeCache cache;
    auto first = tree("/r");
    auto second = tree("/r");
    cache.store(first, FileTreeCache::key(first->url()));
    // The key is built from the normalised path: /x/../r becomes /r, so second replaces first
    // instead of adding an entry.
    cache.store(second, FileTreeCache::key(FileURL(std::filesystem::path("/x/../r"))));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.lookup("/r"), second);
    second->isExpanded = true;
    EXPECT_TRUE(cache.lookup("/r")->isExpanded);
    cache.remove("/r");
    EXPECT_EQ(cache.lookup("/r"), nullptr);
    EXPECT_TRUE(cache.order().empty());
    cache.store(first, "/r");
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
}

TEST(AspectFitSizeTests, Table) {
    struct Case {
        double cw, ch, bw, bh, margin, w, h;
    };
    // The margin comes off both sides: 500 - 2 * 24 = 452, a scale of 2.26 for a width of 200,
    // hence 452 by 226. A margin of 300 leaves nothing and gives 0 by 0, while a negative or NaN
    // margin counts as 0. Content may grow, as 10 by 10 does to 50 by 50.
    const Case cases[] = {
        {200, 100, 500, 500, 24, 452, 226},  {200, 100, 500, 500, 300, 0, 0},
        {200, 100, 500, 500, -10, 500, 250}, {200, 100, 500, 500, std::nan(""), 500, 250},
        {0, 100, 500, 500, 0, 0, 0},         {200, 100, 500, -1, 0, 0, 0},
        {10, 10, 100, 50, 0, 50, 50},
    };
    for (const auto& c : cases) {
        auto size = aspectFitSize(c.cw, c.ch, c.bw, c.bh, c.margin);
        EXPECT_NEAR(size.width, c.w, 1e-9);
        EXPECT_NEAR(size.height, c.h, 1e-9);
    }
}

} // namespace fileTreeCacheTests
