/*
 * Turns a compare notice into an icon with one line of text, and runs the wait that dismisses it.
 * show() starts a wait through start(), which first stops the one before. The end of the wait and
 * dismiss() both arrive at onDismiss_, while stop() ends a wait without calling it.
 */
#include "detail/CompareHUDModel.h"

#include "model/RelativeDateText.h"

namespace penvarro::detail {

std::optional<CompareHUDContent> compareHUDContent(const state::ActiveCompareHUD& hud,
                                                   std::chrono::system_clock::time_point now) {
    using HUD = state::ActiveCompareHUD;
    if (const auto* noChanges = std::get_if<HUD::NoChanges>(&hud.value)) {
        return CompareHUDContent{"emblem-ok-symbolic",
                                 "No changes vs " + model::relativeDateText(noChanges->versionDate, now)};
    }
    if (std::holds_alternative<HUD::LargeDocPending>(hud.value))
        return CompareHUDContent{"document-open-recent-symbolic", "Diff highlights pending for large files"};
    if (std::holds_alternative<HUD::SplitFallback>(hud.value))
        return CompareHUDContent{"view-dual-symbolic", "Side by Side pending for large files — using inline"};
    return std::nullopt;
}

CompareHUDTimer::CompareHUDTimer(std::function<void()> onDismiss, Sleep sleep)
    : onDismiss_(std::move(onDismiss)), sleep_(std::move(sleep)) {
    if (!sleep_) {
        sleep_ = [](std::chrono::milliseconds duration) -> platform::Task<void> {
            co_await platform::sleepFor(duration);
        };
    }
}

CompareHUDTimer::~CompareHUDTimer() {
    stop();
}

void CompareHUDTimer::show(const state::ActiveCompareHUD& hud) {
    if (hud.isNone()) {
        shown_ = hud;
        stop();
        return;
    }
    // Once a wait has run out task_ is empty, so the same value shown again starts a new one.
    if (task_ && shown_.equals(hud)) return;
    shown_ = hud;
    start();
}

void CompareHUDTimer::start() {
    stop();
    // On a new timer stop() makes the number 1 and this line makes it 2. The task keeps 2, and a
    // later stop() makes 3, so the comparison after the sleep fails.
    const std::uint64_t generation = ++generation_;
    auto sleep = sleep_;
    // The task never outlives the timer: stop() cancels it before the timer goes.
    task_ = platform::detach(
        [this, sleep, generation]() -> platform::Task<void> {
            auto wait = sleep(showDuration);
            co_await std::move(wait);
            co_await platform::checkCancellation();
            if (generation != generation_) co_return;
            // Cleared before the callback, so isWaiting() already reads false inside it.
            task_.reset();
            if (onDismiss_) onDismiss_();
        },
        platform::StartMode::Immediately);
}

void CompareHUDTimer::stop() {
    ++generation_;
    if (task_) {
        task_->cancel();
        task_.reset();
    }
}

void CompareHUDTimer::dismiss() {
    stop();
    if (onDismiss_) onDismiss_();
}

} // namespace penvarro::detail
