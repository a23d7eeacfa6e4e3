#include "platform/ClickKeyHold.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace clickKeyHoldTests {

using penvarro::platform::ClickKeyHold;

namespace {

// The window's waits and the page's answers, as the hold sees them: a wait lasts while its token
// lives; the page answers a question when the test says.
struct Window {
    int waitsBegun = 0;
    std::weak_ptr<void> lastWait;
    std::vector<std::function<void()>> questions;

    ClickKeyHold::BeginWait beginWait() {
        return [this] {
            ++waitsBegun;
            auto token = std::make_shared<int>(0);
            lastWait = token;
            return token;
        };
    }
    ClickKeyHold::AskPage askPage() {
        return [this](std::function<void()> taken) { questions.push_back(std::move(taken)); };
    }
    bool keysWait() const { return !lastWait.expired(); }
    // The page has taken what it was handed before question `i` and answers it.
    void pageAnswers(std::size_t i) {
        ASSERT_LT(i, questions.size());
        questions[i]();
    }
};

} // namespace

// One wait covers every release not yet answered; the keys go on with the last answer.
TEST(ClickKeyHoldTests, OneWaitLastsUntilEveryReleaseIsAnswered) {
    Window window;
    ClickKeyHold hold(window.beginWait(), window.askPage());
    hold.released();
    hold.released();
    EXPECT_EQ(window.waitsBegun, 1);
    EXPECT_TRUE(window.keysWait());
    EXPECT_EQ(window.questions.size(), 2u) << "each release asks the page";
    hold.answered();
    EXPECT_TRUE(window.keysWait());
    hold.answered();
    EXPECT_FALSE(window.keysWait());
    EXPECT_FALSE(hold.isHolding());
    // The page's later answers to the questions change nothing.
    window.pageAnswers(0);
    window.pageAnswers(1);
    EXPECT_FALSE(window.keysWait());
}

// However long the page takes, the keys wait; once it has taken everything up to the last
// release and answered none of them, the releases were no clicks of its own, and are forgotten.
TEST(ClickKeyHoldTests, AReleaseThePageTookWithoutAnsweringIsForgottenOnlyOnceItTookIt) {
    Window window;
    ClickKeyHold hold(window.beginWait(), window.askPage());
    std::size_t forgotten = 0;
    hold.onForgotten = [&](std::size_t n) { forgotten = n; };
    hold.released();
    hold.released();
    EXPECT_TRUE(window.keysWait());
    // The first question's answer speaks for the first release only: the keys still wait.
    window.pageAnswers(0);
    EXPECT_TRUE(window.keysWait());
    EXPECT_EQ(forgotten, 0u);
    window.pageAnswers(1);
    EXPECT_FALSE(window.keysWait());
    EXPECT_EQ(forgotten, 2u);
    // An answer that comes after they were forgotten changes nothing.
    hold.answered();
    EXPECT_EQ(hold.unanswered(), 0u);
    // A new release waits anew.
    hold.released();
    EXPECT_TRUE(window.keysWait());
    hold.answered();
    EXPECT_FALSE(window.keysWait());
}

// An answer without a release changes nothing.
TEST(ClickKeyHoldTests, AnAnswerWithoutAReleaseChangesNothing) {
    Window window;
    ClickKeyHold hold(window.beginWait(), window.askPage());
    hold.answered();
    EXPECT_EQ(window.waitsBegun, 0);
    EXPECT_FALSE(hold.isHolding());
}

// The hold's end frees the keys; a question answered after it is harmless.
TEST(ClickKeyHoldTests, TheHoldsEndFreesTheKeys) {
    Window window;
    {
        ClickKeyHold hold(window.beginWait(), window.askPage());
        hold.released();
        EXPECT_TRUE(window.keysWait());
    }
    EXPECT_FALSE(window.keysWait());
    window.pageAnswers(0);
}

} // namespace clickKeyHoldTests
