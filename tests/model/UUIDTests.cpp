/*
 * Checks that random UUIDs are distinct and print as canonical version 4 text, and that parsing
 * takes either letter case but only the bare 36-character form.
 */
#include "model/UUID.h"

#include <unordered_set>

#include <gtest/gtest.h>

namespace uUIDTests {

using penvarro::model::UUID;

TEST(UUIDTests, RandomVersionFourAndCanonicalText) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        auto id = UUID::random();
        EXPECT_TRUE(seen.insert(id).second);
        auto text = id.string();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 opens the third group and holds the version; index 19 opens the fourth and
        // holds the variant, so only 8, 9, A or B fit. The set has capitals only, so string() must
        // write upper case.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_EQ(UUID::fromString(text), id);
    }
}

TEST(UUIDTests, ParsingTable) {
    EXPECT_TRUE(UUID::fromString("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(UUID::fromString("0f8fad5b-d9cb-469f-a165-70867728950e"),
              UUID::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    for (const char* bad : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bxd9cb-469f-a165-70867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950g", "{0f8fad5b-d9cb-469f-a165-70867728950e}"})
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    EXPECT_EQ(UUID().string(), "00000000-0000-0000-0000-000000000000");
}

} // namespace uUIDTests
