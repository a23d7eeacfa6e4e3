#pragma once

#include <chrono>

// The end of the program's background work. Threads that run jobs for the program (the shared
// pool, the folder readers, the pinned-folder queue) count each job while it runs; when the
// program ends, stopBackgroundWork stops them taking new jobs, asks what runs to stop (a git
// run is killed, a folder read is abandoned at its next entry) and waits, for a bounded time,
// until nothing runs, before anything those jobs use is destroyed.

namespace penvarro::platform {

// Stops the background work: no job starts any more (jobs given later are dropped, never
// run), work that looks at backgroundWorkStopping() or waits on backgroundStopDescriptor()
// ends early, and the call waits until the running jobs have ended or `limit` has passed.
// True when they all ended. Main thread, once, as the program ends.
bool stopBackgroundWork(std::chrono::milliseconds limit);

// True once stopBackgroundWork was called: a long loop checks it at each step (any thread).
bool backgroundWorkStopping();

// A descriptor that becomes readable once stopBackgroundWork was called, for work that
// waits in poll (a child process's output). Never closed.
int backgroundStopDescriptor();

// Background jobs still running now.
int runningBackgroundJobs();

// Counts a job of a background thread while it runs, so that stopBackgroundWork waits for
// it. Once the work stops, a job may not start: `refused()` is then true and the job must
// not run.
class BackgroundJobScope {
public:
    BackgroundJobScope();
    ~BackgroundJobScope();
    BackgroundJobScope(const BackgroundJobScope&) = delete;
    BackgroundJobScope& operator=(const BackgroundJobScope&) = delete;

    bool refused() const { return refused_; }

private:
    bool refused_ = false;
};

} // namespace penvarro::platform
