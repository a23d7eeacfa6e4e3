#include "platform/StallWatchdog.h"

#include "platform/Log.h"

#include <glib-unix.h>
#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>
#include <cstdlib>
#include <cstring>

namespace penvarro::platform {

namespace {

const Logger& stallWatchdogLog() {
    static const Logger log{"com.penvarro.platform", "Stalls"};
    return log;
}

std::atomic<StallWatchdog*> runningWatchdog{nullptr};

using DispatchFunction = gboolean (*)(GSource*, GSourceFunc, gpointer);

// GLib's own source kinds, whose dispatch functions are shared tables: each is wrapped while a
// watchdog runs, so every idle, timeout and watch of any library is timed by name.
struct TimedSourceKind {
    GSourceFuncs* funcs;
    const char* unnamed;
    DispatchFunction original;
};
TimedSourceKind timedSourceKinds[] = {
    {&g_idle_funcs, "unnamed idle", nullptr},
    {&g_timeout_funcs, "unnamed timeout", nullptr},
    {&g_unix_fd_source_funcs, "unnamed fd source", nullptr},
    {&g_io_watch_funcs, "unnamed IO watch", nullptr},
    {&g_child_watch_funcs, "unnamed child watch", nullptr},
};

template <std::size_t Kind>
gboolean timedDispatch(GSource* source, GSourceFunc callback, gpointer data) {
    const auto& kind = timedSourceKinds[Kind];
    auto* watchdog = runningWatchdog.load(std::memory_order_acquire);
    if (!watchdog || g_source_get_context(source) != watchdog->context()) {
        return kind.original(source, callback, data);
    }
    StallWatchdog::Frame frame;
    watchdog->enter(frame);
    const gboolean keep = kind.original(source, callback, data);
    // The source stays referenced until its dispatch returns, so its name is still there.
    const char* name = g_source_get_name(source);
    watchdog->leaveSource(frame, name ? name : kind.unnamed);
    return keep;
}

template <std::size_t... Kinds>
constexpr DispatchFunction timedDispatchOf(std::size_t kind, std::index_sequence<Kinds...>) {
    constexpr DispatchFunction all[] = {&timedDispatch<Kinds>...};
    return all[kind];
}

constexpr std::size_t timedKindCount = std::size(timedSourceKinds);

void hookSourceKinds(bool on) {
    for (std::size_t i = 0; i < timedKindCount; ++i) {
        auto& kind = timedSourceKinds[i];
        if (on) {
            kind.original = kind.funcs->dispatch;
            kind.funcs->dispatch = timedDispatchOf(i, std::make_index_sequence<timedKindCount>());
        } else if (kind.original) {
            kind.funcs->dispatch = kind.original;
        }
    }
}

GPollFunc pollBeforeWatchdog = g_poll;

gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    auto* watchdog = runningWatchdog.load(std::memory_order_acquire);
    if (watchdog) watchdog->pollEntered();
    const gint result = pollBeforeWatchdog(fds, count, timeout);
    if (watchdog) watchdog->pollReturned();
    return result;
}

void copyName(char (&to)[128], const char* name) {
    std::strncpy(to, name, sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

} // namespace

// Looks at the watched thread while a turn runs long: which source it is dispatching (GLib
// knows it on that thread only, so the thread is asked by a signal; its handler copies the name).
struct StallWatchdog::Sampler {
    explicit Sampler(std::chrono::microseconds threshold);
    ~Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    void turnBegins() {
        turn.fetch_add(1, std::memory_order_relaxed);
        turnStart.store(g_get_monotonic_time(), std::memory_order_release);
    }
    void turnEnds() { turnStart.store(-1, std::memory_order_release); }
    // The source seen in the turn now ending, if it was looked at.
    const char* seenThisTurn() const {
        return seenTurn.load(std::memory_order_acquire) == turn.load(std::memory_order_relaxed) ? seen : nullptr;
    }

    static int signalNumber() { return SIGRTMIN + 5; }
    static void look(int);
    void run();

    const std::int64_t threshold;
    const pthread_t watched = pthread_self();
    std::atomic<std::uint64_t> turn{0};
    std::atomic<std::int64_t> turnStart{-1};
    std::atomic<std::uint64_t> seenTurn{0};
    std::atomic<std::uint64_t> looks{0};
    // Written by the signal handler on the watched thread, read there too.
    char seen[128] = {};
    struct sigaction previous = {};
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

namespace {
std::atomic<StallWatchdog::Sampler*> runningSampler{nullptr};
} // namespace

StallWatchdog::Sampler::Sampler(std::chrono::microseconds limit) : threshold(limit.count()) {
    struct sigaction action = {};
    action.sa_handler = &Sampler::look;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber(), &action, &previous);
    runningSampler.store(this, std::memory_order_release);
    thread = std::thread([this] { run(); });
}

StallWatchdog::Sampler::~Sampler() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
    runningSampler.store(nullptr, std::memory_order_release);
    sigaction(signalNumber(), &previous, nullptr);
}

void StallWatchdog::Sampler::run() {
    std::uint64_t lookedAt = 0;
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, std::chrono::microseconds(threshold / 2), [this] { return stopping; })) {
        const auto start = turnStart.load(std::memory_order_acquire);
        const auto id = turn.load(std::memory_order_relaxed);
        if (start < 0 || id == lookedAt || g_get_monotonic_time() - start < threshold) continue;
        lookedAt = id;
        pthread_kill(watched, signalNumber());
    }
}

// On the watched thread, in a signal handler: only reads what GLib keeps for the dispatch in
// progress (the source is held for as long as it runs) and copies its name.
void StallWatchdog::Sampler::look(int) {
    auto* sampler = runningSampler.load(std::memory_order_acquire);
    if (!sampler || !pthread_equal(pthread_self(), sampler->watched)) return;
    GSource* source = g_main_current_source();
    const char* name = !source ? "outside any source" : source->name ? source->name : "unnamed source";
    std::size_t i = 0;
    for (; name[i] && i + 1 < sizeof sampler->seen; ++i) sampler->seen[i] = name[i];
    sampler->seen[i] = '\0';
    sampler->looks.fetch_add(1, std::memory_order_relaxed);
    sampler->seenTurn.store(sampler->turn.load(std::memory_order_relaxed), std::memory_order_release);
}

StallWatchdog::StallWatchdog(Options options) : options_(std::move(options)) {
    context_ = options_.context ? options_.context : g_main_context_default();
    thread_ = g_thread_self();
    StallWatchdog* expected = nullptr;
    if (!runningWatchdog.compare_exchange_strong(expected, this)) {
        stallWatchdogLog().fault("A second stall watchdog was started; only the first one watches");
        context_ = nullptr;
        return;
    }
    pollBeforeWatchdog = g_main_context_get_poll_func(context_);
    g_main_context_set_poll_func(context_, &timedPoll);
    hookSourceKinds(true);
    if (options_.sampleSources) sampler_ = std::make_unique<Sampler>(options_.threshold);
}

StallWatchdog::~StallWatchdog() {
    if (!context_) return;
    sampler_.reset();
    hookSourceKinds(false);
    g_main_context_set_poll_func(context_, pollBeforeWatchdog);
    runningWatchdog.store(nullptr, std::memory_order_release);
}

bool StallWatchdog::requestedByEnvironment() {
    const char* value = std::getenv("PENVARRO_STALLS");
    return value && std::strcmp(value, "1") == 0;
}

void StallWatchdog::startForProcessIfRequested() {
    if (!requestedByEnvironment() || runningWatchdog.load()) return;
    // Never destroyed: it watches until the process ends, and its counts are logged then.
    static auto* watchdog = [] {
        Options options;
        options.sampleSources = true;
        return new StallWatchdog(std::move(options));
    }();
    // The logger is made before the exit handler is registered, so it is still there when that runs.
    (void)stallWatchdogLog();
    static const bool reported = [] {
        std::atexit([] {
            stallWatchdogLog().info("Stall watchdog: {} turns, {} timed dispatches, {} stalls", watchdog->turns(),
                                    watchdog->dispatches(), watchdog->stalls());
        });
        return true;
    }();
    (void)reported;
    stallWatchdogLog().info(
        "Stall watchdog on: turns over {} ms are logged",
        std::chrono::duration_cast<std::chrono::milliseconds>(watchdog->options_.threshold).count());
}

std::string StallWatchdog::describe(const Stall& stall) {
    const auto ms = [](std::chrono::microseconds d) { return std::to_string((d.count() + 500) / 1000); };
    std::string text = "Stall: " + ms(stall.duration) + " ms in \"" + stall.source + "\"";
    if (!stall.work.empty()) text += ", " + ms(stall.workDuration) + " ms of it \"" + stall.work + "\"";
    return text;
}

std::uint64_t StallWatchdog::sourceLooks() const {
    return sampler_ ? sampler_->looks.load(std::memory_order_relaxed) : 0;
}

StallWatchdog* StallWatchdog::activeOnThisThread() {
    auto* watchdog = runningWatchdog.load(std::memory_order_acquire);
    if (!watchdog || watchdog->thread_ != g_thread_self()) return nullptr;
    return watchdog;
}

std::int64_t StallWatchdog::now() const {
    return options_.clock ? options_.clock() : g_get_monotonic_time();
}

std::int64_t StallWatchdog::elapsedInTurn(const Frame& frame, std::int64_t at) const {
    // A dispatch that ran a nested loop counts only from that loop's last poll.
    const auto start = turnStart_ >= 0 && turnStart_ > frame.start ? turnStart_ : frame.start;
    return at - start;
}

void StallWatchdog::enter(Frame& frame) {
    frame.start = now();
}

void StallWatchdog::leaveSource(Frame& frame, const char* name) {
    const auto elapsed = elapsedInTurn(frame, now());
    ++dispatches_;
    if (elapsed > longestSource_) {
        longestSource_ = elapsed;
        copyName(sourceName_, name);
    }
}

void StallWatchdog::leaveWork(Frame& frame, const char* name, const char* enclosingSource) {
    const auto elapsed = elapsedInTurn(frame, now());
    if (elapsed > longestWork_) {
        longestWork_ = elapsed;
        copyName(workName_, name);
    }
    // Inside a source of a kind that is not timed (a toolkit event, a web-process message), the
    // work is the best measure of that source.
    if (enclosingSource && elapsed > longestSource_) {
        longestSource_ = elapsed;
        copyName(sourceName_, enclosingSource);
    }
}

void StallWatchdog::pollEntered() {
    if (sampler_) sampler_->turnEnds();
    if (turnStart_ < 0) return;
    const auto duration = now() - turnStart_;
    if (duration >= options_.threshold.count()) {
        ++stalls_;
        Stall stall;
        stall.duration = std::chrono::microseconds(duration);
        // The timed source or named work that took most of the turn, else what was seen running.
        const char* seen = sampler_ ? sampler_->seenThisTurn() : nullptr;
        if (longestSource_ * 2 >= duration) {
            stall.source = sourceName_;
        } else {
            stall.source = seen ? seen : "unnamed";
        }
        // The work is worth naming only when it is what most of the turn was.
        if (longestWork_ > 0 && longestWork_ * 2 >= duration) {
            stall.work = workName_;
            stall.workDuration = std::chrono::microseconds(longestWork_);
        }
        if (options_.onStall) {
            options_.onStall(stall);
        } else {
            stallWatchdogLog().notice("{}", describe(stall));
        }
    }
    turnStart_ = -1;
}

void StallWatchdog::pollReturned() {
    if (sampler_) sampler_->turnBegins();
    ++turns_;
    turnStart_ = now();
    longestSource_ = 0;
    longestWork_ = 0;
}

StallScope::StallScope(const char* name) noexcept : watchdog_(StallWatchdog::activeOnThisThread()), name_(name) {
    if (watchdog_) watchdog_->enter(frame_);
}

StallScope::~StallScope() {
    if (!watchdog_ || StallWatchdog::activeOnThisThread() != watchdog_) return;
    GSource* source = g_main_current_source();
    const char* sourceName = source ? g_source_get_name(source) : nullptr;
    watchdog_->leaveWork(frame_, name_, source ? (sourceName ? sourceName : "unnamed source") : nullptr);
}

} // namespace penvarro::platform
