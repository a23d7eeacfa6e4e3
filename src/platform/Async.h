#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

// Coroutines on the GLib main context.
//
//   platform::Task<std::string> loadText(FileURL url) {
//       auto read = [url] { return readWholeFile(url); };
//       auto text = co_await platform::runInBackground(read);
//       co_await platform::sleepFor(std::chrono::milliseconds(50));
//       co_return text;
//   }
//   platform::detach([this]() -> platform::Task<void> { show(co_await loadText(url)); });
//
// Rules:
// - Task bodies run on the main thread. A Task is lazy: it starts when awaited, detached or
//   run by runBlocking. Every suspension point resumes on the main context.
// - Each Task has a CancellationToken; an awaited Task is cancelled with the Task awaiting it.
//   sleepFor, yieldOnce, runInBackground and checkCancellation throw CancelledError once the
//   running Task's token is cancelled (sleepFor wakes early).
// - Coroutine lambdas: pass the lambda itself to detach / SerialQueue (they keep it alive
//   until its Task finishes), never `lambda()` — a temporary lambda's captures die at once.
// - Name a capturing lambda before the co_await that takes it: g++ 12 destroys a lambda
//   temporary written inside a co_await expression twice (its captures are released twice).

namespace penvarro::platform {

template <class T = void>
class Task;

// Thrown at a suspension point of a cancelled Task.
struct CancelledError : std::exception {
    const char* what() const noexcept override { return "task cancelled"; }
};

// A shared cancellation flag. Copies share the flag; cancel() is thread-safe and idempotent.
class CancellationToken {
public:
    // A fresh token, not cancelled.
    CancellationToken();

    // Sets the flag and runs the registered callbacks (on the calling thread).
    void cancel() const;
    // True once cancel() was called on this token or a copy.
    bool isCancelled() const;
    // Runs `fn` once when the token is cancelled (at once when it already is). Returns an id
    // for removeOnCancel.
    std::uint64_t onCancel(std::function<void()> fn) const;
    // Forgets a callback registered with onCancel.
    void removeOnCancel(std::uint64_t id) const;

    // True when both share one flag.
    friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.state_ == b.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

namespace detail {

// Logs the failure of a detached task (CancelledError is not a failure).
void reportDetachedFailure(std::exception_ptr error);
// Runs `job` on the background thread pool.
void submitToPool(std::function<void()> job);
// Resumes `h` on a later main-loop turn, named after `where` for the stall watchdog.
void resumeOnMain(std::coroutine_handle<> h, const std::source_location& where = std::source_location::current());

template <class P>
CancellationToken* tokenOf(std::coroutine_handle<P> h) {
    if constexpr (requires { h.promise().token; }) {
        return &h.promise().token;
    } else {
        return nullptr;
    }
}

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;
    CancellationToken token;
    bool detached = false;
    // Set once an awaiting coroutine has started the task (a detached or blocking run releases
    // its Task first).
    bool started = false;
    std::shared_ptr<std::atomic<bool>> finished; // set for detached tasks

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            PromiseBase& p = h.promise();
            if (p.detached) {
                if (p.finished) p.finished->store(true);
                if (p.exception) reportDetachedFailure(p.exception);
                h.destroy();
                return std::noop_coroutine();
            }
            return p.continuation ? p.continuation : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        if (exception) std::rethrow_exception(exception);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
    void take() {
        if (exception) std::rethrow_exception(exception);
    }
};

} // namespace detail

// A lazily started coroutine producing a T (or nothing). Move-only; awaitable once.
template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;
    using Handle = std::coroutine_handle<promise_type>;

    // An empty task (awaiting it is an error).
    Task() = default;
    explicit Task(Handle h) : h_(h) {}
    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            dispose();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    // Destroys a task that has not started or has finished. A started task that is still
    // suspended is waited on by something that will resume it (a timer, the thread pool, a task
    // it awaits): it is cancelled instead and frees itself when it ends; whoever awaited it is
    // not resumed.
    ~Task() { dispose(); }

    // Cancels the task (takes effect at its next suspension point).
    void cancel() const {
        if (h_) h_.promise().token.cancel();
    }
    // The task's cancellation token.
    CancellationToken token() const { return h_ ? h_.promise().token : CancellationToken(); }

    // Takes the coroutine out of the Task (used by detach and runBlocking).
    Handle release() { return std::exchange(h_, {}); }

    struct Awaiter {
        explicit Awaiter(Handle handle) : h(handle) {}
        Handle h;
        std::optional<CancellationToken> parentToken;
        std::uint64_t link = 0;

        bool await_ready() const noexcept { return !h || h.done(); }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) {
            if (auto* token = detail::tokenOf(parent)) {
                // Cancelling the awaiting task cancels this one too.
                parentToken = *token;
                CancellationToken child = h.promise().token;
                link = parentToken->onCancel([child] { child.cancel(); });
            }
            h.promise().continuation = parent;
            h.promise().started = true;
            return h;
        }
        T await_resume() {
            if (parentToken) parentToken->removeOnCancel(link);
            if (!h) throw std::logic_error("awaiting an empty Task");
            return h.promise().take();
        }
    };

    // Awaits the task: starts it and resumes the awaiting coroutine when it ends.
    Awaiter operator co_await() & noexcept { return Awaiter(h_); }
    Awaiter operator co_await() && noexcept { return Awaiter(h_); }

private:
    void dispose() noexcept {
        if (!h_) return;
        auto& promise = h_.promise();
        if (promise.started && !h_.done()) {
            promise.continuation = nullptr;
            promise.detached = true;
            promise.token.cancel();
        } else {
            h_.destroy();
        }
        h_ = {};
    }

    Handle h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

template <class F>
Task<void> keepAliveAndRun(F fn) {
    // `fn` is a parameter, so it lives in this frame until the inner task has finished.
    co_await fn();
}

template <class F>
Task<typename std::invoke_result_t<F&>::value_type> keepAliveAndReturn(F fn) {
    co_return co_await fn();
}
} // namespace detail

// What detach returns: lets the starter cancel the task or see whether it has finished.
class DetachedTask {
public:
    DetachedTask(CancellationToken token, std::shared_ptr<std::atomic<bool>> finished)
        : token_(std::move(token)), finished_(std::move(finished)) {}
    // Cancels the task (at its next suspension point).
    void cancel() const { token_.cancel(); }
    // The task's token.
    const CancellationToken& token() const { return token_; }
    // True once the task has run to its end.
    bool isFinished() const { return finished_->load(); }

private:
    CancellationToken token_;
    std::shared_ptr<std::atomic<bool>> finished_;
};

// How detach starts a task.
enum class StartMode {
    NextTurn,   // on a later main-loop turn (callable from any thread)
    Immediately // synchronously, up to its first suspension point (main thread only)
};

// Starts `task` and keeps it alive until it finishes; failures other than cancellation are
// logged. The result is dropped.
template <class T>
DetachedTask detach(Task<T> task, StartMode mode = StartMode::NextTurn) {
    auto h = task.release();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    if (!h) {
        finished->store(true);
        return DetachedTask(CancellationToken(), finished);
    }
    h.promise().detached = true;
    h.promise().finished = finished;
    DetachedTask handle(h.promise().token, finished);
    if (mode == StartMode::Immediately) {
        h.resume();
    } else {
        detail::resumeOnMain(h);
    }
    return handle;
}

// Starts the coroutine function `fn` (e.g. a lambda returning Task<void>), keeping `fn` and
// its captures alive until its task finishes.
template <class F>
requires std::is_invocable_v<F&> DetachedTask detach(F fn, StartMode mode = StartMode::NextTurn) {
    return detach(detail::keepAliveAndRun(std::move(fn)), mode);
}

namespace detail {
// Runs the default main context until `h` is done or `timeout` passes; false on timeout.
bool driveMainLoopUntilDone(std::coroutine_handle<> h, std::chrono::milliseconds timeout);
} // namespace detail

// For tests and tools (never from inside a Task): runs `task` on the default main context
// until it ends and returns its value or rethrows its exception. Throws std::runtime_error
// when it has not finished after `timeout` (the task is then left running).
template <class T>
T runBlocking(Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto h = task.release();
    if (!h) throw std::logic_error("runBlocking of an empty Task");
    h.resume();
    if (!detail::driveMainLoopUntilDone(h, timeout)) {
        throw std::runtime_error("runBlocking: task did not finish in time");
    }
    Task<T> owner(h); // destroys the frame on return
    return h.promise().take();
}

// runBlocking for a coroutine function (a lambda returning a Task).
template <class F>
requires std::is_invocable_v<F&>
auto runBlocking(F fn, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return runBlocking(detail::keepAliveAndReturn(std::move(fn)), timeout);
}

namespace detail {

struct TokenAwaiterBase {
    CancellationToken* token = nullptr;
    void checkCancelled() const {
        if (token && token->isCancelled()) throw CancelledError();
    }
};

struct SleepState;

struct SleepAwaiter : TokenAwaiterBase {
    std::chrono::milliseconds duration;
    std::source_location where;
    std::shared_ptr<SleepState> state;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        token = tokenOf(h);
        return start(h);
    }
    bool start(std::coroutine_handle<> h);
    void await_resume();
};

struct YieldAwaiter : TokenAwaiterBase {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        token = tokenOf(h);
        resumeOnMain(h);
    }
    void await_resume() const { checkCancelled(); }
};

struct CheckAwaiter : TokenAwaiterBase {
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        token = tokenOf(h);
        return false; // never suspends
    }
    void await_resume() const { checkCancelled(); }
};

struct TokenAwaiter {
    CancellationToken token;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) noexcept {
        if (auto* t = tokenOf(h)) token = *t;
        return false;
    }
    CancellationToken await_resume() const { return token; }
};

template <class R>
struct BackgroundAwaiter : TokenAwaiterBase {
    std::function<R()> fn;
    std::source_location where;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        token = tokenOf(h);
        if (token && token->isCancelled()) return false; // do not start the work at all
        submitToPool([this, h]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    result.emplace(true);
                } else {
                    result.emplace(fn());
                }
            } catch (...) {
                error = std::current_exception();
            }
            resumeOnMain(h, where);
        });
        return true;
    }
    // True for work whose result must reach the task once it has started (a write to disk).
    bool deliverOnceStarted = false;

    R await_resume() {
        if (!deliverOnceStarted || !(result || error)) checkCancelled();
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>) return std::move(*result);
    }
};

} // namespace detail

// Suspends the running task for `duration` (a main-loop timeout). Throws CancelledError when
// the task is cancelled, also while sleeping (it then wakes at once).
inline detail::SleepAwaiter sleepFor(std::chrono::milliseconds duration,
                                     const std::source_location& where = std::source_location::current()) {
    detail::SleepAwaiter a;
    a.duration = duration;
    a.where = where;
    return a;
}

// Lets the main loop run other work once, then continues; throws CancelledError when cancelled.
inline detail::YieldAwaiter yieldOnce() {
    return {};
}

// Throws CancelledError when the running task is cancelled; does not suspend.
inline detail::CheckAwaiter checkCancellation() {
    return {};
}

// The running task's cancellation token (does not suspend).
inline detail::TokenAwaiter currentToken() {
    return {};
}

// Runs `fn` on the background thread pool and resumes on the main thread with its result
// (or its exception). Not started when the task is already cancelled; throws CancelledError
// when the task was cancelled meanwhile (the result is dropped).
template <class F>
Task<std::invoke_result_t<F&>> runInBackground(F fn, std::source_location where = std::source_location::current()) {
    using R = std::invoke_result_t<F&>;
    detail::BackgroundAwaiter<R> awaiter;
    awaiter.fn = std::move(fn);
    awaiter.where = where;
    if constexpr (std::is_void_v<R>) {
        co_await awaiter;
    } else {
        co_return co_await awaiter;
    }
}

// runInBackground for work whose effects the task must learn of once it has begun (a write
// to disk): not started when the task is already cancelled, but once started its result (or
// exception) is always delivered, even when the task was cancelled meanwhile.
template <class F>
Task<std::invoke_result_t<F&>> runInBackgroundToEnd(F fn,
                                                    std::source_location where = std::source_location::current()) {
    using R = std::invoke_result_t<F&>;
    detail::BackgroundAwaiter<R> awaiter;
    awaiter.fn = std::move(fn);
    awaiter.where = where;
    awaiter.deliverOnceStarted = true;
    if constexpr (std::is_void_v<R>) {
        co_await awaiter;
    } else {
        co_return co_await awaiter;
    }
}

namespace detail {

// A one-shot result that one coroutine awaits (main thread only).
template <class T>
struct Completion {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    bool isSet() const { return value.has_value() || error; }
    void wake() {
        if (waiter) resumeOnMain(std::exchange(waiter, {}));
    }
};

template <class T>
Task<T> awaitCompletion(std::shared_ptr<Completion<T>> c) {
    struct Awaiter {
        Completion<T>* c;
        bool await_ready() const { return c->isSet(); }
        void await_suspend(std::coroutine_handle<> h) { c->waiter = h; }
        T await_resume() {
            if (c->error) std::rethrow_exception(c->error);
            if constexpr (!std::is_void_v<T>) return std::move(*c->value);
        }
    };
    if constexpr (std::is_void_v<T>) {
        co_await Awaiter{c.get()};
    } else {
        co_return co_await Awaiter{c.get()};
    }
}

} // namespace detail

// The resume side of withContinuation. Copyable; the first resume wins, later ones are
// ignored. May be called from any thread; the awaiting task continues on the main thread.
template <class T>
class Continuation {
public:
    struct State {
        std::mutex mutex;
        bool resumed = false;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
        std::coroutine_handle<> handle;
    };
    explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Continues the awaiting task with `value`.
    template <class U = T>
    requires(!std::is_void_v<U>) void resume(U value) const {
        finish([&] { state_->value.emplace(std::move(value)); });
    }
    // Continues the awaiting task (Continuation<void>).
    template <class U = T>
    requires std::is_void_v<U>
    void resume() const {
        finish([&] { state_->value.emplace(true); });
    }
    // Makes the awaiting task throw `error`.
    void resumeThrowing(std::exception_ptr error) const {
        finish([&] { state_->error = std::move(error); });
    }

private:
    template <class F>
    void finish(F&& store) const {
        std::coroutine_handle<> h;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->resumed) return;
            state_->resumed = true;
            store();
            h = state_->handle;
        }
        detail::resumeOnMain(h);
    }
    std::shared_ptr<State> state_;
};

namespace detail {
template <class T, class Start>
struct ContinuationAwaiter : TokenAwaiterBase {
    // Built from the starter itself, so lambdas with captures (not default-constructible) work.
    explicit ContinuationAwaiter(Start s) : start(std::move(s)) {}
    Start start;
    std::shared_ptr<typename Continuation<T>::State> state = std::make_shared<typename Continuation<T>::State>();
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        token = tokenOf(h);
        state->handle = h;
        start(Continuation<T>(state));
    }
    T await_resume() {
        checkCancelled();
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }
};
} // namespace detail

// Bridges a callback-style operation (GIO async calls, WebKit replies, ...) into a task:
//   auto reply = co_await platform::withContinuation<std::string>([&](auto cont) {
//       startSomething([cont](std::string s) { cont.resume(std::move(s)); });
//   });
// `start` runs at once; the task continues on the main thread after the first resume.
// The operation must resume exactly once, or the task never continues. When the task was
// cancelled meanwhile, the await throws CancelledError (the operation itself is not stopped).
template <class T, class Start>
detail::ContinuationAwaiter<T, Start> withContinuation(Start start) {
    return detail::ContinuationAwaiter<T, Start>(std::move(start));
}

namespace detail {

struct EventWaiter {
    std::coroutine_handle<> handle;
    bool resumed = false;
};

struct EventState {
    bool isSet = false;
    std::vector<std::shared_ptr<EventWaiter>> waiters;
    // Resumes one waiter on a later turn unless something already did (main thread).
    static void wake(const std::shared_ptr<EventWaiter>& w) {
        if (w->resumed) return;
        w->resumed = true;
        resumeOnMain(w->handle);
    }
};

struct EventAwaiter : TokenAwaiterBase {
    std::shared_ptr<EventState> state;
    std::shared_ptr<EventWaiter> waiter;
    std::uint64_t link = 0;
    bool linked = false;

    bool await_ready() const noexcept { return state->isSet; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        token = tokenOf(h);
        if (token && token->isCancelled()) return false; // await_resume throws
        waiter = std::make_shared<EventWaiter>();
        waiter->handle = h;
        state->waiters.push_back(waiter);
        if (token) {
            // A cancelled waiter stops waiting at once (the cancel may come from any thread).
            std::weak_ptr<EventWaiter> weak = waiter;
            link = token->onCancel([weak] {
                runOnMainThread([weak] {
                    if (auto w = weak.lock()) EventState::wake(w);
                });
            });
            linked = true;
        }
        return true;
    }
    void await_resume() {
        if (linked) token->removeOnCancel(link);
        if (waiter) std::erase(state->waiters, waiter);
        if (!state->isSet) checkCancelled();
    }
    static void runOnMainThread(std::function<void()> fn);
};

} // namespace detail

// A one-shot signal that any number of tasks can await: `co_await event.wait()` returns at
// once when the event is set, else when it is set later. A waiting task that is cancelled
// stops waiting with CancelledError; the others keep waiting. Copies share the event.
// Main thread only (cancellation may come from any thread).
class AsyncEvent {
public:
    AsyncEvent() : state_(std::make_shared<detail::EventState>()) {}

    // Sets the event and wakes every waiter (each on a later main-loop turn). Idempotent.
    void set() const {
        if (state_->isSet) return;
        state_->isSet = true;
        auto waiters = std::move(state_->waiters);
        state_->waiters.clear();
        for (const auto& w : waiters) detail::EventState::wake(w);
    }
    // True once set() was called.
    bool isSet() const { return state_->isSet; }
    // Tasks waiting now.
    std::size_t waiterCount() const { return state_->waiters.size(); }

    // The awaitable: `co_await event.wait();`.
    detail::EventAwaiter wait() const {
        detail::EventAwaiter a;
        a.state = state_;
        return a;
    }

private:
    std::shared_ptr<detail::EventState> state_;
};

// Sets its event when it goes away: held by a task, the event is set when the task ends,
// however it ends.
struct AsyncEventSetOnExit {
    AsyncEvent event;
    ~AsyncEventSetOnExit() { event.set(); }
};

// Runs submitted async jobs strictly one after another: a job starts only when the previous
// one has finished, even when that one suspends. Jobs start on a later main-loop turn. Jobs
// already submitted still run when the queue object is destroyed. Main thread only.
class SerialQueue {
public:
    // A job: a function returning the Task to run.
    using Job = std::function<Task<void>()>;

    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Appends `job`; its failure (other than cancellation) is logged.
    void submit(Job job);

    // Appends `job` (a callable returning Task<R>); the returned task completes with the
    // job's result or exception once the job has run. The job runs whether or not the
    // returned task is awaited.
    template <class F>
    Task<typename std::invoke_result_t<F&>::value_type> enqueue(F job) {
        using R = typename std::invoke_result_t<F&>::value_type;
        auto completion = std::make_shared<detail::Completion<R>>();
        submit([job = std::move(job), completion]() mutable -> Task<void> {
            try {
                if constexpr (std::is_void_v<R>) {
                    co_await job();
                    completion->value.emplace(true);
                } else {
                    completion->value.emplace(co_await job());
                }
            } catch (...) {
                completion->error = std::current_exception();
            }
            completion->wake();
        });
        return detail::awaitCompletion(completion);
    }

    // Jobs submitted and not yet finished (the running one included).
    std::size_t pendingCount() const;
    // True when no job is queued or running.
    bool isIdle() const { return pendingCount() == 0; }

private:
    struct State;
    static Task<void> drain(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace penvarro::platform
