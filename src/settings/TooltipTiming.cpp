/*
 * Recognises late callbacks by number: a timer carrying an old request id, or a fade carrying an
 * old generation, is ignored, so the panel never has to cancel either one.
 */
#include "settings/TooltipTiming.h"

#include <time.h>

namespace penvarro::settings {

TooltipTiming::Instant TooltipTiming::now() {
    timespec time{};
    clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

TooltipTiming::TooltipTiming(Clock clock) : clock_(clock ? std::move(clock) : Clock(&TooltipTiming::now)) {}

TooltipTiming::Presentation TooltipTiming::show(const void* owner) {
    owner_ = owner;
    ++dismissGeneration_;
    bool warm = visible_;
    // A dismissal 250 ms ago is warm, one exactly 300 ms ago is cold.
    if (!warm && lastDismissTime_) warm = clock_() - *lastDismissTime_ < delay;
    // Ids start at 1, which leaves 0 to mean that nothing is pending.
    pending_ = nextRequest_++;
    return {pending_, warm, warm ? std::chrono::milliseconds(0) : delay};
}

bool TooltipTiming::present(std::uint64_t request) {
    if (request == 0 || request != pending_) return false;
    pending_ = 0;
    visible_ = true;
    return true;
}

TooltipTiming::Dismissal TooltipTiming::hide() {
    pending_ = 0;
    owner_ = nullptr;
    // visible_ stays true until the fade ends, so a show during the fade is warm.
    if (!visible_) return {false, dismissGeneration_};
    lastDismissTime_ = clock_();
    return {true, dismissGeneration_};
}

bool TooltipTiming::fadeOutEnded(std::int64_t generation) {
    if (!visible_ || generation != dismissGeneration_) return false;
    visible_ = false;
    return true;
}

void TooltipTiming::closed() {
    visible_ = false;
}

} // namespace penvarro::settings
