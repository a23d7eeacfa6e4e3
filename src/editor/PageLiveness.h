#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace penvarro::editor {

// The figures of PageLiveness's rule.
struct PageLivenessRule {
    std::chrono::milliseconds patience{3000};
    std::chrono::milliseconds processorTime{4000};
    std::chrono::milliseconds patienceUnmeasured{60000};
};

// Whether an editor page that keeps a call waiting is hung or only slow. A page whose script
// never returns spins on the processor: its web process burns the time the machine gives it and
// says nothing. A page the machine starves (every core busy) gets little time, and answers once
// it has had enough; a page working through keys typed ahead takes its turns, each of which
// ends with a word from it (a change reported, an input event taken). So the page counts as hung
// only when a call has waited `patience` and its web process has had `processorTime` on the
// processor, both since the call went or the page last took a turn, without a word; a late
// answer makes it answer again. Where the process's time cannot be read (the process is not
// known), only a wait of `patienceUnmeasured` makes the page hung.
//
// Free of the toolkit: the clock and the reading of the processor time are handed in. Main
// thread only.
class PageLiveness {
public:
    using Clock = std::chrono::steady_clock;
    // The processor time the page's web process has had so far; none when it cannot be read.
    using ProcessorTime = std::function<std::optional<std::chrono::nanoseconds>()>;

    using Rule = PageLivenessRule;

    enum class Verdict { answering, waiting, hung };

    PageLiveness(std::function<Clock::time_point()> now, ProcessorTime processorTime, Rule rule = {});

    // A call went to the page. While an earlier one waits, the wait is counted from that one.
    void called();
    // The page answered the call: every call it was sent before is answered with it.
    void answered();
    // The page said something else (it posted a message, took an input event): it takes its
    // turns, and the call waits behind work it was given before. The wait starts again.
    void tookATurn();
    // The verdict now: answering with no call waiting, waiting while a call waits without
    // meeting the rule, hung once it does (until the page answers).
    Verdict look();

    bool callWaits() const { return waitingSince_.has_value(); }
    // How long the waiting call has waited since the page last said something, and the
    // processor time its process had meanwhile (none when it could not be read), as of the last
    // look.
    std::chrono::milliseconds waited() const { return waited_; }
    std::optional<std::chrono::milliseconds> processorTimeMeanwhile() const { return spent_; }

private:
    std::function<Clock::time_point()> now_;
    ProcessorTime processorTime_;
    Rule rule_;
    std::optional<Clock::time_point> waitingSince_;
    // The process's time when the wait began, once read (read again at a later look if it could
    // not be read then).
    std::optional<std::chrono::nanoseconds> timeAtCall_;
    std::chrono::milliseconds waited_{0};
    std::optional<std::chrono::milliseconds> spent_;
    bool hung_ = false;
};

} // namespace penvarro::editor
