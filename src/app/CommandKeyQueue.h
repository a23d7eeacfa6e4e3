#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "platform/Async.h"

namespace penvarro::app {

// The keys of commands that read what was typed (save, quit) must act after every key typed
// before them. An editor page takes keys on its own schedule: a command key pressed while a page
// has the focus goes to the page first, and the page hands it back unused once it has taken
// every key before it; only then does its command run.
//
// A press is known by its identity (the toolkit hands back the very event it gave the page), so
// presses that arrive in the same instant are never mistaken for one another. Each press runs its
// command exactly once; commands run one after another, those of the presses a page got in the
// order the keys were pressed. A press made while no page has the focus has nothing to wait for:
// its command is queued at once.
//
// The keys typed after a command key wait for its command in turn (the window's key hold asks
// holdsKeysTypedAfter): a close or a new document moves the keyboard elsewhere, and a key that
// reached the old page behind the command would be typed into a text that is going. Main thread.
class CommandKeyQueue {
public:
    using Clock = std::chrono::steady_clock;

    // One press of a command key: its event, held alive while the press waits for the page.
    using Press = std::shared_ptr<const void>;
    // The command of a press; the next command starts when its task has finished.
    using Command = std::function<platform::Task<void>()>;

    enum class Outcome {
        // The page gets the press first; it comes back here when the page has not used it.
        toPage,
        // The command runs (or waits its turn behind earlier commands): the press stops here.
        taken,
    };

    // Presses given to a page and not back yet; beyond this many the oldest are forgotten (a
    // page that keeps a command key never hands it back).
    static constexpr std::size_t maxWaiting = 32;

    // A press the page has had this long without handing it back is taken as kept by the page
    // (or the page as stuck): the keys typed after it no longer wait for it. Long, as a page on
    // a busy machine may take seconds to get through the keys typed before the press.
    static constexpr std::chrono::milliseconds pagePatience{10000};

    // `press` is a command key's press; `inPage` is true when an editor page has the focus.
    Outcome pressed(const Press& press, Command command, bool inPage, Clock::time_point now = Clock::now());

    // True while keys typed now must wait: a command is queued or running, or a press is with
    // the page and was given to it less than pagePatience before `now`.
    bool holdsKeysTypedAfter(Clock::time_point now = Clock::now()) const;

    // Presses given to a page and not back yet.
    std::size_t waitingForPage() const { return waiting_.size(); }
    // The page that got the presses will hand none back (it stopped answering): their commands
    // run now, in the order the keys were pressed. A press the page hands back after all runs
    // nothing more.
    void releaseWaiting();
    // True when no command is queued or running.
    bool isIdle() const { return commands_.isIdle(); }

private:
    struct Waiting {
        Press press;
        Command command;
        Clock::time_point given;
    };

    void run(Command command);

    std::deque<Waiting> waiting_;
    // Presses whose commands ran without the page (at most maxWaiting, the oldest forgotten).
    std::deque<Press> released_;
    platform::SerialQueue commands_;
};

} // namespace penvarro::app
