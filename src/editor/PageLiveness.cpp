/*
 * Times one wait at a time from the clock and the processor time handed in; look() does the
 * measuring, and the other calls only start, restart or end the wait.
 */
#include "editor/PageLiveness.h"

#include <utility>

namespace penvarro::editor {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

PageLiveness::PageLiveness(std::function<Clock::time_point()> now, ProcessorTime processorTime, Rule rule)
    : now_(std::move(now)), processorTime_(std::move(processorTime)), rule_(rule) {}

void PageLiveness::called() {
    if (waitingSince_) return;
    waitingSince_ = now_();
    timeAtCall_ = processorTime_ ? processorTime_() : std::nullopt;
    waited_ = milliseconds(0);
    spent_.reset();
}

void PageLiveness::tookATurn() {
    if (!waitingSince_) return;
    // called() returns early while a wait is set, so it must be cleared first.
    waitingSince_.reset();
    called();
    hung_ = false;
}

void PageLiveness::answered() {
    waitingSince_.reset();
    timeAtCall_.reset();
    waited_ = milliseconds(0);
    spent_.reset();
    hung_ = false;
}

PageLiveness::Verdict PageLiveness::look() {
    if (!waitingSince_) return Verdict::answering;
    if (hung_) return Verdict::hung;
    waited_ = duration_cast<milliseconds>(now_() - *waitingSince_);
    const auto time = processorTime_ ? processorTime_() : std::nullopt;
    // A first reading taken here makes spent_ 0, so the measured rule applies from now on, however
    // long the wait already is.
    if (time && !timeAtCall_) timeAtCall_ = time;
    spent_.reset();
    if (time && timeAtCall_) spent_ = duration_cast<milliseconds>(*time - *timeAtCall_);
    if (spent_) {
        // With the default rule, 5000 ms waited and 1200 ms spent is still waiting.
        hung_ = waited_ >= rule_.patience && *spent_ >= rule_.processorTime;
    } else {
        hung_ = waited_ >= rule_.patienceUnmeasured;
    }
    return hung_ ? Verdict::hung : Verdict::waiting;
}

} // namespace penvarro::editor
