#include "app/CommandKeyQueue.h"

#include <algorithm>

namespace penvarro::app {

CommandKeyQueue::Outcome CommandKeyQueue::pressed(const Press& press, Command command, bool inPage,
                                                  Clock::time_point now) {
    if (const auto ran = std::find(released_.begin(), released_.end(), press); press && ran != released_.end()) {
        released_.erase(ran);
        return Outcome::taken;
    }
    const auto back = std::find_if(waiting_.begin(), waiting_.end(),
                                   [&](const Waiting& waiting) { return waiting.press == press; });
    if (back != waiting_.end()) {
        // The page hands presses back in the order it was given them: those before this one it
        // kept for itself.
        auto handed = std::move(back->command);
        waiting_.erase(waiting_.begin(), std::next(back));
        run(std::move(handed));
        return Outcome::taken;
    }
    if (!press || !inPage) {
        run(std::move(command));
        return Outcome::taken;
    }
    if (waiting_.size() >= maxWaiting) waiting_.pop_front();
    waiting_.push_back(Waiting{press, std::move(command), now});
    return Outcome::toPage;
}

bool CommandKeyQueue::holdsKeysTypedAfter(Clock::time_point now) const {
    if (!commands_.isIdle()) return true;
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [now](const Waiting& waiting) { return now - waiting.given < pagePatience; });
}

void CommandKeyQueue::releaseWaiting() {
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& press : waiting) {
        released_.push_back(press.press);
        if (released_.size() > maxWaiting) released_.pop_front();
        run(std::move(press.command));
    }
}

void CommandKeyQueue::run(Command command) {
    if (!command) return;
    commands_.submit(std::move(command));
}

} // namespace penvarro::app
