#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace penvarro::platform {

// The keys typed right after a click in a web page wait until the page has handled the click:
// the click may have followed a link, and what the page asked for then (another note shown,
// the keyboard moved to it) comes before the keys typed after it, as the user sees it. One of
// the told holds of the window's keyboard owner (platform/KeyboardOwner.h).
//
// Every button release over the page is counted; the page answers each one it has handled, on
// its turn after the release (its click handlers have run by then, and what they asked for has
// reached the program). While any release is unanswered the window's keys wait: one wait for any
// number of releases. After each release the page is asked to take what it was handed: once it
// has taken every event the web view was handed before the question (and its turn after them
// has run), a release it has not answered was no click of its own, and is forgotten. No clock
// ends the wait: a page that is slow, or does not answer, keeps the keys waiting for as long as
// it takes, and a page that goes ends it (its question is answered then).
//
// Free of the toolkit: the window's wait and the question to the page are handed in. Main
// thread only.
class ClickKeyHold {
public:
    // Begins the window's wait: the keys wait until the token returned is dropped.
    using BeginWait = std::function<std::shared_ptr<void>()>;
    // Asks the page to take what it was handed so far; `taken` is called once it has (or it went).
    using AskPage = std::function<void(std::function<void()> taken)>;

    ClickKeyHold(BeginWait beginWait, AskPage askPage);
    // Ends the wait.
    ~ClickKeyHold();
    ClickKeyHold(const ClickKeyHold&) = delete;
    ClickKeyHold& operator=(const ClickKeyHold&) = delete;

    // A button went up over the page.
    void released();
    // The page has handled one release. An answer with none unanswered (one that came after
    // its release was forgotten) changes nothing.
    void answered();

    // Told when releases the page took without answering are forgotten, with how many.
    std::function<void(std::size_t unanswered)> onForgotten;

    // True while the keys wait for the page.
    bool isHolding() const { return wait_ != nullptr; }
    std::size_t unanswered() const { return unanswered_; }

private:
    void pageTookInput(std::uint64_t release);
    void end();

    BeginWait beginWait_;
    AskPage askPage_;
    std::size_t unanswered_ = 0;
    // The releases so far, each numbered.
    std::uint64_t releases_ = 0;
    std::shared_ptr<void> wait_;
    // Held weakly by the questions to the page, which may be answered after this is gone.
    std::shared_ptr<ClickKeyHold*> alive_;
};

} // namespace penvarro::platform
