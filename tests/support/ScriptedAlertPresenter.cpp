/*
 * Alerts with a queued answer return at once; others park their coroutine in a shared Open record,
 * oldest first, until answer() fills it and has the main loop resume it.
 */
#include "ScriptedAlertPresenter.h"

#include "platform/MainThread.h"

namespace penvarro::documents {

platform::Task<int> ScriptedAlertPresenter::present(Alert alert) {
    alerts_.push_back(std::move(alert));
    if (!answers_.empty()) {
        int response = answers_.front();
        answers_.pop_front();
        co_return response;
    }
    auto open = std::make_shared<Open>();
    open_.push_back(open);
    struct Awaiter {
        Open* open;
        bool await_ready() const { return open->response.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { open->waiter = h; }
        int await_resume() const { return *open->response; }
    };
    // The awaiter's bare pointer stays valid after answer() pops the deque, because this
    // coroutine's frame still owns `open`.
    co_return co_await Awaiter{open.get()};
}

bool ScriptedAlertPresenter::answer(int response) {
    if (open_.empty()) return false;
    auto open = open_.front();
    open_.pop_front();
    open->response = response;
    if (auto waiter = std::exchange(open->waiter, {})) {
        platform::dispatchToMain([open, waiter] { waiter.resume(); });
    }
    return true;
}

} // namespace penvarro::documents
