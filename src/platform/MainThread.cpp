/*
 * Tells whether the caller is on the process's main thread and moves work there through the
 * default main context. Queued work runs only while that context is being iterated.
 */
#include "platform/MainThread.h"

#include "platform/MainLoopSource.h"

#include <atomic>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace penvarro::platform {

bool isMainThread() {
    // On Linux the first thread's id equals the process id. The answer is cached per thread, so
    // the system call is made once in each.
    static thread_local const bool main = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    return main;
}

namespace {
#ifdef NDEBUG
std::atomic<bool> checksEnabled{false};
#else
std::atomic<bool> checksEnabled{true};
#endif
} // namespace

bool mainThreadChecksEnabled() {
    return checksEnabled.load(std::memory_order_relaxed);
}

void setMainThreadChecksEnabled(bool enabled) {
    checksEnabled.store(enabled, std::memory_order_relaxed);
}

void assertMainThread(const char* where) {
    if (!mainThreadChecksEnabled() || isMainThread()) return;
    std::fprintf(stderr, "penvarro: %s called off the main thread\n", where ? where : "main-thread code");
    std::abort();
}

void dispatchToMain(std::function<void()> fn, const std::source_location& where) {
    // An idle source rather than g_main_context_invoke: the latter runs at once when the
    // caller owns the context, and callers rely on "a later turn".
    auto* heap = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority; this one competes equally with ordinary
    // default-priority sources.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The destroy callback owns the heap copy, so it is freed after the single run and also if the
    // source is destroyed before running.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    nameSourceAfter(source, where);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

// On the main thread `fn` has finished when this returns; from another thread it is only queued,
// so whatever it captures must live until it runs.
void runOnMain(std::function<void()> fn, const std::source_location& where) {
    if (isMainThread()) {
        fn();
    } else {
        dispatchToMain(std::move(fn), where);
    }
}

} // namespace penvarro::platform
