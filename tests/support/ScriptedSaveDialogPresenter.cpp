/*
 * Returns a scripted answer at once when one is queued, else suspends present() until answer()
 * stores a response for the oldest open panel and posts the resume to the main loop.
 */
#include "ScriptedSaveDialogPresenter.h"

#include "platform/MainThread.h"

namespace penvarro::documents {

platform::Task<std::optional<platform::FileURL>> ScriptedSaveDialogPresenter::present(SaveDialogRequest request) {
    requests_.push_back(std::move(request));
    if (!answers_.empty()) {
        auto response = std::move(answers_.front());
        answers_.pop_front();
        co_return response;
    }
    auto open = std::make_shared<Open>();
    open_.push_back(open);
    struct Awaiter {
        Open* open;
        bool await_ready() const { return open->response.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { open->waiter = h; }
        std::optional<platform::FileURL> await_resume() const { return *open->response; }
    };
    co_return co_await Awaiter{open.get()};
}

bool ScriptedSaveDialogPresenter::answer(std::optional<platform::FileURL> url) {
    if (open_.empty()) return false;
    auto open = open_.front();
    open_.pop_front();
    // The outer optional tells answered from open, the inner one a file from Cancel: a nullopt
    // `url` still engages `response`, so await_resume() returns Cancel instead of reading an empty
    // optional.
    open->response = std::move(url);
    if (auto waiter = std::exchange(open->waiter, {})) {
        platform::dispatchToMain([open, waiter] { waiter.resume(); });
    }
    return true;
}

} // namespace penvarro::documents
