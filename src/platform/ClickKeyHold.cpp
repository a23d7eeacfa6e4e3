#include "platform/ClickKeyHold.h"

#include <utility>

namespace penvarro::platform {

ClickKeyHold::ClickKeyHold(BeginWait beginWait, AskPage askPage)
    : beginWait_(std::move(beginWait)), askPage_(std::move(askPage)), alive_(std::make_shared<ClickKeyHold*>(this)) {}

ClickKeyHold::~ClickKeyHold() {
    alive_.reset();
    // The keys go on: nobody is left to answer for the page.
    wait_.reset();
}

void ClickKeyHold::released() {
    ++unanswered_;
    const auto release = ++releases_;
    if (!wait_ && beginWait_) wait_ = beginWait_();
    if (!askPage_) return;
    std::weak_ptr<ClickKeyHold*> weak = alive_;
    askPage_([weak, release] {
        if (auto alive = weak.lock()) (*alive)->pageTookInput(release);
    });
}

void ClickKeyHold::answered() {
    if (unanswered_ == 0) return;
    if (--unanswered_ > 0) return;
    end();
}

void ClickKeyHold::pageTookInput(std::uint64_t release) {
    // An earlier release's question: the last one's answer comes later and speaks for all.
    if (release != releases_ || unanswered_ == 0) return;
    const std::size_t left = std::exchange(unanswered_, 0);
    end();
    if (onForgotten) onForgotten(left);
}

void ClickKeyHold::end() {
    // Not holding any more by the time the token's owner hears of its end.
    auto wait = std::exchange(wait_, nullptr);
}

} // namespace penvarro::platform
