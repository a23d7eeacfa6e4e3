#include "platform/TypedKeyHold.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace typedKeyHoldTests {

using penvarro::platform::TypedKeyHold;
using Verdict = TypedKeyHold::Verdict;

namespace {

TypedKeyHold::Key key(int value) {
    return std::make_shared<int>(value);
}

std::vector<int> values(const std::vector<TypedKeyHold::Key>& keys) {
    std::vector<int> out;
    for (const auto& k : keys) out.push_back(*static_cast<const int*>(k.get()));
    return out;
}

} // namespace

// Keys go on while the place is ready; from the first that meets it settling every key waits,
// also once it is ready again, until the waiting ones are released in the order typed.
TEST(TypedKeyHoldTests, KeysWaitFromTheFirstThatMeetsAPlaceSettlingAndGoOnInTheOrderTyped) {
    TypedKeyHold hold;
    EXPECT_EQ(hold.offer(key(0), false), Verdict::pass);
    EXPECT_FALSE(hold.mayRelease(false)) << "nothing waits";
    const auto a = key(1), b = key(2), c = key(3);
    EXPECT_EQ(hold.offer(a, true), Verdict::hold);
    EXPECT_EQ(hold.offer(b, true), Verdict::hold);
    // Ready again, but a key typed earlier still waits: this one goes after it.
    EXPECT_EQ(hold.offer(c, false), Verdict::hold);
    EXPECT_FALSE(hold.mayRelease(true)) << "the place still settles";
    EXPECT_TRUE(hold.mayRelease(false));
    EXPECT_EQ(values(hold.release()), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(hold.isHolding());
    // Put back, each comes by again and goes on.
    EXPECT_EQ(hold.offer(a, false), Verdict::pass);
    EXPECT_EQ(hold.offer(b, false), Verdict::pass);
    EXPECT_EQ(hold.offer(c, false), Verdict::pass);
    EXPECT_FALSE(hold.isPuttingBack());
    EXPECT_EQ(hold.offer(key(4), false), Verdict::pass);
}

// A key typed after the release that arrives before the keys put back (the toolkit had already
// queued it) waits behind them, and goes on once they have come by.
TEST(TypedKeyHoldTests, AKeyThatArrivesBeforeThosePutBackWaitsBehindThem) {
    TypedKeyHold hold;
    const auto a = key(1), b = key(2), late = key(3);
    hold.offer(a, true);
    hold.offer(b, true);
    ASSERT_EQ(values(hold.release()), (std::vector<int>{1, 2}));
    EXPECT_EQ(hold.offer(late, false), Verdict::hold);
    EXPECT_FALSE(hold.mayRelease(false)) << "the keys put back have not come by";
    EXPECT_EQ(hold.offer(a, false), Verdict::pass);
    EXPECT_EQ(hold.offer(b, false), Verdict::pass);
    EXPECT_TRUE(hold.mayRelease(false));
    EXPECT_EQ(values(hold.release()), (std::vector<int>{3}));
    EXPECT_EQ(hold.offer(late, false), Verdict::pass);
}

// A key put back may move the keyboard again (Escape in a title field hands it to a text still
// on its way): the keys put back behind it wait once more, in order, with those typed later.
TEST(TypedKeyHoldTests, KeysPutBackWaitAgainWhenOneOfThemMovedTheKeyboard) {
    TypedKeyHold hold;
    const auto escape = key(1), m = key(2), i = key(3), later = key(4);
    for (const auto& k : {escape, m, i}) hold.offer(k, true);
    hold.release();
    EXPECT_EQ(hold.offer(escape, false), Verdict::pass);
    // Escape moved the keyboard: the place settles again.
    EXPECT_EQ(hold.offer(m, true), Verdict::hold);
    // Behind it, the rest put back and the keys typed since wait too, whether or not the place
    // is ready by the time they come.
    EXPECT_EQ(hold.offer(i, false), Verdict::hold);
    EXPECT_EQ(hold.offer(later, false), Verdict::hold);
    EXPECT_FALSE(hold.mayRelease(true));
    EXPECT_EQ(values(hold.release()), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(hold.offer(m, false), Verdict::pass);
}

// Keys put back that something else took on the way never come by: once everything put back
// was delivered, the keys behind them go on.
TEST(TypedKeyHoldTests, KeysTakenOnTheirWayBackDoNotKeepTheOthersWaiting) {
    TypedKeyHold hold;
    const auto a = key(1), b = key(2), c = key(3), late = key(4);
    for (const auto& k : {a, b, c}) hold.offer(k, true);
    hold.release();
    // The first came by; the second was taken by another hold on its way.
    EXPECT_EQ(hold.offer(a, false), Verdict::pass);
    EXPECT_EQ(hold.offer(late, false), Verdict::hold);
    // The third coming by means the second will not.
    EXPECT_EQ(hold.offer(c, false), Verdict::pass);
    EXPECT_FALSE(hold.isPuttingBack());
    EXPECT_EQ(values(hold.release()), (std::vector<int>{4}));

    for (const auto& k : {key(5), key(6)}) hold.offer(k, true);
    hold.release();
    const auto after = key(7);
    EXPECT_EQ(hold.offer(after, false), Verdict::hold);
    hold.putBackEnded();
    EXPECT_TRUE(hold.mayRelease(false));
    EXPECT_EQ(values(hold.release()), (std::vector<int>{7}));
}

// A key the page had and hands back unused (a command key it leaves to the window) goes on
// even while others wait: the page has it already, and its command must run.
TEST(TypedKeyHoldTests, AKeyHandedBackByThePageGoesOnWhileOthersWait) {
    TypedKeyHold hold;
    const auto command = key(1);
    ASSERT_EQ(hold.offer(command, false), Verdict::pass);
    const auto typed = key(2);
    EXPECT_EQ(hold.offer(typed, true), Verdict::hold);
    EXPECT_EQ(hold.offer(command, true), Verdict::pass);
    EXPECT_EQ(hold.held(), 1u);
    // A waiting key offered again on its way stays one key.
    EXPECT_EQ(hold.offer(typed, true), Verdict::hold);
    EXPECT_EQ(hold.held(), 1u);
}

// A place that never becomes ready does not keep the keyboard: past the limit the keys may go
// on while it still settles.
TEST(TypedKeyHoldTests, TooManyWaitingKeysMayGoOnWhileThePlaceStillSettles) {
    TypedKeyHold hold;
    for (std::size_t i = 0; i + 1 < TypedKeyHold::maxHeld; ++i) hold.offer(key(static_cast<int>(i)), true);
    EXPECT_FALSE(hold.mayRelease(true));
    hold.offer(key(-1), true);
    EXPECT_TRUE(hold.mayRelease(true));
    EXPECT_EQ(hold.release().size(), TypedKeyHold::maxHeld);
    EXPECT_FALSE(hold.mayRelease(true));
}

} // namespace typedKeyHoldTests
