#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace penvarro::platform {

// The keys typed right after a click in a web page wait until the page has handled the click:
// the click may have followed a link, and what the page asked for then (another note shown,
// the keyboard moved to it) comes before the keys typed after it, as the user sees it.
//
// Every button release over the page is counted; the page answers each one it has handled,
// on its turn after the release (its click handlers have run by then, and what they asked
// for has reached the program). While any release is unanswered the window's keys wait: one
// wait for any number of releases. A page that does not answer (it never saw the release, or
// it stopped answering) keeps them at most `bound` after it showed it can answer again since
// the last release (the page may be busy: another page loading in its web process takes its
// turns for seconds on a slow machine), and at most `patience` after the last release in any
// case: then the wait ends and what is still unanswered is forgotten.
//
// Free of the toolkit: the window's wait and the timer are handed in. Main thread only.
class ClickKeyHold {
public:
    // Begins the window's wait: the keys wait until the token returned is dropped.
    using BeginWait = std::function<std::shared_ptr<void>()>;
    // Runs `fire` once after `delay` on the main loop; the function returned cancels it.
    using Scheduler = std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;

    static constexpr std::chrono::milliseconds defaultBound{2000};
    static constexpr std::chrono::milliseconds defaultPatience{10000};

    ClickKeyHold(BeginWait beginWait, Scheduler scheduler, std::chrono::milliseconds bound = defaultBound,
                 std::chrono::milliseconds patience = defaultPatience);
    // Ends the wait and removes the bound's timer.
    ~ClickKeyHold();
    ClickKeyHold(const ClickKeyHold&) = delete;
    ClickKeyHold& operator=(const ClickKeyHold&) = delete;

    // A button went up over the page.
    void released();
    // The page has handled one release. An answer with none unanswered (one that came after
    // the bound) changes nothing.
    void answered();
    // The page answered a call made after the last release: it takes its turns, and the
    // releases it was sent before that call come next. From now it has `bound` to answer them.
    void pageAnswers();

    // Told when the bound ends a wait, with how many releases had no answer.
    std::function<void(std::size_t unanswered)> onGaveUp;
    // True while the page is known to be kept busy (another page loading in its web process):
    // then the bound runs again, up to the patience after the last release in all.
    std::function<bool()> pageBusy;

    // True while the keys wait for the page.
    bool isHolding() const { return wait_ != nullptr; }
    std::size_t unanswered() const { return unanswered_; }

private:
    void boundReached();
    void arm(std::chrono::milliseconds delay);
    void end();
    void cancelTimer();

    BeginWait beginWait_;
    Scheduler scheduler_;
    std::chrono::milliseconds bound_;
    std::chrono::milliseconds patience_;
    // The time the timers armed since the last release have given the page, and whether the one
    // running now is the short bound.
    std::chrono::milliseconds given_{0};
    bool boundRuns_ = false;
    std::size_t unanswered_ = 0;
    std::shared_ptr<void> wait_;
    std::function<void()> cancelTimer_;
    // Held weakly by the timer, which may fire after this is gone.
    std::shared_ptr<ClickKeyHold*> alive_;
};

} // namespace penvarro::platform
