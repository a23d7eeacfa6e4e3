#pragma once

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
// its command is queued at once. A press the page kept (it took every key up to it and did not
// hand it back), or whose page went, runs its command then, behind those before it. A page that
// is slow or does not answer keeps the press as long as it takes: a command never runs ahead of
// the keys typed before it.
//
// The keys typed after a command key wait for its command in turn (the window's keyboard owner
// asks holdsKeysTypedAfter): a close or a new document moves the keyboard elsewhere, and a key
// that reached the old page behind the command would be typed into a text that is going. Main
// thread.
class CommandKeyQueue {
public:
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

    // `press` is a command key's press; `inPage` is true when an editor page has the focus.
    Outcome pressed(const Press& press, Command command, bool inPage);
    // The page has taken every key up to `press` and did not hand it back (it kept it), or the
    // page went: the command of `press` runs now, after those of the presses before it. True
    // when the press was still with the page (it was not handed back).
    bool pageTookKeysUpTo(const Press& press);

    // True while keys typed now must wait: a command is queued or running, or a press is with
    // the page.
    bool holdsKeysTypedAfter() const;

    // Presses given to a page and not back yet.
    std::size_t waitingForPage() const { return waiting_.size(); }
    // True when no command is queued or running.
    bool isIdle() const { return commands_.isIdle(); }

private:
    struct Waiting {
        Press press;
        Command command;
    };

    void run(Command command);

    // Presses whose commands ran without the page handing them back, remembered this many: one
    // the page hands back later (the web view hands a press back some time after the page took
    // it) runs nothing more.
    static constexpr std::size_t ranWithoutPageKept = 32;

    std::deque<Waiting> waiting_;
    std::deque<Press> ranWithoutPage_;
    platform::SerialQueue commands_;
};

} // namespace penvarro::app
