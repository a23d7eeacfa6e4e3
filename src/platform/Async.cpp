#include "platform/Async.h"

#include "platform/BackgroundWork.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <dlfcn.h>
#include <unistd.h>

namespace penvarro::platform {

namespace {

const Logger& asyncLog() {
    static const Logger log{"com.penvarro.app", "Async"};
    return log;
}

} // namespace

// ---- CancellationToken

struct CancellationToken::State {
    std::mutex mutex;
    std::atomic<bool> cancelled{false};
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> run;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true)) return;
        run.swap(state_->callbacks);
    }
    for (auto& [id, fn] : run) fn();
}

bool CancellationToken::isCancelled() const {
    return state_->cancelled.load();
}

std::uint64_t CancellationToken::onCancel(std::function<void()> fn) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            auto id = state_->nextId++;
            state_->callbacks.emplace_back(id, std::move(fn));
            return id;
        }
    }
    fn();
    return 0;
}

void CancellationToken::removeOnCancel(std::uint64_t id) const {
    if (id == 0) return;
    std::lock_guard lock(state_->mutex);
    auto& cbs = state_->callbacks;
    cbs.erase(std::remove_if(cbs.begin(), cbs.end(), [&](const auto& c) { return c.first == id; }), cbs.end());
}

namespace detail {

void reportDetachedFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        // Cancellation is an ordinary way for a task to end.
    } catch (const std::exception& e) {
        asyncLog().error("Detached task failed: {}", e.what());
    } catch (...) {
        asyncLog().error("Detached task failed with an unknown exception");
    }
}

void submitToPool(std::function<void()> job) {
    static std::mutex lock;
    static GThreadPool* pool = nullptr;
    static pid_t owner = 0;
    GThreadPool* current = nullptr;
    {
        std::lock_guard guard(lock);
        // A forked child inherits the pool but none of its threads: it makes its own.
        if (!pool || owner != ::getpid()) {
            // Background jobs may block on disk or on child processes, so allow more threads
            // than cores.
            int threads = static_cast<int>(std::max(8u, 2 * std::thread::hardware_concurrency()));
            pool = g_thread_pool_new(
                [](gpointer data, gpointer) {
                    auto* fn = static_cast<std::function<void()>*>(data);
                    BackgroundJobScope job;
                    // The program is ending: the job never runs, and what it holds is left
                    // as it is rather than destroyed under the exit.
                    if (job.refused()) return;
                    (*fn)();
                    delete fn;
                },
                nullptr, threads, FALSE, nullptr);
            owner = ::getpid();
        }
        current = pool;
    }
    g_thread_pool_push(current, new std::function<void()>(std::move(job)), nullptr);
}

void resumeOnMain(std::coroutine_handle<> h, const std::source_location& where) {
    if (!std::string_view(where.file_name()).ends_with("Async.h")) {
        dispatchToMain([h] { h.resume(); }, where);
        return;
    }
    // The task machinery's own resumptions (a detached task's start, a task's caller once it
    // has finished) would all be named after this header: they are named after the code that
    // resumes, as a place in its binary ("penvarro+0x1a2b3c", for addr2line). The first word of
    // a coroutine frame is its resume function.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer frame) -> gboolean {
            std::coroutine_handle<>::from_address(frame).resume();
            return G_SOURCE_REMOVE;
        },
        h.address(), nullptr);
    Dl_info info{};
    const void* code = *static_cast<void* const*>(h.address());
    if (dladdr(code, &info) && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        char name[160];
        std::snprintf(
            name, sizeof name, "task %s+0x%zx", slash ? slash + 1 : info.dli_fname,
            static_cast<std::size_t>(static_cast<const char*>(code) - static_cast<const char*>(info.dli_fbase)));
        g_source_set_name(source, name);
    } else {
        nameSourceAfter(source, where);
    }
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void EventAwaiter::runOnMainThread(std::function<void()> fn) {
    runOnMain(std::move(fn));
}

bool driveMainLoopUntilDone(std::coroutine_handle<> h, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A heartbeat so that a blocking iteration wakes up to check the deadline.
    guint heartbeat = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!h.done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(heartbeat);
    return h.done();
}

// ---- sleepFor

struct SleepState {
    std::coroutine_handle<> handle;
    guint source = 0;
    bool resumed = false; // main thread only
    std::uint64_t cancelId = 0;
};

bool SleepAwaiter::start(std::coroutine_handle<> h) {
    if (token && token->isCancelled()) return false;
    state = std::make_shared<SleepState>();
    state->handle = h;
    auto ms = duration.count() < 0 ? 0 : duration.count();
    auto* keep = new std::shared_ptr<SleepState>(state);
    state->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(ms),
        [](gpointer data) -> gboolean {
            auto s = *static_cast<std::shared_ptr<SleepState>*>(data);
            s->source = 0;
            if (!s->resumed) {
                s->resumed = true;
                s->handle.resume();
            }
            return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<SleepState>*>(data); });
    if (GSource* source = g_main_context_find_source_by_id(nullptr, state->source)) nameSourceAfter(source, where);
    if (token) {
        std::weak_ptr<SleepState> weak = state;
        // Cancellation may come from any thread; the wake-up happens on the main thread.
        state->cancelId = token->onCancel([weak] {
            dispatchToMain([weak] {
                auto s = weak.lock();
                if (!s || s->resumed) return;
                s->resumed = true;
                if (s->source) {
                    g_source_remove(s->source);
                    s->source = 0;
                }
                s->handle.resume();
            });
        });
    }
    return true;
}

void SleepAwaiter::await_resume() {
    if (token && state) token->removeOnCancel(state->cancelId);
    checkCancelled();
}

} // namespace detail

// ---- SerialQueue

struct SerialQueue::State {
    std::deque<Job> jobs;
    bool running = false;
    std::size_t pending = 0;
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {}

SerialQueue::~SerialQueue() = default;

void SerialQueue::submit(Job job) {
    state_->jobs.push_back(std::move(job));
    ++state_->pending;
    if (!state_->running) {
        state_->running = true;
        detach(drain(state_));
    }
}

std::size_t SerialQueue::pendingCount() const {
    return state_->pending;
}

Task<void> SerialQueue::drain(std::shared_ptr<State> state) {
    while (!state->jobs.empty()) {
        Job job = std::move(state->jobs.front());
        state->jobs.pop_front();
        try {
            co_await job();
        } catch (const CancelledError&) {
        } catch (const std::exception& e) {
            asyncLog().error("Serial queue job failed: {}", e.what());
        } catch (...) {
            asyncLog().error("Serial queue job failed with an unknown exception");
        }
        --state->pending;
    }
    state->running = false;
}

} // namespace penvarro::platform
