/*
 * Exercises coroutine tasks driven by the GLib main loop: results and exceptions passing through
 * awaits, background work, timers, cancellation, a serial job queue, callback continuations,
 * events and the lifetime of coroutine frames. The usual path is to start a coroutine with detach
 * or runBlocking, turn the loop until a condition holds, then check what the coroutine wrote into
 * captured locals. Those locals must therefore outlive the coroutine. Between loop turns a
 * suspended task does not advance, which lets a test cancel it, count waiters or drop its owner at
 * a known point.
 */
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asyncTests {

using namespace penvarro::platform;
using namespace std::chrono_literals;
using penvarro::test::runMainLoopUntil;

namespace {

Task<int> answer() {
    co_return 42;
}

Task<int> doubled() {
    int v = co_await answer();
    co_return v * 2;
}

Task<void> fails() {
    co_await yieldOnce();
    throw std::runtime_error("boom");
}

} // namespace

TEST(Async, RunBlockingReturnsValuesAndRethrows) {
    // doubled() awaits answer(), so the value crosses two tasks: 42 * 2 = 84. fails() yields
    // before it throws, so its exception also has to survive a suspension.
    EXPECT_EQ(runBlocking(doubled()), 84);
    EXPECT_THROW(runBlocking(fails()), std::runtime_error);
    EXPECT_EQ(runBlocking([]() -> Task<std::string> { co_return "lambda"; }), "lambda");
}

TEST(Async, BackgroundWorkRunsOffTheMainThreadAndResumesOnIt) {
    auto result = runBlocking([]() -> Task<std::pair<bool, bool>> {
        // The first flag is taken inside the work, the second after the await has resumed, so the
        // pair tells the worker's thread from the awaiting task's.
        bool workOnMain = co_await runInBackground([] { return isMainThread(); });
        co_return std::make_pair(workOnMain, isMainThread());
    });
    EXPECT_FALSE(result.first);
    EXPECT_TRUE(result.second);
    // Exceptions of the work reach the awaiting task.
    EXPECT_THROW(runBlocking(runInBackground([]() -> int { throw std::invalid_argument("bad"); })),
                 std::invalid_argument);
    // Void work.
    std::atomic<bool> ran{false};
    // Capturing `ran` by reference holds because runBlocking returns only once the work has ended.
    runBlocking(runInBackground([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(Async, SleepsCompleteInDeadlineOrder) {
    // GLib measures timers from the time of the loop's last turn: take one turn first, so no
    // timer starts from a time older than `start`. A loop stalled past several deadlines may
    // wake those sleeps in any order, so the order is judged only where it is defined: no sleep
    // wakes early, and a sleep that woke before the next deadline woke before the later ones.
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    g_main_context_iteration(nullptr, FALSE);
    std::vector<std::pair<int, Clock::time_point>> wakes;
    // The task starts on a later turn, when this lambda's parameters are gone, so `id` and `d` are
    // copied into the inner closure; only `wakes` is shared.
    auto sleeper = [&](int id, std::chrono::milliseconds d) {
        return detach([&wakes, id, d]() -> Task<void> {
            co_await sleepFor(d);
            wakes.emplace_back(id, Clock::now());
        });
    };
    // Started out of deadline order, so the expected order 2, 3, 1 cannot come from the order of
    // these calls.
    auto a = sleeper(1, 60ms);
    auto b = sleeper(2, 10ms);
    auto c = sleeper(3, 30ms);
    ASSERT_TRUE(runMainLoopUntil([&] { return a.isFinished() && b.isFinished() && c.isFinished(); }));
    ASSERT_EQ(wakes.size(), 3u);
    std::map<int, Clock::time_point> at(wakes.begin(), wakes.end());
    EXPECT_GE(at[2], start + 10ms);
    EXPECT_GE(at[3], start + 30ms);
    EXPECT_GE(at[1], start + 60ms);
    std::vector<int> order;
    for (auto& w : wakes) order.push_back(w.first);
    // Awake before 30 ms, sleep 2 must be first, since neither other sleep may end by then. If it
    // woke later, the loop stalled and the order says nothing.
    if (at[2] < start + 30ms) {
        EXPECT_EQ(order.front(), 2);
    }
    // The same reasoning one deadline on: sleep 3 awake before 60 ms leaves sleep 1 as the last.
    if (at[3] < start + 60ms) {
        EXPECT_EQ(order.back(), 1);
    }
}

TEST(Async, CancellingASleepingTaskWakesItWithCancelledError) {
    bool cancelledSeen = false, reachedEnd = false;
    auto start = std::chrono::steady_clock::now();
    auto task = detach([&]() -> Task<void> {
        try {
            co_await sleepFor(10s);
            reachedEnd = true;
        } catch (const CancelledError&) {
            cancelledSeen = true;
        }
    });
    // detach starts the task on a later turn, so the loop has to run for it to reach its sleep
    // before the cancel.
    penvarro::test::runMainLoopFor(20ms);
    // The join makes sure that cancel() has returned before the loop turns again, and that the
    // thread's reference to `task` stays valid.
    std::thread([&] { task.cancel(); }).join(); // from another thread
    ASSERT_TRUE(runMainLoopUntil([&] { return task.isFinished(); }, 5s));
    EXPECT_TRUE(cancelledSeen);
    EXPECT_FALSE(reachedEnd);
    // Half of the 10 s sleep: finishing below it shows that the cancel woke the task, not the
    // timer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Async, CancellationReachesAwaitedTasksAndSkipsBackgroundWork) {
    std::atomic<int> workRuns{0};
    bool childCancelled = false;
    // A coroutine lambda reads its captures through the closure, not from its own frame, so
    // `child` is a named local that outlives the task it returns.
    auto child = [&]() -> Task<void> {
        try {
            co_await sleepFor(10s);
        } catch (const CancelledError&) {
            childCancelled = true;
            // Rethrown so that the parent's await ends in the same error; swallowed here, the
            // parent would see a normal return.
            throw;
        }
    };
    bool parentCancelled = false;
    auto parent = detach([&]() -> Task<void> {
        try {
            co_await child();
        } catch (const CancelledError&) {
            parentCancelled = true;
        }
        // A cancelled task does not start background work.
        try {
            // The parent caught the first CancelledError but is still cancelled, so this await
            // throws as well and `workRuns` stays 0.
            co_await runInBackground([&] { ++workRuns; });
        } catch (const CancelledError&) {}
    });
    penvarro::test::runMainLoopFor(20ms);
    parent.cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return parent.isFinished(); }, 5s));
    EXPECT_TRUE(childCancelled);
    EXPECT_TRUE(parentCancelled);
    EXPECT_EQ(workRuns, 0);
}

TEST(Async, TaskCancelledBeforeStartThrowsAtFirstSuspension) {
    auto t = []() -> Task<int> {
        co_await checkCancellation();
        co_return 1;
    }();
    // The body has not begun: calling the lambda only makes the task. The cancel is remembered
    // until runBlocking starts it, and checkCancellation then throws before the co_return.
    t.cancel();
    EXPECT_THROW(runBlocking(std::move(t)), CancelledError);
    // A task made afterwards has a token of its own, which the earlier cancel does not touch.
    auto token = runBlocking([]() -> Task<CancellationToken> { co_return co_await currentToken(); });
    EXPECT_FALSE(token.isCancelled());
}

TEST(Async, DetachStartsOnALaterTurnOrImmediately) {
    bool later = false, now = false;
    auto a = detach([&]() -> Task<void> {
        later = true;
        co_return;
    });
    auto b = detach(
        [&]() -> Task<void> {
            now = true;
            co_return;
        },
        StartMode::Immediately);
    // The loop has not turned since the two calls: `a` has not started, while `b` ran to its end
    // inside detach.
    EXPECT_FALSE(later);
    EXPECT_TRUE(now);
    EXPECT_TRUE(b.isFinished());
    ASSERT_TRUE(runMainLoopUntil([&] { return a.isFinished(); }));
    EXPECT_TRUE(later);
}

TEST(Async, DetachedTaskKeepsItsLambdaAliveAcrossSuspensions) {
    auto data = std::make_shared<std::string>("kept");
    // The weak pointer watches the string without owning it; once `data` is moved into the
    // closure, that closure is the only owner.
    std::weak_ptr<std::string> weak = data;
    std::string seen;
    auto t = detach([data = std::move(data), &seen]() -> Task<void> {
        co_await sleepFor(20ms);
        co_await runInBackground([] {});
        seen = *data;
    });
    // The lambda passed to detach was a temporary, so the string is alive only if the detached
    // task has kept the closure.
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(runMainLoopUntil([&] { return t.isFinished(); }));
    EXPECT_EQ(seen, "kept");
    EXPECT_TRUE(weak.expired()); // released with the finished task
}

TEST(Async, DetachedFailuresAreLoggedButCancellationIsNot) {
    LogCapture capture;
    auto a = detach(fails());
    auto b = detach([]() -> Task<void> {
        // The co_return after the throw is never reached, but it makes the lambda a coroutine.
        // Without it the error would leave the call itself instead of ending the task.
        throw CancelledError();
        co_return;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return a.isFinished() && b.isFinished(); }));
    auto lines = capture.lines("Async");
    // Two tasks ended in an exception, yet one line is expected: the one for the runtime_error.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Detached task failed: boom");
}

TEST(Async, YieldOnceLetsQueuedWorkRun) {
    std::vector<std::string> order;
    runBlocking([&]() -> Task<void> {
        // Dispatched first but logged second: the queued call has to wait until the coroutine
        // gives up the main thread at its yield.
        dispatchToMain([&] { order.push_back("queued"); });
        order.push_back("before");
        co_await yieldOnce();
        order.push_back("after");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"before", "queued", "after"}));
}

TEST(SerialQueue, RunsJobsOneAfterAnotherEvenWhenTheySuspend) {
    SerialQueue queue;
    std::vector<std::string> log;
    // Gives a job that can be started later, so `name` and `d` are copied into it. Each job logs
    // an opening and a closing entry around two suspensions, a timer and a trip to the pool.
    auto job = [&](std::string name, std::chrono::milliseconds d) {
        return [&log, name, d]() -> Task<void> {
            log.push_back(name + ">");
            co_await sleepFor(d);
            co_await runInBackground([] {});
            log.push_back("<" + name);
        };
    };
    // The slowest job goes first and `b` sleeps 0 ms, so any overlap would put "b>" between "a>"
    // and "<a".
    queue.submit(job("a", 40ms));
    queue.submit(job("b", 0ms));
    queue.submit([&]() -> Task<void> {
        log.push_back("fail");
        throw std::runtime_error("job failed");
        co_return;
    });
    queue.submit(job("c", 10ms));
    EXPECT_EQ(queue.pendingCount(), 4u);
    EXPECT_TRUE(log.empty()); // jobs start on a later turn
    ASSERT_TRUE(runMainLoopUntil([&] { return queue.isIdle(); }));
    // "fail" has no closing entry, and `c` still runs after it: a job that throws does not stop
    // the queue.
    EXPECT_EQ(log, (std::vector<std::string>{"a>", "<a", "b>", "<b", "fail", "c>", "<c"}));
}

TEST(SerialQueue, EnqueueReturnsTheJobsResult) {
    SerialQueue queue;
    auto first = queue.enqueue([]() -> Task<int> {
        co_await sleepFor(20ms);
        co_return 1;
    });
    // The three jobs return different types; each result, or exception, comes back through the
    // task that its own enqueue returned.
    auto second = queue.enqueue([]() -> Task<std::string> { co_return "two"; });
    auto third = queue.enqueue([]() -> Task<void> {
        throw std::logic_error("no");
        co_return;
    });
    // Awaited before `first` although it is queued behind that 20 ms job, so the queue has to run
    // the first job without anyone awaiting it yet.
    EXPECT_EQ(runBlocking(std::move(second)), "two");
    EXPECT_EQ(runBlocking(std::move(first)), 1);
    EXPECT_THROW(runBlocking(std::move(third)), std::logic_error);
}

TEST(SerialQueue, SubmittedJobsRunAfterTheQueueIsGone) {
    bool ran = false;
    {
        SerialQueue queue;
        // The queue is destroyed at the end of this scope, before the loop has turned, so the job
        // has not even started by then.
        queue.submit([&]() -> Task<void> {
            co_await sleepFor(5ms);
            ran = true;
        });
    }
    EXPECT_TRUE(runMainLoopUntil([&] { return ran; }));
}

TEST(Async, ContinuationBridgesCallbacksFromAnyThread) {
    auto value = runBlocking([]() -> Task<int> {
        int v = co_await withContinuation<int>([](Continuation<int> c) {
            // The thread holds its own copy of the continuation and nobody joins it, so the second
            // resume may come after the awaiting task has ended.
            std::thread([c] {
                c.resume(7);
                c.resume(8); // later resumes are ignored
            }).detach();
        });
        co_return v;
    });
    EXPECT_EQ(value, 7);
    // Resumed synchronously inside start: still continues on a later turn.
    runBlocking([]() -> Task<void> { co_await withContinuation<void>([](Continuation<void> c) { c.resume(); }); });
    EXPECT_THROW(runBlocking([]() -> Task<void> {
                     co_await withContinuation<void>([](Continuation<void> c) {
                         c.resumeThrowing(std::make_exception_ptr(std::runtime_error("op failed")));
                     });
                 }),
                 std::runtime_error);
}

TEST(Async, ContinuationStartersMayCaptureState) {
    int base = 40;
    auto value = runBlocking([&]() -> Task<int> {
        // The starter holds `base` by value and resumes before it returns: 40 + 2 = 42.
        co_return co_await withContinuation<int>([base](Continuation<int> c) { c.resume(base + 2); });
    });
    EXPECT_EQ(value, 42);
}

TEST(Async, EventReleasesEveryWaiterAndLaterWaitsReturnAtOnce) {
    AsyncEvent event;
    std::vector<int> woken;
    std::vector<DetachedTask> waiters;
    for (int i = 0; i < 3; ++i) {
        // Each task captures a copy of the event, yet set() on the original wakes them all: copies
        // share one state.
        waiters.push_back(detach([event, &woken, i]() -> Task<void> {
            co_await event.wait();
            woken.push_back(i);
        }));
    }
    // The tasks start on a later turn, so wait until all three are registered; a set() before that
    // would leave no waiter to release.
    ASSERT_TRUE(runMainLoopUntil([&] { return event.waiterCount() == 3; }));
    EXPECT_TRUE(woken.empty());
    event.set();
    event.set(); // idempotent
    ASSERT_TRUE(runMainLoopUntil([&] { return woken.size() == 3; }));
    // Recording the index is each waiter's last statement, so once it shows, the task is expected
    // to have finished too.
    for (auto& w : waiters) EXPECT_TRUE(w.isFinished());
    EXPECT_EQ(event.waiterCount(), 0u);

    // Once set, a wait does not suspend at all.
    bool after = false;
    detach(
        [event, &after]() -> Task<void> {
            co_await event.wait();
            after = true;
        },
        StartMode::Immediately);
    EXPECT_TRUE(after);
}

TEST(Async, CancelledEventWaiterStopsWaitingAndTheOthersStay) {
    AsyncEvent event;
    bool cancelledSeen = false, otherWoken = false;
    auto cancelled = detach([event, &cancelledSeen]() -> Task<void> {
        try {
            co_await event.wait();
        } catch (const CancelledError&) {
            cancelledSeen = true;
        }
    });
    auto other = detach([event, &otherWoken]() -> Task<void> {
        co_await event.wait();
        otherWoken = true;
    });
    // Both must be waiting before the cancel, so that it hits a registered waiter and not a task
    // still to start.
    ASSERT_TRUE(runMainLoopUntil([&] { return event.waiterCount() == 2; }));
    // Cancelled from another thread, as a token may be.
    std::thread([&] { cancelled.cancel(); }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return cancelled.isFinished(); }));
    EXPECT_TRUE(cancelledSeen);
    EXPECT_FALSE(otherWoken);
    // Down from 2 to 1: the cancelled waiter has left the event's list, and set() has only the
    // other one to wake.
    EXPECT_EQ(event.waiterCount(), 1u);
    event.set();
    ASSERT_TRUE(runMainLoopUntil([&] { return other.isFinished(); }));
    EXPECT_TRUE(otherWoken);
}

namespace {

// Each coroutine below keeps its `frame` parameter in its frame: the pointer expires exactly when
// the frame is freed.
Task<int> sleepThenAnswer(std::shared_ptr<int> frame, bool* cancelled) {
    // `cancelled` points at a local of the test, which has to stay alive until this frame is gone.
    try {
        co_await sleepFor(10s);
    } catch (const CancelledError&) {
        *cancelled = true;
        throw;
    }
    co_return 42;
}

// Holds a pool thread until `*release` is set, so the test decides how long the work outlasts the
// task's owner. The flags are raw pointers and must stay valid until the worker ends.
Task<int> waitForWorker(std::shared_ptr<int> frame, std::atomic<bool>* release, std::atomic<bool>* workDone) {
    auto work = runInBackground([release, workDone] {
        while (!release->load()) std::this_thread::sleep_for(1ms);
        workDone->store(true);
        return 1;
    });
    co_return co_await std::move(work);
}

Task<int> answerAtOnce(std::shared_ptr<int> frame) {
    co_return 7;
}

} // namespace

TEST(Async, DestroyingAStartedSuspendedTaskCancelsItAndFreesItWhenItEnds) {
    // The task is awaited (and so started) by another, then its owner lets go of it while it
    // sleeps: its timer still points at its frame, which must outlive the wake-up.
    auto frame = std::make_shared<int>(0);
    // After the move below, the coroutine's parameter is the only owner, so this pointer reports
    // the frame's life.
    std::weak_ptr<int> alive = frame;
    bool cancelled = false, awaiterResumed = false;
    auto owned = std::make_unique<Task<int>>(sleepThenAnswer(std::move(frame), &cancelled));
    // With an immediate start, this call runs through the awaiter into the owned task and up to
    // its sleep, so the task is started and suspended when it is reset.
    auto awaiting = detach(
        [&]() -> Task<void> {
            co_await *owned;
            awaiterResumed = true;
        },
        StartMode::Immediately);
    owned.reset();
    EXPECT_FALSE(alive.expired()) << "freed while its timer still points at it";
    ASSERT_TRUE(runMainLoopUntil([&] { return alive.expired(); }, 5s));
    EXPECT_TRUE(cancelled);
    // Whoever awaited a destroyed task is not resumed: its frame may be gone too.
    penvarro::test::runMainLoopFor(20ms);
    EXPECT_FALSE(awaiterResumed);
    // It stays suspended at its co_await, since nothing resumes it, and so does not count as
    // finished.
    EXPECT_FALSE(awaiting.isFinished());
}

TEST(Async, DestroyingATaskWaitingForTheThreadPoolKeepsItsFrameUntilTheWorkEnds) {
    auto frame = std::make_shared<int>(0);
    std::weak_ptr<int> alive = frame;
    std::atomic<bool> release{false}, workDone{false};
    auto owned = std::make_unique<Task<int>>(waitForWorker(std::move(frame), &release, &workDone));
    auto awaiting = detach([&]() -> Task<void> { co_await *owned; }, StartMode::Immediately);
    owned.reset();
    // The worker writes its result into the frame: it must still be there.
    penvarro::test::runMainLoopFor(20ms);
    EXPECT_FALSE(alive.expired());
    release.store(true);
    // The worker could not end before `release` was set, so the frame can go only now, once its
    // result has been delivered.
    ASSERT_TRUE(runMainLoopUntil([&] { return alive.expired(); }, 5s));
    EXPECT_TRUE(workDone.load());
    EXPECT_FALSE(awaiting.isFinished());
}

TEST(Async, DestroyingAnUnstartedOrFinishedTaskFreesItAtOnce) {
    auto frame = std::make_shared<int>(0);
    std::weak_ptr<int> alive = frame;
    bool cancelled = false;
    {
        // Never awaited, so its body has not run and no timer refers to the frame: leaving the
        // scope can free it directly, without a CancelledError.
        auto task = sleepThenAnswer(std::move(frame), &cancelled);
        EXPECT_FALSE(alive.expired());
    }
    EXPECT_TRUE(alive.expired());

    frame = std::make_shared<int>(0);
    alive = frame;
    auto finished = std::make_unique<Task<int>>(answerAtOnce(std::move(frame)));
    EXPECT_EQ(runBlocking([&]() -> Task<int> { co_return co_await *finished; }), 7);
    // Finishing does not free the frame; it lives on until the Task that owns it is destroyed.
    EXPECT_FALSE(alive.expired());
    finished.reset();
    EXPECT_TRUE(alive.expired());
    EXPECT_FALSE(cancelled);
}

} // namespace asyncTests
