#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GMainContext GMainContext;

// The stall watchdog: it watches one main context (the default one in the program) and reports
// every turn of its loop that kept the thread from polling for longer than a threshold (50 ms),
// once, with its duration and the name of what ran.
//
// A turn is timed from the moment the loop's poll returns to the moment it polls again (the
// context's poll function is wrapped), so nothing that runs there escapes: sources of every
// kind, nested loops and work blocked on a lock or a disk. What ran is named from the sources
// dispatched in that turn: GLib's own idle, timeout, fd, child-watch and IO-watch sources are
// timed one by one (GLib sources carry the name given where they are made, see
// platform/MainLoopSource.h), and work that runs inside a source of another kind (a toolkit
// event, a web-process message) names itself with a `StallScope`.
//
// On in the program with PENVARRO_STALLS=1 (the end-to-end tests always set it); each stall is
// logged at the notice level in the category "Stalls" as
//   Stall: 312 ms in "[gtk] gdk_frame_clock_paint_idle"
//   Stall: 120 ms in "[WebKit] RunLoop work", 118 ms of it "EditorMessageHandler didChange"
// Main thread only; one watchdog at a time.

namespace penvarro::platform {

class StallWatchdog {
public:
    // One stall: how long the turn took, the source that took most of it ("unnamed" when no
    // timed source ran) and the longest named work inside it (empty when none).
    struct Stall {
        std::chrono::microseconds duration{0};
        std::string source;
        std::string work;
        std::chrono::microseconds workDuration{0};
    };
    // A monotonic clock in microseconds (injectable for tests).
    using Clock = std::function<std::int64_t()>;

    struct Options {
        std::chrono::microseconds threshold = std::chrono::milliseconds(50);
        // The context watched; the default main context when null.
        GMainContext* context = nullptr;
        // g_get_monotonic_time when empty.
        Clock clock;
        // Called for each stall (on the watched thread, with the context unlocked); the stall is
        // logged when empty.
        std::function<void(const Stall&)> onStall;
        // A source of a kind that is not timed is named by looking at the watched thread while a
        // turn runs long: a helper thread checks every half threshold (by the real clock) and
        // asks the watched thread, by a signal, which source it is dispatching. It names the
        // stall when no timed source or scope accounts for most of it.
        bool sampleSources = false;
    };

    explicit StallWatchdog(Options options);
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    // Loop turns and timed dispatches seen so far (for the cost measurement).
    std::uint64_t turns() const { return turns_; }
    std::uint64_t dispatches() const { return dispatches_; }
    std::uint64_t stalls() const { return stalls_; }
    // How often the watched thread was looked at (with sampleSources).
    std::uint64_t sourceLooks() const;

    // Whether PENVARRO_STALLS asks for the watchdog ("1").
    static bool requestedByEnvironment();
    // Starts the process's watchdog on the default main context when the environment asks for
    // it; it then lives until the process ends. Call on the main thread, before other threads
    // start.
    static void startForProcessIfRequested();

    // The message logged for `stall`.
    static std::string describe(const Stall& stall);

    // --- Used by the hooks and scopes (not for callers) ---
    struct Frame {
        std::int64_t start = 0;
    };
    // The running watchdog when the calling thread is the one it watches, else null.
    static StallWatchdog* activeOnThisThread();
    void enter(Frame& frame);
    // A source of `context` has finished its dispatch.
    void leaveSource(Frame& frame, const char* name);
    // A scope has ended; `enclosingSource` is the source it ran in (null when none).
    void leaveWork(Frame& frame, const char* name, const char* enclosingSource);
    void pollEntered();
    void pollReturned();
    GMainContext* context() const { return context_; }

    struct Sampler;

private:
    std::int64_t now() const;
    std::int64_t elapsedInTurn(const Frame& frame, std::int64_t at) const;

    Options options_;
    GMainContext* context_ = nullptr;
    const void* thread_ = nullptr;
    std::int64_t turnStart_ = -1;
    std::uint64_t turns_ = 0;
    std::uint64_t dispatches_ = 0;
    std::uint64_t stalls_ = 0;
    // The longest source and the longest named work of the current turn.
    std::int64_t longestSource_ = 0;
    std::int64_t longestWork_ = 0;
    char sourceName_[128] = {};
    char workName_[128] = {};
    std::unique_ptr<Sampler> sampler_;
};

// Names the work that runs while it exists for the stall watchdog: a stall of the turn it runs
// in names it, and the source it runs inside, when it took the most of that turn. Costs two
// clock reads while a watchdog runs and nothing otherwise. `name` must outlive the scope.
class StallScope {
public:
    explicit StallScope(const char* name) noexcept;
    ~StallScope();
    StallScope(const StallScope&) = delete;
    StallScope& operator=(const StallScope&) = delete;

private:
    StallWatchdog::Frame frame_;
    StallWatchdog* watchdog_ = nullptr;
    const char* name_;
};

} // namespace penvarro::platform
