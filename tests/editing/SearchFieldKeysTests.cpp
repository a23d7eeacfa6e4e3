/*
 * Checks the holding of keys typed between the moment a search bar starts to open and the moment
 * its field can take them. expect() starts the waiting, hold() tells whether a key was kept, and
 * release() hands the kept keys over in order and ends the waiting.
 */
#include "editing/SearchFieldKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace searchFieldKeysTests {

using penvarro::editing::SearchFieldKeys;

namespace {

SearchFieldKeys::Key key(int value) {
    return std::make_shared<int>(value);
}

// The cast back to int is valid because key() made each pointer from one.
std::vector<int> values(const std::vector<SearchFieldKeys::Key>& keys) {
    std::vector<int> out;
    for (const auto& k : keys) out.push_back(*static_cast<const int*>(k.get()));
    return out;
}

} // namespace

TEST(SearchFieldKeysTests, KeysWaitOnlyFromTheOpeningAndComeBackInTheOrderTyped) {
    SearchFieldKeys keys;
    EXPECT_FALSE(keys.hold(key(0))) << "no bar opening: keys go where the focus is";
    keys.expect();
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(keys.hold(key(i)));
    EXPECT_EQ(keys.waiting(), 4u);
    EXPECT_EQ(values(keys.release()), (std::vector<int>{1, 2, 3, 4}));
    // The field has them: later keys are its own.
    EXPECT_FALSE(keys.isExpecting());
    EXPECT_FALSE(keys.hold(key(5)));
    // The first release emptied the queue, so no key is handed over twice.
    EXPECT_TRUE(keys.release().empty());
}

// The second offer of the same pointer still answers true, as the key is being held, but adds no
// second entry.
TEST(SearchFieldKeysTests, OneKeyOfferedTwiceWaitsOnce) {
    SearchFieldKeys keys;
    keys.expect();
    const auto press = key(7);
    EXPECT_TRUE(keys.hold(press));
    EXPECT_TRUE(keys.hold(press));
    EXPECT_EQ(values(keys.release()), (std::vector<int>{7}));
}

TEST(SearchFieldKeysTests, ABarClosedBeforeItsFieldTookTheKeysGivesThemBackAndHoldsNoMore) {
    SearchFieldKeys keys;
    keys.expect();
    EXPECT_TRUE(keys.hold(key(1)));
    // Stops new keys from being taken but keeps those already held, so the caller can still fetch
    // key 1.
    keys.stopExpecting();
    EXPECT_FALSE(keys.hold(key(2)));
    EXPECT_EQ(values(keys.release()), (std::vector<int>{1}));
}

TEST(SearchFieldKeysTests, AFieldThatNeverComesKeepsNoMoreThanTheLimit) {
    SearchFieldKeys keys;
    keys.expect();
    for (std::size_t i = 0; i < SearchFieldKeys::maxWaiting; ++i) EXPECT_TRUE(keys.hold(key(static_cast<int>(i))));
    // One key past the limit is refused, and the earlier ones stay: nothing is pushed out to make
    // room.
    EXPECT_FALSE(keys.hold(key(-1)));
    EXPECT_EQ(keys.release().size(), SearchFieldKeys::maxWaiting);
}

} // namespace searchFieldKeysTests
