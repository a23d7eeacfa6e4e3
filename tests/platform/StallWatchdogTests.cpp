#include "platform/StallWatchdog.h"

#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

namespace stallWatchdogTests {

using namespace penvarro::platform;

namespace {

// A clock the sources themselves move forward: what a turn "took" is exact, on any machine.
struct FakeTime {
    std::int64_t now = 1'000'000;
    void advanceMs(int ms) { now += std::int64_t(ms) * 1000; }
};

struct StallWatchdogTest : ::testing::Test {
    FakeTime time;
    std::vector<StallWatchdog::Stall> stalls;

    StallWatchdog::Options options() {
        StallWatchdog::Options o;
        o.clock = [this] { return time.now; };
        o.onStall = [this](const StallWatchdog::Stall& stall) { stalls.push_back(stall); };
        return o;
    }

    // Runs the default context until nothing is due (a turn with nothing to do ends it).
    static void drain() {
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {}
        g_main_context_iteration(nullptr, FALSE);
    }
};

struct Advance {
    FakeTime* time;
    int ms;
};

gboolean advanceOnce(gpointer data) {
    auto* advance = static_cast<Advance*>(data);
    advance->time->advanceMs(advance->ms);
    return G_SOURCE_REMOVE;
}

// A source kind GLib does not time (as a toolkit's event source or a web-process channel): it
// is always ready and runs its callback.
gboolean alwaysReady(GSource*, gint* timeout) {
    *timeout = 0;
    return TRUE;
}
gboolean runCallback(GSource*, GSourceFunc callback, gpointer data) {
    return callback(data);
}
GSourceFuncs untimedKind = {alwaysReady, nullptr, runCallback, nullptr, nullptr, nullptr};

guint addUntimedSource(const char* name, GSourceFunc function, gpointer data) {
    GSource* source = g_source_new(&untimedKind, sizeof(GSource));
    g_source_set_static_name(source, name);
    g_source_set_callback(source, function, data, nullptr);
    const guint id = g_source_attach(source, nullptr);
    g_source_unref(source);
    return id;
}

} // namespace

TEST_F(StallWatchdogTest, ATurnOverTheThresholdIsReportedOnceWithTheSourceThatRan) {
    struct Case {
        const char* what;
        int ms;
        bool named;
        bool timeout;
        const char* expected; // null: no stall
    };
    const Case cases[] = {
        {"named idle over", 80, true, false, "Stall: 80 ms in \"test work\""},
        {"named timeout over", 120, true, true, "Stall: 120 ms in \"test work\""},
        {"at the threshold", 50, true, false, "Stall: 50 ms in \"test work\""},
        {"just under", 49, true, false, nullptr},
        {"idle left unnamed", 60, false, false, "Stall: 60 ms in \"GIdleSource\""},
        {"timeout left unnamed", 60, false, true, "Stall: 60 ms in \"unnamed timeout\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stalls.clear();
        StallWatchdog watchdog(options());
        drain();
        Advance advance{&time, c.ms};
        if (c.named) {
            if (c.timeout) {
                addTimeout("test work", 0, advanceOnce, &advance);
            } else {
                addIdle("test work", advanceOnce, &advance);
            }
        } else {
            if (c.timeout) {
                g_timeout_add(0, advanceOnce, &advance);
            } else {
                g_idle_add(advanceOnce, &advance);
            }
        }
        drain();
        if (!c.expected) {
            EXPECT_TRUE(stalls.empty()) << StallWatchdog::describe(stalls.front());
            continue;
        }
        ASSERT_EQ(stalls.size(), 1u);
        EXPECT_EQ(StallWatchdog::describe(stalls[0]), c.expected);
    }
}

TEST_F(StallWatchdogTest, TheLongestOfSeveralSourcesInOneTurnNamesTheStall) {
    StallWatchdog watchdog(options());
    drain();
    Advance shortOne{&time, 20}, longOne{&time, 45}, other{&time, 10};
    // Three idles of one priority are dispatched in one turn: 75 ms together.
    addIdle("first", advanceOnce, &shortOne);
    addIdle("second", advanceOnce, &longOne);
    addIdle("third", advanceOnce, &other);
    drain();
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_EQ(StallWatchdog::describe(stalls[0]), "Stall: 75 ms in \"second\"");
}

TEST_F(StallWatchdogTest, WorkInASourceOfAnotherKindNamesItselfAndItsSource) {
    StallWatchdog watchdog(options());
    drain();
    struct Run {
        FakeTime* time;
        bool scoped;
        guint id = 0;
    };
    for (const bool scoped : {true, false}) {
        SCOPED_TRACE(scoped ? "with a scope" : "without a scope");
        stalls.clear();
        Run run{&time, scoped};
        run.id = addUntimedSource(
            "toolkit events",
            [](gpointer data) -> gboolean {
                auto* r = static_cast<Run*>(data);
                r->time->advanceMs(10);
                if (r->scoped) {
                    StallScope scope("key handler");
                    r->time->advanceMs(90);
                } else {
                    r->time->advanceMs(90);
                }
                return G_SOURCE_REMOVE;
            },
            &run);
        drain();
        ASSERT_EQ(stalls.size(), 1u);
        EXPECT_EQ(StallWatchdog::describe(stalls[0]),
                  scoped ? "Stall: 100 ms in \"toolkit events\", 90 ms of it \"key handler\""
                         : "Stall: 100 ms in \"unnamed\"");
    }
}

// By the real clock: a source of a kind that is not timed and names nothing is named by
// looking at the thread while it runs long. It runs until it has been looked at (a busy
// machine may take a while to run the helper thread).
TEST_F(StallWatchdogTest, ALongTurnInASourceThatIsNotTimedIsNamedByLookingAtIt) {
    auto o = options();
    o.clock = nullptr;
    o.sampleSources = true;
    StallWatchdog watchdog(o);
    drain();
    struct Run {
        StallWatchdog* watchdog;
    } run{&watchdog};
    addUntimedSource(
        "web process channel",
        [](gpointer data) -> gboolean {
            auto* watchdog = static_cast<Run*>(data)->watchdog;
            const auto giveUp = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
            while (watchdog->sourceLooks() == 0 && g_get_monotonic_time() < giveUp) g_usleep(2000);
            return G_SOURCE_REMOVE;
        },
        &run);
    drain();
    ASSERT_EQ(watchdog.sourceLooks(), 1u);
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_EQ(stalls[0].source, "web process channel");
    EXPECT_GE(stalls[0].duration, std::chrono::milliseconds(50));
}

TEST_F(StallWatchdogTest, ANestedLoopEndsTheTurnItRunsIn) {
    StallWatchdog watchdog(options());
    drain();
    // 30 ms, then a nested loop polls, then 30 ms more: two turns of 30 ms, no stall.
    addIdle(
        "outer",
        [](gpointer data) -> gboolean {
            auto* t = static_cast<FakeTime*>(data);
            t->advanceMs(30);
            g_main_context_iteration(nullptr, FALSE);
            t->advanceMs(30);
            return G_SOURCE_REMOVE;
        },
        &time);
    drain();
    EXPECT_TRUE(stalls.empty());
    EXPECT_GE(watchdog.turns(), 3u);
}

TEST_F(StallWatchdogTest, WithoutASinkTheStallIsLoggedInTheStallsCategory) {
    auto o = options();
    o.onStall = nullptr;
    StallWatchdog watchdog(o);
    drain();
    LogCapture capture;
    Advance advance{&time, 70};
    addIdle("SidebarTreeAdapter fill turn", advanceOnce, &advance);
    drain();
    const auto lines = capture.lines("Stalls");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Default);
    EXPECT_EQ(lines[0].message, "Stall: 70 ms in \"SidebarTreeAdapter fill turn\"");
}

TEST_F(StallWatchdogTest, WorkQueuedForTheMainThreadIsNamedAfterThePlaceThatQueuedIt) {
    StallWatchdog watchdog(options());
    drain();
    const int line = __LINE__ + 1;
    dispatchToMain([this] { time.advanceMs(55); });
    drain();
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_EQ(stalls[0].source, "platform/StallWatchdogTests.cpp:" + std::to_string(line));
}

// A task the machinery resumes (a detached task's start) is named after its own code, as a place
// in the binary that addr2line turns into the function.
TEST_F(StallWatchdogTest, ATaskStartedOnALaterTurnIsNamedAfterItsCode) {
    StallWatchdog watchdog(options());
    drain();
    auto* clock = &time;
    detach([clock]() -> Task<void> {
        clock->advanceMs(65);
        co_return;
    });
    drain();
    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_EQ(stalls[0].source.rfind("task penvarro_platform_tests+0x", 0), 0u) << stalls[0].source;
}

TEST_F(StallWatchdogTest, EndingTheWatchdogPutsGLibBack) {
    const auto idleDispatch = g_idle_funcs.dispatch;
    const auto timeoutDispatch = g_timeout_funcs.dispatch;
    const auto poll = g_main_context_get_poll_func(nullptr);
    {
        StallWatchdog watchdog(options());
        EXPECT_NE(g_idle_funcs.dispatch, idleDispatch);
        EXPECT_NE(g_main_context_get_poll_func(nullptr), poll);
        // A second one does not take over.
        StallWatchdog second(options());
        drain();
        Advance advance{&time, 60};
        addIdle("once", advanceOnce, &advance);
        drain();
        EXPECT_EQ(stalls.size(), 1u);
    }
    EXPECT_EQ(g_idle_funcs.dispatch, idleDispatch);
    EXPECT_EQ(g_timeout_funcs.dispatch, timeoutDispatch);
    EXPECT_EQ(g_main_context_get_poll_func(nullptr), poll);
    // Without a watchdog, a scope does nothing and sources run as before.
    StallScope scope("nothing watches");
    Advance advance{&time, 60};
    addIdle("unwatched", advanceOnce, &advance);
    drain();
    EXPECT_EQ(stalls.size(), 1u);
}

TEST(StallWatchdogEnvironment, OnlyOneAsksForIt) {
    struct Case {
        const char* value;
        bool on;
    };
    for (const auto& c : {Case{"1", true}, Case{"0", false}, Case{"", false}, Case{nullptr, false}}) {
        penvarro::test::ScopedEnv env("PENVARRO_STALLS", c.value ? std::optional<std::string>(c.value) : std::nullopt);
        EXPECT_EQ(StallWatchdog::requestedByEnvironment(), c.on) << (c.value ? c.value : "unset");
    }
}

} // namespace stallWatchdogTests
