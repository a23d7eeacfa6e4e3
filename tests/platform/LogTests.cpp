/*
 * Exercises Logger mostly through LogCapture, which collects the lines logged while it exists so a
 * test can read back their text, level, subsystem and category. The tests cover how arguments fill
 * the {} placeholders, when private ones are shown, and when formatting is skipped altogether. Two
 * environment variables, PENVARRO_LOG_PRIVATE and G_MESSAGES_DEBUG, steer the logger. They belong
 * to the whole process, so a test that changes one first takes an EnvGuard on it.
 */
#include "platform/FileURL.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace logTests {

using namespace penvarro::platform;

namespace {

// Remembers an environment variable on construction and puts it back on destruction, also when a
// failed ASSERT leaves the test early. Take it before the first setenv or unsetenv, or it saves
// the changed value.
struct EnvGuard {
    explicit EnvGuard(const char* name) : name(name) {
        // The text is copied because a later setenv may overwrite or free what getenv returned.
        if (const char* v = std::getenv(name)) saved = v;
    }
    ~EnvGuard() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    // Only the pointer is kept, so the text must outlive the guard; the tests pass string
    // literals.
    const char* name;
    // No value means the variable was not set, and the destructor then unsets it.
    std::optional<std::string> saved;
};

enum class Colour { red = 3 };

// An argument that counts how often it is turned into text.
struct CountsFormatting {
    // Not owned. Copies of the argument share this counter, so it counts correctly however the
    // logger passes the argument on.
    int* calls;
};

std::ostream& operator<<(std::ostream& os, const CountsFormatting& c) {
    ++*c.calls;
    return os << "counted";
}

} // namespace

TEST(Log, FormatsArgumentsOfManyTypes) {
    LogCapture capture;
    Logger log{"com.penvarro.editor", "MessageHandler"};
    std::optional<int> none;
    // Seven placeholders take seven arguments in order. The enum prints as its number, 3, the
    // empty optional as nil, and the doubled braces are an escape that yields {x} and uses up no
    // argument.
    log.notice("{} {} {} {} {} {} {} {{x}}", 42, true, 1.5, std::string("s"), std::filesystem::path("/a b"),
               Colour::red, none);
    ASSERT_EQ(capture.lines().size(), 1u);
    auto line = capture.lines()[0];
    EXPECT_EQ(line.message, "42 true 1.5 s /a b 3 nil {x}");
    EXPECT_EQ(line.level, LogLevel::Default);
    EXPECT_EQ(line.subsystem, "com.penvarro.editor");
    EXPECT_EQ(line.category, "MessageHandler");
}

TEST(Log, PrivateArgumentsAreHiddenUnlessEnabled) {
    EnvGuard env("PENVARRO_LOG_PRIVATE");
    Logger log{"com.penvarro.app", "Test"};
    {
        // The logger already exists when the variable changes here and in the next block, so the
        // setting must be looked up after construction.
        unsetenv("PENVARRO_LOG_PRIVATE");
        LogCapture capture;
        log.error("Open {} as {}", priv(std::string("/home/me/secret.md")), pub("markdown"));
        EXPECT_EQ(capture.lines().at(0).message, "Open <private> as markdown");
        EXPECT_TRUE(capture.contains(LogLevel::Error, "<private>"));
        EXPECT_FALSE(capture.contains("secret"));
    }
    {
        setenv("PENVARRO_LOG_PRIVATE", "1", 1);
        LogCapture capture;
        log.error("Open {}", priv(std::string("/home/me/secret.md")));
        EXPECT_EQ(capture.lines().at(0).message, "Open /home/me/secret.md");
    }
}

TEST(Log, MissingAndExtraArgumentsDoNotCrash) {
    LogCapture capture;
    Logger log{"com.penvarro.app", "Test"};
    // One argument for two placeholders: the second {} stays in the message as text.
    log.info("a {} b {}", 1);
    log.info("none", 1, 2);
    auto lines = capture.lines();
    EXPECT_EQ(lines.at(0).message, "a 1 b {}");
    EXPECT_EQ(lines.at(1).message, "none");
}

TEST(Log, CaptureSeesEveryLevelAndThreadAndFiltersByCategory) {
    LogCapture capture;
    Logger a{"com.penvarro.app", "A"};
    Logger b{"com.penvarro.app", "B"};
    a.debug("d");
    a.info("i");
    b.notice("n");
    // Joining at once fixes the order, so "e" is the fourth line, lines[3].
    std::thread([&] { a.error("e"); }).join();
    b.fault("f");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].level, LogLevel::Debug);
    EXPECT_EQ(lines[3].level, LogLevel::Error);
    EXPECT_EQ(lines[4].level, LogLevel::Fault);
    // Logger b wrote "n" and "f"; the other three lines belong to category A.
    EXPECT_EQ(capture.lines("B").size(), 2u);
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Log, FileURLPrintsAsAbsoluteString) {
    LogCapture capture;
    // Typed as const char* on purpose: streaming such a null pointer is undefined, so the logger
    // has to handle it itself and print (null).
    const char* none = nullptr;
    Logger{"com.penvarro.app", "T"}.info("{} {}", FileURL("/a b"), none);
    EXPECT_EQ(capture.lines().at(0).message, "file:///a%20b (null)");
}

TEST(Log, DebugAndInfoArgumentsAreFormattedOnlyWhenSomethingShowsThem) {
    EnvGuard env("G_MESSAGES_DEBUG");
    Logger log{"com.penvarro.lazytest", "Lazy"};
    struct Case {
        const char* messagesDebug; // nullptr: unset
        bool capture;
        int expectedCalls; // per debug() and per info()
    };
    // Debug and info text is wanted when a capture exists or when G_MESSAGES_DEBUG holds the
    // logger's subsystem or "all". Naming another subsystem gives 0 calls, and having both reasons
    // at once still gives 1, not 2.
    const Case cases[] = {
        {nullptr, false, 0}, {"com.penvarro.other", false, 0},   {"com.penvarro.lazytest", false, 1}, {"all", false, 1},
        {nullptr, true, 1},  {"com.penvarro.lazytest", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.messagesDebug ? c.messagesDebug : "(unset)") + (c.capture ? " + capture" : ""));
        if (c.messagesDebug) {
            setenv("G_MESSAGES_DEBUG", c.messagesDebug, 1);
        } else {
            unsetenv("G_MESSAGES_DEBUG");
        }
        // Lives for one pass of the loop, so a capture from one case cannot switch formatting on
        // for the next.
        std::optional<LogCapture> capture;
        if (c.capture) capture.emplace();
        int debugCalls = 0;
        int infoCalls = 0;
        log.debug("value {}", CountsFormatting{&debugCalls});
        // Wrapping in priv must not change the count: the argument is formatted as often as the
        // plain one above.
        log.info("value {}", priv(CountsFormatting{&infoCalls}));
        EXPECT_EQ(debugCalls, c.expectedCalls);
        EXPECT_EQ(infoCalls, c.expectedCalls);
        EXPECT_EQ(log.enabled(LogLevel::Debug), c.expectedCalls == 1);
        if (capture) {
            EXPECT_EQ(capture->lines().size(), 2u);
            EXPECT_TRUE(capture->contains(LogLevel::Debug, "value counted"));
        }
    }
}

TEST(Log, NoticeAndAboveAreAlwaysFormatted) {
    EnvGuard env("G_MESSAGES_DEBUG");
    // With the variable unset and no capture, debug and info would be skipped, so the two calls
    // counted below are due to the levels alone.
    unsetenv("G_MESSAGES_DEBUG");
    Logger log{"com.penvarro.lazytest", "Lazy"};
    int calls = 0;
    log.notice("{}", CountsFormatting{&calls});
    log.error("{}", CountsFormatting{&calls});
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(log.enabled(LogLevel::Default));
    EXPECT_TRUE(log.enabled(LogLevel::Fault));
}

} // namespace logTests
