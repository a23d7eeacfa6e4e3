/*
 * Checks that a count is reduced to a coarse range label, testing both ends of each bounded range.
 */
#include <gtest/gtest.h>

#include "documents/PathDiagnostics.h"

namespace telemetryCountBucketTests {

using penvarro::documents::telemetryCountBucket;

TEST(TelemetryCountBucket, BoundariesFallInTheRightBucket) {
    // Neighbouring rows catch off-by-one limits: 9 is still "1-9" and 10 already "10-49". Negative
    // counts share "0", and the last bucket has no upper end.
    const std::vector<std::pair<std::int64_t, std::string>> table = {
        {-5, "0"},           {0, "0"},
        {1, "1-9"},          {9, "1-9"},
        {10, "10-49"},       {49, "10-49"},
        {50, "50-99"},       {99, "50-99"},
        {100, "100-499"},    {499, "100-499"},
        {500, "500-999"},    {999, "500-999"},
        {1000, "1000-4999"}, {4999, "1000-4999"},
        {5000, "5000-9999"}, {9999, "5000-9999"},
        {10000, "10000+"},   {1000000000000, "10000+"},
    };
    for (const auto& [count, bucket] : table) EXPECT_EQ(telemetryCountBucket(count), bucket) << count;
}

} // namespace telemetryCountBucketTests
