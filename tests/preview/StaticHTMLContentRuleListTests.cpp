/*
 * Checks the rule list that blocks http, https, ws and wss addresses, and how its single compile
 * is shared. The list lives in a slot common to the whole process, so each test that compiles
 * first resets it, either to a fake compiler that holds its completions back or to the default
 * one. Consumers wait for the list in detached tasks; on failure they record the message and clear
 * the slot, which lets a later load compile again. The last test runs WebKit's own compiler from
 * start to finish.
 */
#include "editor/URLError.h"
#include "platform/Async.h"
#include "LogLines.h"
#include "preview/StaticHTMLContentRuleList.h"
#include "TestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <filesystem>
#include <optional>

namespace staticHTMLContentRuleListTests {

using namespace penvarro;
using namespace penvarro::preview;

namespace {

// A compiler that counts compiles and keeps each completion until the test answers it.
struct FakeCompiler {
    int calls = 0;
    std::vector<editor::ContentRuleListSlot::Completion> pending;
    std::string lastIdentifier;
    std::string lastJSON;

    // The returned function points back to this object, so the slot must let go of it before the
    // object is destroyed.
    editor::ContentRuleListSlot::Compiler compiler() {
        return [this](const std::string& identifier, const std::string& json,
                      editor::ContentRuleListSlot::Completion done) {
            ++calls;
            lastIdentifier = identifier;
            lastJSON = json;
            pending.push_back(std::move(done));
        };
    }
    void fail(const char* message) {
        GError* error = g_error_new_literal(g_quark_from_static_string("Test"), 1, message);
        // Moved out before the loop because a completion may start another compile, which appends
        // to pending and would invalidate the iteration. The clear() is needed since a moved-from
        // vector has no promised content.
        auto completions = std::move(pending);
        pending.clear();
        for (auto& c : completions) c(nullptr, error);
        // The completions only borrow the error. One that needs the message later has to copy it
        // during the call.
        g_error_free(error);
    }
};

// Awaits sharedTask() in a detached task; the outcome lands in the two fields.
struct Consumer {
    // The detached task writes to these fields through a plain pointer, so a test has to wait for
    // done before its consumer goes out of scope.
    bool done = false;
    StaticHTMLContentRuleList::RuleList list;
    std::optional<std::string> error;

    void start() {
        platform::detach([this]() -> platform::Task<void> {
            try {
                list = co_await StaticHTMLContentRuleList::sharedTask();
            } catch (const StaticHTMLContentRuleListError& e) {
                error = e.what();
                // Without this the slot would keep the failure and hand it to each later load
                // without compiling.
                StaticHTMLContentRuleList::clearSharedTask();
            }
            done = true;
        });
    }
};

class StaticHTMLContentRuleListTest : public ::testing::Test {
protected:
    void SetUp() override { StaticHTMLContentRuleList::slot().resetForTesting(fake.compiler()); }
    // Runs before the fake is destroyed, so the slot is not left with a compiler that points to a
    // dead object.
    void TearDown() override { StaticHTMLContentRuleList::slot().resetForTesting({}); }
    FakeCompiler fake;
};

} // namespace

TEST(StaticHTMLContentRuleListText, IsExactlyTheTwoBlockRules) {
    EXPECT_EQ(StaticHTMLContentRuleList::identifier, "com.penvarro.static-html.no-network.v1");
    EXPECT_EQ(StaticHTMLContentRuleList::encodedRuleList(),
              R"([{"trigger":{"url-filter":"^https?://.*"},"action":{"type":"block"}},)"
              R"({"trigger":{"url-filter":"^wss?://.*"},"action":{"type":"block"}}])");
    auto rules = nlohmann::json::parse(StaticHTMLContentRuleList::encodedRuleList());
    ASSERT_EQ(rules.size(), 2u);
    // A trigger with nothing but its URL filter has no resource type or domain to narrow the
    // block.
    EXPECT_EQ(rules[0]["trigger"].size(), 1u);
    EXPECT_EQ(rules[1]["action"]["type"], "block");
}

TEST_F(StaticHTMLContentRuleListTest, PrewarmTwiceCompilesOnce) {
    StaticHTMLContentRuleList::prewarm();
    // The fake has not answered, so this call finds the first compile still under way and joins
    // it.
    StaticHTMLContentRuleList::prewarm();
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.lastIdentifier, "com.penvarro.static-html.no-network.v1");
    EXPECT_EQ(fake.lastJSON, StaticHTMLContentRuleList::encodedRuleList());
}

TEST_F(StaticHTMLContentRuleListTest, ConsumersDuringACompileShareItAndAFailureIsClearedForTheNextLoad) {
    StaticHTMLContentRuleList::prewarm();
    Consumer first;
    Consumer second;
    first.start();
    second.start();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return fake.pending.size() == 1 && !first.done; }));
    // prewarm() has already met the wait above, so these 20 ms are what gives both consumers time
    // to ask for the list. The count staying at 1 shows that they joined the running compile.
    test::runMainLoopFor(std::chrono::milliseconds(20));
    EXPECT_EQ(fake.calls, 1);
    EXPECT_FALSE(first.done);
    // The fake holds one completion, and answering it ends the wait of both consumers.
    fake.fail("no store");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return first.done && second.done; }));
    EXPECT_EQ(first.error, "no store");
    EXPECT_EQ(second.error, "no store");
    // Cleared by the consumers: the next load compiles again.
    Consumer third;
    third.start();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return fake.calls == 2; }));
    fake.fail("again");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return third.done; }));
    EXPECT_EQ(third.error, "again");
}

TEST_F(StaticHTMLContentRuleListTest, AFailureStaysUntilAConsumerClearsIt) {
    Consumer first;
    first.start();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return fake.calls == 1; }));
    // Failed but not yet cleared: waiting again gets the same failure without a compile.
    StaticHTMLContentRuleList::slot().task([](WebKitUserContentFilter*, const GError*) {});
    // No main-loop turn follows before the next request, so the consumer has not yet run its
    // clearing step and the slot still holds the failure.
    fake.fail("broken");
    int answers = 0;
    // Adds 1 for a failure and 100 for anything else. A sum of exactly 1 shows one answer, of the
    // right kind, given before task() returned.
    StaticHTMLContentRuleList::slot().task(
        [&](WebKitUserContentFilter* f, const GError* e) { answers += (!f && e) ? 1 : 100; });
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(fake.calls, 1);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return first.done; }));
    // The consumer cleared it; prewarm compiles again.
    StaticHTMLContentRuleList::prewarm();
    EXPECT_EQ(fake.calls, 2);
}

TEST(StaticHTMLContentRuleListReal, CompilesOnceAndIsSharedAfterwards) {
    platform::LogCapture capture;
    // Forgets whatever list or failure earlier tests left, so that the compile is sure to happen
    // while the log is captured.
    StaticHTMLContentRuleList::slot().resetForTesting({});
    Consumer first;
    Consumer second;
    first.start();
    second.start();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return first.done && second.done; }, std::chrono::seconds(30)));
    ASSERT_FALSE(first.error) << *first.error;
    ASSERT_TRUE(first.list);
    // The same pointer, not merely an equal list: both consumers were given one compiled filter.
    EXPECT_EQ(first.list.get(), second.list.get());
    EXPECT_STREQ(webkit_user_content_filter_get_identifier(first.list.get()), "com.penvarro.static-html.no-network.v1");
    Consumer later;
    later.start();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return later.done; }));
    EXPECT_EQ(later.list.get(), first.list.get());
    // Three consumers have had the list by now, yet the compile was logged once.
    EXPECT_EQ(test::countLogLines(capture, "ContentRuleList",
                                  "Compiling the rule list " + StaticHTMLContentRuleList::slot().identifier()),
              1u);
    EXPECT_TRUE(std::filesystem::is_directory(editor::ContentRuleListSlot::storageFolder()));
}

} // namespace staticHTMLContentRuleListTests
