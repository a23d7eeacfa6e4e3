/*
 * Drives the object that decides whether a typed key goes on at once or waits. Each key is offered
 * and the answer is pass or hold. A hold is either told, lasting as long as its token, or asked,
 * read from a callback whenever the owner wants to know. Once release is allowed, the waiting keys
 * are handed back in order, and each is offered again as it comes by. The large table plays such
 * sequences step by step and checks the state after every step; the tests after it cover long
 * queues and the life of tokens.
 */
#include "platform/KeyboardOwner.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keyboardOwnerTests {

using penvarro::platform::KeyboardOwner;
using penvarro::platform::KeyHold;
using Verdict = KeyboardOwner::Verdict;
using State = KeyboardOwner::State;

namespace {

// Each call makes a new object, even for the same number. A test that offers one key twice has to
// keep the first pointer.
KeyboardOwner::Key key(int value) {
    return std::make_shared<int>(value);
}

std::vector<int> values(const std::vector<KeyboardOwner::Key>& keys) {
    std::vector<int> out;
    // The cast is valid only because every key in these tests is made by the helper above.
    for (const auto& k : keys) out.push_back(*static_cast<const int*>(k.get()));
    return out;
}

// A window whose asked holds a test sets: one for every key, and one for a key by its value.
struct Window {
    std::optional<KeyHold> asked;
    std::map<int, KeyHold> askedFor;
    // The callback holds a pointer to this window, so a window must not be copied or moved. A null
    // key asks about the window in general; for a real key its own entry comes before the common
    // answer. The owner is declared last, so the members its callback reads are built before it
    // and destroyed after it.
    KeyboardOwner owner{[this](const void* k) -> std::optional<KeyHold> {
        if (k) {
            if (const auto found = askedFor.find(*static_cast<const int*>(k)); found != askedFor.end())
                return found->second;
        }
        return asked;
    }};
};

} // namespace

// The table names every hold once, in the order of the enumeration, each with a holder and a reason.
TEST(KeyboardOwnerTests, TheTableOfHoldsNamesEachHoldOnceWithItsHolderAndWhy) {
    std::set<std::string> reasons;
    for (std::size_t i = 0; i < penvarro::platform::keyHoldCount; ++i) {
        const auto& rule = penvarro::platform::keyHoldRules[i];
        // The position in the table equals the enumerator's value. The check below compares
        // addresses, so the lookup has to return this very entry and not a copy.
        EXPECT_EQ(static_cast<std::size_t>(rule.hold), i);
        EXPECT_EQ(&penvarro::platform::keyHoldRule(rule.hold), &rule);
        ASSERT_NE(rule.holder, nullptr);
        ASSERT_NE(rule.why, nullptr);
        // Inserting tells whether the text was new, so two holds with the same reason fail here.
        EXPECT_TRUE(reasons.insert(rule.why).second) << rule.why;
    }
}

// The transitions, each with what it does to the keys: a table of steps from the same start.
TEST(KeyboardOwnerTests, TransitionsKeepEveryKeyInTheOrderTyped) {
    struct Step {
        // tell and untell create and drop a token, while ask and unask only change what the
        // window's callback answers. type, comeLate and comeBy all offer a key and differ just in
        // what the row means by them.
        enum Kind { type, comeLate, tell, tellAfter, untell, ask, unask, release, comeBy, putBackEnded, giveBack } kind;
        int value = 0;
        KeyHold hold = KeyHold::textOnItsWay;
        // What the step must answer or leave.
        std::optional<Verdict> verdict;
        // Checked after every step, so a step that gives no state expects passing.
        State state = State::passing;
        // An empty list on a release step means that release must be refused at that point.
        std::vector<int> released{};
        // For a key that comes late: how many of the waiting keys were typed after it.
        std::size_t typedAfter = 0;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    using S = Step;
    // In the row where a returning key moves the keyboard, 1, 2 and 3 are released and 1 passes. A
    // new hold then stops 2, and 4 is typed behind it. The hold ends before 3 comes by, yet 3 must
    // wait as well, since 2 is still ahead of it. The next release gives 2, 3, 4. Passing 3 as
    // soon as nothing holds would put it before 2.
    const std::vector<Row> rows = {
        {"nothing holds: keys pass",
         {{S::type, 1, {}, Verdict::pass, State::passing}, {S::type, 2, {}, Verdict::pass, State::passing}}},
        {"a told hold: keys wait until it ends, then go in order",
         {{S::tell, 0, KeyHold::titleField, {}, State::passing},
          {S::type, 1, {}, Verdict::hold, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::release, 0, {}, {}, State::holding},
          {S::untell, 0, KeyHold::titleField, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {1, 2}},
          {S::comeBy, 1, {}, Verdict::pass, State::puttingBack},
          {S::comeBy, 2, {}, Verdict::pass, State::passing}}},
        {"an asked hold: a key typed once it ended still waits behind those before it",
         {{S::ask, 0, KeyHold::textOnItsWay, {}, State::passing},
          {S::type, 1, {}, Verdict::hold, State::holding},
          {S::unask, 0, {}, {}, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {1, 2}},
          {S::type, 3, {}, Verdict::hold, State::puttingBack},
          {S::comeBy, 1, {}, Verdict::pass, State::puttingBack},
          {S::comeBy, 2, {}, Verdict::pass, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {3}},
          {S::comeBy, 3, {}, Verdict::pass, State::passing}}},
        {"a key put back that moves the keyboard again: the rest wait once more, in order",
         {{S::tell, 0, KeyHold::titleField, {}, State::passing},
          {S::type, 1, {}, Verdict::hold, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::type, 3, {}, Verdict::hold, State::holding},
          {S::untell, 0, KeyHold::titleField, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {1, 2, 3}},
          {S::comeBy, 1, {}, Verdict::pass, State::puttingBack},
          {S::ask, 0, KeyHold::textOnItsWay, {}, State::puttingBack},
          {S::comeBy, 2, {}, Verdict::hold, State::puttingBack},
          {S::type, 4, {}, Verdict::hold, State::puttingBack},
          {S::unask, 0, {}, {}, State::puttingBack},
          {S::comeBy, 3, {}, Verdict::hold, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {2, 3, 4}}}},
        {"keys taken on their way back do not keep the others waiting",
         {{S::ask, 0, KeyHold::fileRead, {}, State::passing},
          {S::type, 1, {}, Verdict::hold, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::unask, 0, {}, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {1, 2}},
          {S::type, 3, {}, Verdict::hold, State::puttingBack},
          {S::putBackEnded, 0, {}, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {3}}}},
        {"a hold for one key only (Ctrl+End while the rest of the text arrives)",
         {{S::type, 1, {}, Verdict::pass, State::passing},
          {S::type, 9, {}, Verdict::hold, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {9, 2}}}},
        {"a hold in the order typed (the close button) while nothing waits: the keys after it wait",
         {{S::type, 1, {}, Verdict::pass, State::passing},
          {S::tellAfter, 0, KeyHold::windowCloses, {}, State::passing},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::release, 0, {}, {}, State::holding},
          {S::untell, 0, KeyHold::windowCloses, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {2}}}},
        {"a hold in the order typed while keys wait: those typed before it go on first, alone",
         {{S::ask, 0, KeyHold::textOnItsWay, {}, State::passing},
          {S::type, 1, {}, Verdict::hold, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::tellAfter, 0, KeyHold::windowCloses, {}, State::holding},
          {S::type, 3, {}, Verdict::hold, State::holding},
          {S::release, 0, {}, {}, State::holding},
          {S::unask, 0, {}, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {1, 2}},
          {S::comeBy, 1, {}, Verdict::pass, State::puttingBack},
          {S::comeBy, 2, {}, Verdict::pass, State::holding},
          {S::release, 0, {}, {}, State::holding},
          {S::untell, 0, KeyHold::windowCloses, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {3}}}},
        {"keys a page went with go back ahead of those typed since, and are typed anew",
         {{S::type, 1, {}, Verdict::pass, State::passing},
          {S::type, 2, {}, Verdict::pass, State::passing},
          {S::tell, 0, KeyHold::pageWent, {}, State::passing},
          {S::type, 3, {}, Verdict::hold, State::holding},
          {S::giveBack, 2, {}, {}, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::untell, 0, KeyHold::pageWent, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {2, 3}},
          {S::comeBy, 2, {}, Verdict::pass, State::puttingBack},
          {S::comeBy, 3, {}, Verdict::pass, State::passing}}},
        {"a click a window manager held back comes after keys typed after it: it goes on ahead of them",
         {{S::type, 1, {}, Verdict::pass, State::passing},
          {S::tell, 0, KeyHold::clickOnItsWay, {}, State::passing},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::type, 3, {}, Verdict::hold, State::holding},
          {S::comeLate, 7, {}, Verdict::hold, State::holding, {}, 2},
          {S::comeLate, 8, {}, Verdict::hold, State::holding, {}, 2},
          {S::release, 0, {}, {}, State::holding},
          {S::untell, 0, KeyHold::clickOnItsWay, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {7, 8, 2, 3}}}},
        {"a click held back behind keys still on their way: it waits with the keys typed after it",
         {{S::ask, 0, KeyHold::textOnItsWay, {}, State::passing},
          {S::type, 1, {}, Verdict::hold, State::holding},
          {S::tellAfter, 0, KeyHold::keysBeforeClick, {}, State::holding},
          {S::tell, 0, KeyHold::clickOnItsWay, {}, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::comeLate, 7, {}, Verdict::hold, State::holding, {}, 1},
          {S::untell, 0, KeyHold::clickOnItsWay, {}, State::holding},
          {S::unask, 0, {}, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {1}},
          {S::comeBy, 1, {}, Verdict::pass, State::holding},
          {S::release, 0, {}, {}, State::holding},
          {S::untell, 0, KeyHold::keysBeforeClick, {}, State::holding},
          {S::release, 0, {}, {}, State::puttingBack, {7, 2}}}},
        {"a key the page hands back passes while others wait",
         {{S::type, 1, {}, Verdict::pass, State::passing},
          {S::tell, 0, KeyHold::commandRuns, {}, State::passing},
          {S::type, 2, {}, Verdict::hold, State::holding},
          {S::type, 1, {}, Verdict::pass, State::holding},
          {S::type, 2, {}, Verdict::hold, State::holding}}},
    };
    // Every row gets a fresh window, fresh keys and fresh tokens, so rows do not affect each
    // other.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Window window;
        // This entry is there in every row but matters only to the one that types key 9. That key
        // is held while key 1 just before it passes, and key 2 is then held only because 9 is
        // already waiting.
        window.askedFor[9] = KeyHold::restOfText;
        std::map<int, KeyboardOwner::Key> keys;
        std::map<KeyHold, std::vector<std::shared_ptr<void>>> tokens;
        const auto keyOf = [&](int value) {
            // The map keeps one object for each number, so a key that comes by again is the same
            // object that was offered before. Otherwise the owner would be given a stranger each
            // time.
            auto& k = keys[value];
            if (!k) k = key(value);
            return k;
        };
        // The ninth key reaches for the end of the text, which holds only while asked.
        bool ninthHolds = true;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const auto& step = row.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (step.kind) {
            case S::type:
            case S::comeLate:
            case S::comeBy: {
                // The same call serves new and returning keys, so the owner itself must recognise
                // the ones it put back. The second argument places a late arrival: with 2 and 3
                // waiting, 7 typed before two keys goes ahead of both. 8 comes with the same
                // number and lands behind 7, giving 7, 8, 2, 3.
                const auto verdict = window.owner.offer(keyOf(step.value), step.typedAfter);
                // Only noted here and applied at the next release step, so the keys typed in
                // between are still offered while the hold for key 9 stands.
                if (step.value == 9) ninthHolds = false;
                // The verdict is read without a check, so every row step that offers a key must
                // give one.
                EXPECT_EQ(verdict, *step.verdict);
                break;
            }
            // The token is stored because the hold lasts only as long as it does; a result thrown
            // away would end the hold at once.
            case S::tell: tokens[step.hold].push_back(window.owner.begin(step.hold)); break;
            // This hold covers only keys typed after it. With 1 and 2 waiting and 3 typed later, 1
            // and 2 may be released while 3 stays until the token is dropped.
            case S::tellAfter: tokens[step.hold].push_back(window.owner.beginAfterWaiting(step.hold)); break;
            // Dropping the stored token is what ends the hold. A row must have told the same hold
            // before, since the list may not be empty here.
            case S::untell: tokens[step.hold].pop_back(); break;
            // The owner is not notified of this change. It finds out when it next asks, which is
            // why the state stays the same after an ask or unask step.
            case S::ask: window.asked = step.hold; break;
            case S::unask: window.asked.reset(); break;
            case S::release:
                if (!ninthHolds) window.askedFor.clear();
                // Compared before releasing, so a row can also state that release is not yet
                // allowed, as when keys wait and their hold has not ended.
                EXPECT_EQ(window.owner.mayRelease(), !step.released.empty());
                if (window.owner.mayRelease()) {
                    EXPECT_EQ(values(window.owner.release()), step.released);
                }
                break;
            // Says that no more returning keys will come by. In its row 1 and 2 never arrive;
            // without this call 3 would go on waiting behind them.
            case S::putBackEnded: window.owner.putBackEnded(); break;
            // Returns a key that had already passed. It goes ahead of those waiting, so 2 comes
            // before 3. When 2 is then offered again it is held but keeps its single place, and
            // the release gives 2, 3 and not 2, 3, 2.
            case S::giveBack: window.owner.giveBack({keyOf(step.value)}); break;
            }
            // After the last returning key the state depends on what is left: passing if nothing
            // waits, holding if a key was typed in the meantime.
            EXPECT_EQ(window.owner.state(), step.state);
        }
    }
}

// No hold ends on its own however many keys wait: a place that stays busy keeps every key,
// and they all go on in order once it is ready.
TEST(KeyboardOwnerTests, AHoldKeepsEveryKeyHoweverManyWait) {
    Window window;
    // The token has to be kept in a variable, because the hold would end with a temporary.
    auto hold = window.owner.begin(KeyHold::textOnItsWay);
    for (int i = 0; i < 5000; ++i) EXPECT_EQ(window.owner.offer(key(i)), Verdict::hold);
    EXPECT_FALSE(window.owner.mayRelease());
    EXPECT_EQ(window.owner.waitingFor(), KeyHold::textOnItsWay);
    hold.reset();
    // The keys are freed by the end of the hold alone; no further key has to be offered first.
    ASSERT_TRUE(window.owner.mayRelease());
    const auto released = values(window.owner.release());
    // Must stop the test on a wrong size, since the loop below indexes up to 4999.
    ASSERT_EQ(released.size(), 5000u);
    for (int i = 0; i < 5000; ++i) EXPECT_EQ(released[static_cast<std::size_t>(i)], i);
}

// Told holds count: the keys wait until the last token of any hold is dropped; each end is told,
// and a token that outlives its owner is harmless.
TEST(KeyboardOwnerTests, ToldHoldsEndWithTheirLastTokenAndMayOutliveTheOwner) {
    // The counter and both tokens live outside the block, so they are still there when the window
    // and its owner are gone.
    int ended = 0;
    std::shared_ptr<void> click, drop;
    {
        Window window;
        window.owner.onHoldEnded = [&] { ++ended; };
        click = window.owner.begin(KeyHold::click);
        drop = window.owner.begin(KeyHold::drop);
        EXPECT_EQ(window.owner.holdNow(), KeyHold::click);
        EXPECT_EQ(window.owner.offer(key(1)), Verdict::hold);
        click.reset();
        EXPECT_EQ(ended, 1);
        // Ending the first hold calls the callback but frees nothing yet: the second still holds,
        // so key 1 keeps waiting.
        EXPECT_EQ(window.owner.holdNow(), KeyHold::drop);
        EXPECT_FALSE(window.owner.mayRelease());
    }
    // The owner no longer exists, so dropping this token must neither reach into it nor call its
    // callback. The count therefore stays at 1.
    drop.reset();
    EXPECT_EQ(ended, 1);
}

} // namespace keyboardOwnerTests
