/*
 * Keeps one process-wide count of running jobs and a stop flag, both changed under one mutex. A
 * scope object raises the count or is refused; its destructor lowers the count and wakes the
 * waiter at zero. Stopping sets the flag, signals an eventfd for work that polls, then waits on
 * the count.
 */
#include "platform/BackgroundWork.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Log.h"

namespace penvarro::platform {

namespace {

const Logger& backgroundWorkLog() {
    static const Logger log{"com.penvarro.app", "BackgroundWork"};
    return log;
}

struct BackgroundWorkState {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    std::atomic<bool> stopping{false};
    int stopDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

// Never destroyed: background threads look at it while the program ends.
BackgroundWorkState& backgroundWorkState() {
    static auto& state = *new BackgroundWorkState();
    return state;
}

} // namespace

bool stopBackgroundWork(std::chrono::milliseconds limit) {
    auto& state = backgroundWorkState();
    (void)backgroundWorkLog();
    std::unique_lock lock(state.mutex);
    // The exchange lets only the first call signal the descriptor. Nothing here reads the counter
    // back, so it stays readable.
    if (!state.stopping.exchange(true) && state.stopDescriptor >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(state.stopDescriptor, &one, sizeof one);
    }
    const auto start = std::chrono::steady_clock::now();
    // The wait releases the mutex, which ending jobs need to lower the count. With no job running
    // it returns true at once.
    const bool ended = state.idle.wait_for(lock, limit, [&] { return state.running == 0; });
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
    if (ended) {
        backgroundWorkLog().notice("Background work stopped ({} ms)", waited);
    } else {
        backgroundWorkLog().error("Background work still running after {} ms: {} jobs", waited, state.running);
    }
    return ended;
}

bool backgroundWorkStopping() {
    return backgroundWorkState().stopping.load(std::memory_order_relaxed);
}

int backgroundStopDescriptor() {
    return backgroundWorkState().stopDescriptor;
}

int runningBackgroundJobs() {
    auto& state = backgroundWorkState();
    std::lock_guard lock(state.mutex);
    return state.running;
}

BackgroundJobScope::BackgroundJobScope() {
    auto& state = backgroundWorkState();
    std::lock_guard lock(state.mutex);
    // Checked under the mutex that also covers setting the flag, so a job is either counted before
    // the stop or refused.
    if (state.stopping.load()) {
        refused_ = true;
        return;
    }
    ++state.running;
}

BackgroundJobScope::~BackgroundJobScope() {
    // A refused scope was never counted; lowering here could take 0 to -1, and the wait for
    // exactly 0 would miss it.
    if (refused_) return;
    auto& state = backgroundWorkState();
    std::lock_guard lock(state.mutex);
    if (--state.running == 0) state.idle.notify_all();
}

} // namespace penvarro::platform
