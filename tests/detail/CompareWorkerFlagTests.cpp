/*
 * Checks how a stored JSON value turns into the compare worker switch, first in a defaults file of
 * the test's own and then in the standard store. A missing key means on.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detail/CompareWorkerFlag.h"
#include <nlohmann/json.hpp>

namespace compareWorkerFlagTests {

using namespace penvarro;
using platform::Defaults;

TEST(CompareWorkerFlagTest, StoredValuesReadByTheDefaultsBooleanRule) {
    test::TempDir dir;
    Defaults defaults{dir / "defaults.json"};
    EXPECT_TRUE(detail::isCompareWorkerEnabled(defaults)) << "absent";
    // Numbers count as on unless zero, so 2.5 is on. Text is read by its word, and empty text,
    // arrays and objects are off, unlike a missing key.
    const std::pair<nlohmann::json, bool> cases[] = {
        {true, true},
        {false, false},
        {0, false},
        {1, true},
        {2.5, true},
        {"YES", true},
        {"no", false},
        {"true", true},
        {"1", true},
        {"", false},
        {nlohmann::json::array(), false},
        {nlohmann::json::object(), false},
    };
    for (const auto& [stored, expected] : cases) {
        defaults.set(detail::useCompareWorkerKey, stored);
        EXPECT_EQ(detail::isCompareWorkerEnabled(defaults), expected) << stored.dump();
    }
    defaults.remove(detail::useCompareWorkerKey);
    EXPECT_TRUE(detail::isCompareWorkerEnabled(defaults)) << "removed";
}

TEST(CompareWorkerFlagTest, ReadsTheStandardStoreByDefault) {
    auto& standard = Defaults::standard();
    // The standard store is shared by the process, so the key is removed before the first read and
    // again at the end.
    standard.remove(detail::useCompareWorkerKey);
    EXPECT_TRUE(detail::isCompareWorkerEnabled());
    standard.set(detail::useCompareWorkerKey, false);
    EXPECT_FALSE(detail::isCompareWorkerEnabled());
    standard.remove(detail::useCompareWorkerKey);
}

} // namespace compareWorkerFlagTests
