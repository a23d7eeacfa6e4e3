/*
 * Checks how SplitArrangement is stored as JSON and read back: an absent, wrongly typed or
 * incomplete value gives the default arrangement, which is collapsed, while a width out of range
 * is adjusted.
 */
#include "windows/SplitArrangement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace splitArrangementTests {

using penvarro::windows::SplitArrangement;

TEST(SplitArrangementTest, StoredFormAndFallbacks) {
    using nlohmann::json;
    SplitArrangement open{false, 320};
    EXPECT_EQ(SplitArrangement::fromJSON(open.toJSON()), open);
    EXPECT_EQ(SplitArrangement::fromJSON(std::nullopt), SplitArrangement{});
    EXPECT_EQ(SplitArrangement::fromJSON(json("wide")), SplitArrangement{});
    // One bad field discards the whole value, including the usable width of 300.
    EXPECT_EQ(SplitArrangement::fromJSON(json{{"collapsed", "no"}, {"sidebarWidth", 300}}), SplitArrangement{});
    EXPECT_EQ(SplitArrangement::fromJSON(json{{"collapsed", false}}), SplitArrangement{});
    // Widths are clamped to 200 to 500, so 90 becomes 200.
    EXPECT_EQ(SplitArrangement::fromJSON(json{{"collapsed", false}, {"sidebarWidth", 90}}),
              (SplitArrangement{false, 200}));
    EXPECT_EQ(SplitArrangement::fromJSON(json{{"collapsed", false}, {"sidebarWidth", 9000}}),
              (SplitArrangement{false, 500}));
    EXPECT_TRUE(SplitArrangement{}.collapsed);
}

} // namespace splitArrangementTests
