#include "platform/ClickKeyHold.h"

#include <utility>

namespace penvarro::platform {

ClickKeyHold::ClickKeyHold(BeginWait beginWait, Scheduler scheduler, std::chrono::milliseconds bound,
                           std::chrono::milliseconds patience)
    : beginWait_(std::move(beginWait)), scheduler_(std::move(scheduler)), bound_(bound), patience_(patience),
      alive_(std::make_shared<ClickKeyHold*>(this)) {}

ClickKeyHold::~ClickKeyHold() {
    alive_.reset();
    cancelTimer();
    // The keys go on: nobody is left to answer for the page.
    wait_.reset();
}

void ClickKeyHold::released() {
    ++unanswered_;
    if (!wait_ && beginWait_) wait_ = beginWait_();
    // Each release gives the page its own time: until it shows it can answer, its patience.
    given_ = std::chrono::milliseconds{0};
    arm(patience_);
}

void ClickKeyHold::pageAnswers() {
    if (unanswered_ == 0) return;
    given_ = std::chrono::milliseconds{0};
    arm(bound_);
}

void ClickKeyHold::arm(std::chrono::milliseconds delay) {
    cancelTimer();
    boundRuns_ = delay == bound_ && delay != patience_;
    given_ += delay;
    if (!scheduler_) return;
    std::weak_ptr<ClickKeyHold*> weak = alive_;
    cancelTimer_ = scheduler_(delay, [weak] {
        if (auto alive = weak.lock()) (*alive)->boundReached();
    });
}

void ClickKeyHold::answered() {
    if (unanswered_ == 0) return;
    if (--unanswered_ > 0) return;
    cancelTimer();
    end();
}

void ClickKeyHold::boundReached() {
    cancelTimer_ = nullptr;
    // A page kept busy gets its bound again, within its patience.
    if (boundRuns_ && pageBusy && given_ + bound_ <= patience_ && pageBusy()) {
        arm(bound_);
        return;
    }
    const std::size_t left = std::exchange(unanswered_, 0);
    end();
    if (left > 0 && onGaveUp) onGaveUp(left);
}

void ClickKeyHold::end() {
    // Not holding any more by the time the token's owner hears of its end.
    auto wait = std::exchange(wait_, nullptr);
}

void ClickKeyHold::cancelTimer() {
    if (auto cancel = std::exchange(cancelTimer_, nullptr)) cancel();
}

} // namespace penvarro::platform
