/*
 * Decides when a command key's command may run while an editor page is still taking keys. A press
 * made in a page is parked in waiting_; its return through pressed, or a report through
 * pageTookKeysUpTo, releases it and the presses before it into a serial queue. Presses released
 * without coming back are remembered, so a late return runs nothing.
 */
#include "app/CommandKeyQueue.h"

#include <algorithm>

namespace penvarro::app {

CommandKeyQueue::Outcome CommandKeyQueue::pressed(const Press& press, Command command, bool inPage) {
    if (const auto ran = std::find(ranWithoutPage_.begin(), ranWithoutPage_.end(), press);
        press && ran != ranWithoutPage_.end()) {
        ranWithoutPage_.erase(ran);
        return Outcome::taken;
    }
    const auto back = std::find_if(waiting_.begin(), waiting_.end(),
                                   [&](const Waiting& waiting) { return waiting.press == press; });
    if (press && back != waiting_.end()) {
        // Handed back after every key before it; the presses before it went first (a press
        // comes back in the order the page was given them, or was kept and ran).
        pageTookKeysUpTo(press);
        // pageTookKeysUpTo has just remembered this press last, but it is back already, so its
        // record goes. With A, B and C waiting and B returned, A and B run, A stays remembered and
        // C still waits.
        ranWithoutPage_.pop_back();
        return Outcome::taken;
    }
    if (!press || !inPage) {
        run(std::move(command));
        return Outcome::taken;
    }
    waiting_.push_back(Waiting{press, std::move(command)});
    return Outcome::toPage;
}

bool CommandKeyQueue::pageTookKeysUpTo(const Press& press) {
    const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&](const Waiting& waiting) { return waiting.press == press; });
    if (found == waiting_.end()) return false;
    // Moved out of waiting_ before a command is submitted, so a command that asks this queue finds
    // the released presses gone.
    std::deque<Waiting> due(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(std::next(found)));
    waiting_.erase(waiting_.begin(), std::next(found));
    for (auto& waiting : due) {
        ranWithoutPage_.push_back(waiting.press);
        if (ranWithoutPage_.size() > ranWithoutPageKept) ranWithoutPage_.pop_front();
        run(std::move(waiting.command));
    }
    return true;
}

bool CommandKeyQueue::holdsKeysTypedAfter() const {
    return !commands_.isIdle() || !waiting_.empty();
}

void CommandKeyQueue::run(Command command) {
    if (!command) return;
    commands_.submit(std::move(command));
}

} // namespace penvarro::app
