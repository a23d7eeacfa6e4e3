/*
 * Reads files in the background and lets callers asking for the same standardized path share one
 * outcome. read() joins the Running entry it finds in the map, or adds one and starts a detached
 * read; either way it then waits on the entry's event and returns its shared outcome. The map has
 * no lock, so it relies on main-thread use.
 */
#include "documents/TextFileReadSharing.h"

#include <cerrno>

namespace penvarro::documents {

struct TextFileReadSharing::Running {
    platform::AsyncEvent ended;
    std::shared_ptr<const Outcome> outcome;
};

TextFileReadSharing::TextFileReadSharing(Reader reader) : state_(std::make_shared<State>()) {
    if (!reader) reader = [](const platform::FileURL& url) { return readTextFileAndState(url); };
    state_->reader = std::move(reader);
}

TextFileReadSharing& TextFileReadSharing::shared() {
    static TextFileReadSharing instance;
    return instance;
}

std::size_t TextFileReadSharing::runningCount() const {
    return state_->running.size();
}

platform::Task<std::shared_ptr<const TextFileReadSharing::Outcome>> TextFileReadSharing::read(platform::FileURL url) {
    const platform::FileURL target = url.standardized();
    // Held by shared pointer here and in the detached read, so the map outlives this object if it
    // is destroyed mid-read.
    auto state = state_;
    std::shared_ptr<Running> running;
    if (auto it = state->running.find(target.path()); it != state->running.end()) {
        running = it->second;
    } else {
        running = std::make_shared<Running>();
        state->running.emplace(target.path(), running);
        // The read belongs to no caller: it ends and is handed to whoever still waits.
        platform::detach(
            [state, running, target]() -> platform::Task<void> {
                auto work = [reader = state->reader, target]() -> Outcome {
                    try {
                        // A std::exception becomes an EIO failure, so the steps that wake the
                        // waiters still run.
                        return reader(target);
                    } catch (const std::exception&) {
                        return platform::failure(FileError(EIO, "read", target.path()));
                    }
                };
                auto reading = platform::runInBackground(work);
                auto outcome = std::make_shared<const Outcome>(co_await std::move(reading));
                // Removed before waiters wake, so one that reads again starts a fresh read.
                if (auto it = state->running.find(target.path()); it != state->running.end() && it->second == running)
                    state->running.erase(it);
                running->outcome = std::move(outcome);
                running->ended.set();
            },
            platform::StartMode::Immediately);
    }
    co_await running->ended.wait();
    co_return running->outcome;
}

} // namespace penvarro::documents
