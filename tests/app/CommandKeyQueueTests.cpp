#include "app/CommandKeyQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/Async.h"

namespace penvarro::app {
namespace {

using namespace std::chrono_literals;
using Outcome = CommandKeyQueue::Outcome;

// A step of a key sequence: the press `key` (presses with the same key are one event seen again)
// arrives with or without an editor page holding the focus, and is expected to go to the page
// or to be taken.
struct Step {
    std::string key;
    bool inPage;
    Outcome expected;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // The commands run, in order (each named after its key).
    std::vector<std::string> ran;
    std::size_t stillWaiting = 0;
};

// Runs the main loop until every queued command has finished.
void drain(const CommandKeyQueue& queue) {
    platform::runBlocking(
        [&queue]() -> platform::Task<void> {
            while (!queue.isIdle()) co_await platform::sleepFor(1ms);
        },
        60s);
}

TEST(CommandKeyQueueTest, EveryPressRunsItsCommandOnceInPressOrder) {
    const std::vector<Case> cases = {
        {"one key through the page", {{"S", true, Outcome::toPage}, {"S", true, Outcome::taken}}, {"S"}},
        // Save and quit sent in the same instant: two presses, each handed back in turn.
        {"two keys given to the page at once",
         {{"S", true, Outcome::toPage},
          {"Q", true, Outcome::toPage},
          {"S", true, Outcome::taken},
          {"Q", true, Outcome::taken}},
         {"S", "Q"}},
        {"three saves in a row",
         {{"S1", true, Outcome::toPage},
          {"S2", true, Outcome::toPage},
          {"S1", true, Outcome::taken},
          {"S3", true, Outcome::toPage},
          {"S2", true, Outcome::taken},
          {"S3", true, Outcome::taken}},
         {"S1", "S2", "S3"}},
        // The first press never came back (the page kept it, or it went with its page) and the
        // next one did: the page took the first before it, and its command runs first.
        {"a press the page kept",
         {{"A", true, Outcome::toPage}, {"B", true, Outcome::toPage}, {"B", true, Outcome::taken}},
         {"A", "B"}},
        {"no page has the focus", {{"S", false, Outcome::taken}, {"Q", false, Outcome::taken}}, {"S", "Q"}},
        // The focus left the page before the press came back: it is still the same press.
        {"handed back after the focus moved", {{"S", true, Outcome::toPage}, {"S", false, Outcome::taken}}, {"S"}},
        {"a press still with the page", {{"S", true, Outcome::toPage}}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandKeyQueue queue;
        std::vector<std::string> ran;
        std::map<std::string, CommandKeyQueue::Press> presses;
        for (const auto& step : c.steps) {
            auto& press = presses[step.key];
            if (!press) press = std::make_shared<int>(0);
            const std::string key = step.key;
            auto command = [&ran, key]() -> platform::Task<void> {
                ran.push_back(key);
                co_return;
            };
            EXPECT_EQ(queue.pressed(press, command, step.inPage), step.expected) << step.key;
        }
        drain(queue);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(queue.waitingForPage(), c.stillWaiting);
    }
}

// A command that waits for something (a save settling the pages first) holds back the next one.
TEST(CommandKeyQueueTest, ACommandStartsOnlyAfterTheOneBeforeItHasFinished) {
    CommandKeyQueue queue;
    std::vector<std::string> events;
    auto save = [&events]() -> platform::Task<void> {
        events.push_back("save started");
        co_await platform::sleepFor(20ms);
        co_await platform::yieldOnce();
        events.push_back("save finished");
    };
    auto quit = [&events]() -> platform::Task<void> {
        events.push_back("quit started");
        co_return;
    };
    auto savePress = std::make_shared<int>(1);
    auto quitPress = std::make_shared<int>(2);
    ASSERT_EQ(queue.pressed(savePress, save, true), Outcome::toPage);
    ASSERT_EQ(queue.pressed(quitPress, quit, true), Outcome::toPage);
    ASSERT_EQ(queue.pressed(savePress, save, true), Outcome::taken);
    ASSERT_EQ(queue.pressed(quitPress, quit, true), Outcome::taken);
    drain(queue);
    EXPECT_EQ(events, (std::vector<std::string>{"save started", "save finished", "quit started"}));
}

// A press the page keeps (or that goes with its page) runs its command once the page has taken
// every key up to it, behind the presses before it; handed back later it runs nothing more.
TEST(CommandKeyQueueTest, APressThePageKeptRunsOnceThePageTookTheKeysUpToIt) {
    CommandKeyQueue queue;
    std::vector<std::string> ran;
    auto command = [&ran](std::string name) {
        return [&ran, name]() -> platform::Task<void> {
            ran.push_back(name);
            co_return;
        };
    };
    auto save = std::make_shared<int>(1);
    auto quit = std::make_shared<int>(2);
    ASSERT_EQ(queue.pressed(save, command("save"), true), Outcome::toPage);
    ASSERT_EQ(queue.pressed(quit, command("quit"), true), Outcome::toPage);
    EXPECT_TRUE(queue.pageTookKeysUpTo(quit));
    EXPECT_EQ(queue.waitingForPage(), 0u);
    drain(queue);
    EXPECT_EQ(ran, (std::vector<std::string>{"save", "quit"}));
    // Handed back after all (the web view hands a press back some time after the page took it):
    // nothing runs twice.
    EXPECT_EQ(queue.pressed(save, command("save"), true), Outcome::taken);
    EXPECT_EQ(queue.pressed(quit, command("quit"), true), Outcome::taken);
    drain(queue);
    EXPECT_EQ(ran, (std::vector<std::string>{"save", "quit"}));
    // A press handed back before its page had taken everything: the later answer changes nothing.
    auto again = std::make_shared<int>(3);
    EXPECT_EQ(queue.pressed(again, command("again"), true), Outcome::toPage);
    EXPECT_EQ(queue.pressed(again, command("again"), true), Outcome::taken);
    EXPECT_FALSE(queue.pageTookKeysUpTo(again));
    drain(queue);
    EXPECT_EQ(ran, (std::vector<std::string>{"save", "quit", "again"}));
    // Pressed again, the same key is a new press.
    EXPECT_EQ(queue.pressed(std::make_shared<int>(4), command("save"), true), Outcome::toPage);
}

// The keys typed after a command key wait while its press is with the page, however long the
// page takes, and while its command runs.
TEST(CommandKeyQueueTest, KeysTypedAfterACommandKeyWaitForItsCommandHoweverLongThePageTakes) {
    CommandKeyQueue queue;
    EXPECT_FALSE(queue.holdsKeysTypedAfter());
    bool release = false;
    auto close = [&release]() -> platform::Task<void> {
        while (!release) co_await platform::sleepFor(1ms);
    };
    auto press = std::make_shared<int>(1);
    ASSERT_EQ(queue.pressed(press, close, true), Outcome::toPage);
    EXPECT_TRUE(queue.holdsKeysTypedAfter()) << "the press is with the page";
    // No clock lets them go: the page answers when it answers.
    platform::runBlocking([]() -> platform::Task<void> { co_await platform::sleepFor(20ms); }, 60s);
    EXPECT_TRUE(queue.holdsKeysTypedAfter());
    // Handed back: the command runs, and the keys wait until it has finished.
    ASSERT_EQ(queue.pressed(press, close, true), Outcome::taken);
    EXPECT_TRUE(queue.holdsKeysTypedAfter());
    release = true;
    drain(queue);
    EXPECT_FALSE(queue.holdsKeysTypedAfter());
    // Without a page, the command runs at once and holds the keys only while it runs.
    EXPECT_EQ(queue.pressed(
                  std::make_shared<int>(3), []() -> platform::Task<void> { co_return; }, false),
              Outcome::taken);
    drain(queue);
    EXPECT_FALSE(queue.holdsKeysTypedAfter());
}

} // namespace
} // namespace penvarro::app
