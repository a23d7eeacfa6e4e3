/*
 * Exercises the coordinator's three jobs in real time: a reconciliation flag that a timeout clears
 * and reports, a debounce that runs only the newest action, and a coordinated file read. Reported
 * events land in an Events object that the test inspects after running the main loop. Time checks
 * on the passing of a delay are mostly lower bounds, so a slow machine does not break them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "documents/ExternalChangeCoordinator.h"
#include "platform/Log.h"

namespace externalChangeCoordinatorTests {

using namespace penvarro::documents;
using namespace std::chrono_literals;
using penvarro::platform::FileURL;
using penvarro::test::runMainLoopFor;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;

namespace {

// The lock covers both vectors, and the callback pushes to them together, so the same index in
// each belongs to the same event.
struct Events {
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<penvarro::platform::TelemetryProperties> properties;
    std::size_t count() {
        std::lock_guard g(mutex);
        return names.size();
    }
};

// The callback holds a reference to events, so events must be declared before the coordinator and
// outlive it.
std::shared_ptr<ExternalChangeCoordinator> makeCoordinator(Events& events, std::chrono::milliseconds timeout = 200ms,
                                                           std::chrono::milliseconds debounce = 100ms) {
    return std::make_shared<ExternalChangeCoordinator>(timeout, debounce,
                                                       [&events](const std::string& name, const auto& props) {
                                                           std::lock_guard g(events.mutex);
                                                           events.names.push_back(name);
                                                           events.properties.push_back(props);
                                                       });
}

} // namespace

TEST(ExternalChangeCoordinatorTests, TimeoutClearsTheFlagOnceAndReports) {
    Events events;
    auto coordinator = makeCoordinator(events);
    coordinator->beginReconciliation();
    EXPECT_TRUE(coordinator->isReconcilingExternalChange());
    ASSERT_TRUE(runMainLoopUntil([&] { return !coordinator->isReconcilingExternalChange(); }, 2s));
    // Runs on for longer than another full 200 ms timeout, so a repeated report would show up in
    // the count.
    runMainLoopFor(300ms);
    ASSERT_EQ(events.count(), 1u);
    EXPECT_EQ(events.names[0], "document.external_change_reconciliation_timeout");
    EXPECT_TRUE(events.properties[0].empty());
    // Ending after the timeout has already cleared the flag must not add a second event.
    coordinator->endReconciliation();
    EXPECT_EQ(events.count(), 1u);
}

TEST(ExternalChangeCoordinatorTests, BeginningAgainRestartsTheTimeout) {
    Events events;
    auto coordinator = makeCoordinator(events, 800ms);
    auto start = std::chrono::steady_clock::now();
    coordinator->beginReconciliation();
    std::this_thread::sleep_for(500ms);
    // Taken before the second begin, so the time measured from here can't come out shorter than
    // the 800 ms timeout.
    auto second = std::chrono::steady_clock::now();
    coordinator->beginReconciliation();
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(coordinator->isReconcilingExternalChange()) << "the first timeout was cancelled";
    // About 900 ms have passed by now. Were the first timeout still in force, the flag could drop
    // some 400 ms after the second begin and fail the 800 ms check below.
    ASSERT_TRUE(runMainLoopUntil([&] { return !coordinator->isReconcilingExternalChange(); }, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - second, 800ms);
    // The first 500 ms sleep plus a full new timeout of 800 ms gives 1300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1300ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events.count(), 1u);
}

TEST(ExternalChangeCoordinatorTests, EndingInTimeSendsNothing) {
    Events events;
    auto coordinator = makeCoordinator(events);
    coordinator->endReconciliation(); // without a reconciliation: nothing happens
    coordinator->beginReconciliation();
    coordinator->endReconciliation();
    EXPECT_FALSE(coordinator->isReconcilingExternalChange());
    // The main loop runs past the timeout: the ended reconciliation's timeout does not act.
    runMainLoopFor(400ms);
    EXPECT_EQ(events.count(), 0u);
    EXPECT_FALSE(coordinator->isReconcilingExternalChange());
}

TEST(ExternalChangeCoordinatorTests, ReleasedCoordinatorsTimeoutEndsWithoutEffect) {
    Events events;
    auto coordinator = makeCoordinator(events);
    coordinator->beginReconciliation();
    // Lets go of the coordinator while its reconciliation is still open. The events object stays
    // alive, so a late report would be counted.
    coordinator.reset();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(events.count(), 0u);
}

TEST(ExternalChangeCoordinatorTests, DebounceRunsOnlyTheLastActionAfterTheQuietPeriod) {
    Events events;
    auto coordinator = makeCoordinator(events, 30s, 150ms);
    std::vector<int> ran;
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranAt, lastCall;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the action runs after its loop pass has ended;
        // ran then shows which call survived.
        coordinator->debounce([&, i] {
            ran.push_back(i);
            ranAt = std::chrono::steady_clock::now();
        });
        lastCall = std::chrono::steady_clock::now();
        // 50 ms is shorter than the 150 ms quiet period, so each new call arrives while the
        // previous action is still waiting and replaces it.
        runMainLoopFor(50ms);
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return !ran.empty(); }, 2s));
    // Gives a replaced action more than a whole quiet period to appear before the list is
    // compared.
    runMainLoopFor(200ms);
    EXPECT_EQ(ran, std::vector<int>{2});
    // lastCall is read after debounce returns, so the measured gap can fall slightly under 150 ms;
    // the 10 ms allow for that.
    EXPECT_GE(ranAt - lastCall, 140ms);
    // Two waits of 50 ms come before the last call, and its own 150 ms follow: 250 ms in all.
    EXPECT_GE(ranAt - start, 250ms);
}

TEST(ExternalChangeCoordinatorTests, CancelledDebounceNeverRuns) {
    Events events;
    auto coordinator = makeCoordinator(events, 30s, 100ms);
    bool ran = false;
    coordinator->debounce([&] { ran = true; });
    EXPECT_TRUE(coordinator->hasPendingDebounce());
    coordinator->cancelPendingDebounce();
    // Runs well past the 100 ms delay, so an action that was still scheduled would have had its
    // chance.
    runMainLoopFor(250ms);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(coordinator->hasPendingDebounce());
}

TEST(ExternalChangeCoordinatorTests, CoordinatedReadOfAMissingFileIsNoneAndSilent) {
    Events events;
    auto coordinator = makeCoordinator(events);
    TempDir dir;
    auto path = dir.write("a.md", "line one\r\nline two\r\n");
    auto read = coordinator->readCoordinated(FileURL(path), nullptr, std::nullopt);
    ASSERT_TRUE(read);
    // The content comes back with plain line feeds, while the ending found on disk is reported
    // separately.
    EXPECT_EQ(read->content, "line one\nline two\n");
    EXPECT_EQ(read->lineEnding, LineEnding::crlf);

    // Capturing starts after the successful read, so only the attempt on the missing file is
    // checked for log lines.
    penvarro::platform::LogCapture capture;
    EXPECT_FALSE(coordinator->readCoordinated(FileURL(dir / "gone.md"), nullptr, std::nullopt));
    EXPECT_TRUE(capture.lines("ExternalChangeCoordinator").empty());
}

} // namespace externalChangeCoordinatorTests
