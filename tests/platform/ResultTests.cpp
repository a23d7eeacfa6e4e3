/*
 * Checks that a Result holds either a value or an error and never mixes them up, even when both
 * have the same type or there is no value at all. Two small functions give either outcome on
 * request.
 */
#include "platform/Result.h"

#include <gtest/gtest.h>

#include <string>

namespace resultTests {

using namespace penvarro::platform;

namespace {
enum class ReadError { notFound, denied };

Result<std::string, ReadError> read(bool ok) {
    if (!ok) return failure(ReadError::denied);
    return std::string("text");
}

Result<void, ReadError> save(bool ok) {
    if (!ok) return failure(ReadError::notFound);
    // Empty braces make a Result without an error, which is how a void function reports success.
    return {};
}
} // namespace

TEST(Result, HoldsValueOrError) {
    auto good = read(true);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "text");
    EXPECT_EQ(good->size(), 4u);
    // Asking for the side that is not held throws instead of returning a made-up value.
    EXPECT_THROW(good.error(), BadResultAccess);

    auto bad = read(false);
    EXPECT_FALSE(bad);
    EXPECT_TRUE(bad.hasError());
    EXPECT_EQ(bad.error(), ReadError::denied);
    EXPECT_EQ(bad.valueOr("fallback"), "fallback");
    EXPECT_THROW(bad.value(), BadResultAccess);
}

TEST(Result, SameTypeForValueAndErrorStaysApart) {
    Result<int, int> v = 3;
    Result<int, int> e = failure(3);
    EXPECT_TRUE(v.hasValue());
    EXPECT_TRUE(e.hasError());
    // Both hold 3, so comparing must look at which side is held before the number.
    EXPECT_FALSE(v == e);
}

TEST(Result, VoidResult) {
    EXPECT_TRUE(save(true));
    EXPECT_EQ(save(false).error(), ReadError::notFound);
    EXPECT_TRUE((Result<void, ReadError>::success().hasValue()));
    EXPECT_THROW(save(true).error(), BadResultAccess);
}

} // namespace resultTests
