#include "platform/Async.h"
#include "platform/BackgroundWork.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace backgroundWorkTests {

using namespace penvarro::platform;
using penvarro::platform::detail::submitToPool;
using namespace std::chrono_literals;

namespace {

// The end of background work is once per process: each case runs in a process of its own
// (a fresh copy of this program, not a fork of one whose pool threads are gone), which exits
// 0 when every check held and prints the first that did not.
[[noreturn]] void finish(const char* failed) {
    if (failed) std::fprintf(stderr, "%s\n", failed);
    std::fflush(stderr);
    std::_Exit(failed ? 1 : 0);
}

// Waits (without a limit: the test program's own limit ends a hang) until `done` holds.
template <class F>
void waitFor(F done) {
    while (!done()) ::poll(nullptr, 0, 1);
}

TEST(BackgroundWork, TheEndWaitsForRunningJobsWakesThoseThatWaitAndRunsNoNewOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A job that waits for the program's end, as a git run waits for its output, and
            // then still has work to finish.
            auto started = std::make_shared<std::atomic<bool>>(false);
            auto finished = std::make_shared<std::atomic<bool>>(false);
            submitToPool([started, finished] {
                started->store(true);
                pollfd stop{backgroundStopDescriptor(), POLLIN, 0};
                while (::poll(&stop, 1, -1) != 1) {}
                if (!backgroundWorkStopping()) finish("woken before the end");
                ::poll(nullptr, 0, 50);
                finished->store(true);
            });
            waitFor([&] { return started->load(); });
            if (runningBackgroundJobs() != 1) finish("the running job is not counted");
            if (backgroundWorkStopping()) finish("stopping before the end");

            if (!stopBackgroundWork(std::chrono::minutes(5))) finish("the end did not wait for the job");
            if (!finished->load()) finish("the end came before the job finished");
            if (runningBackgroundJobs() != 0) finish("a job still counted after the end");

            // Nothing starts any more: a job given now never runs, and a thread's own job is refused.
            BackgroundJobScope late;
            if (!late.refused()) finish("a job could still start after the end");
            auto ran = std::make_shared<std::atomic<bool>>(false);
            submitToPool([ran] { ran->store(true); });
            if (runningBackgroundJobs() != 0 || ran->load()) finish("a job given after the end ran");
            finish(nullptr);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(BackgroundWork, TheEndWaitsNoLongerThanItsLimitForAJobThatDoesNotStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto started = std::make_shared<std::atomic<bool>>(false);
            // Never looks at the end: it is still running when the limit passes.
            submitToPool([started] {
                started->store(true);
                for (;;) ::poll(nullptr, 0, 1000);
            });
            waitFor([&] { return started->load(); });
            if (stopBackgroundWork(10ms)) finish("a job that never ends was taken as ended");
            if (runningBackgroundJobs() != 1) finish("the job that still runs is not counted");
            finish(nullptr);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace backgroundWorkTests
