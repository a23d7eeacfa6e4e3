#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Async.h"
#include "state/ActiveCompareHUD.h"

namespace penvarro::detail {

// What the compare notice shows for a value: a themed symbolic icon and one line of text.
struct CompareHUDContent {
    std::string iconName;
    std::string message;
    friend bool operator==(const CompareHUDContent&, const CompareHUDContent&) = default;
};

// The notice for `hud` (none for the none case: no empty capsule). A date of "no changes"
// is told relative to `now`.
std::optional<CompareHUDContent> compareHUDContent(const state::ActiveCompareHUD& hud,
                                                   std::chrono::system_clock::time_point now);

// The notice's automatic dismissal: a notice stays 3 s, a different value starts the wait
// again, an equal one does not. A dismissal or stop cancels the wait, which then calls
// nothing. Main thread only.
class CompareHUDTimer {
public:
    // Waits the given time; throws CancelledError when its task is cancelled.
    using Sleep = std::function<platform::Task<void>(std::chrono::milliseconds)>;

    static constexpr std::chrono::milliseconds showDuration{3000};

    // `sleep` is platform::sleepFor when empty (tests pass a clock of their own).
    explicit CompareHUDTimer(std::function<void()> onDismiss, Sleep sleep = {});
    ~CompareHUDTimer();
    CompareHUDTimer(const CompareHUDTimer&) = delete;
    CompareHUDTimer& operator=(const CompareHUDTimer&) = delete;

    // The notice now shown: none stops the wait; an equal value keeps the running wait.
    void show(const state::ActiveCompareHUD& hud);
    // The dismiss button: stops the wait and calls onDismiss at once.
    void dismiss();
    // The notice went away without a dismissal.
    void stop();
    bool isWaiting() const { return task_.has_value(); }
    const state::ActiveCompareHUD& shown() const { return shown_; }

private:
    void start();

    std::function<void()> onDismiss_;
    Sleep sleep_;
    state::ActiveCompareHUD shown_ = state::ActiveCompareHUD::none();
    std::optional<platform::DetachedTask> task_;
    // Raised for every wait, so a wait that was overtaken never dismisses a later notice.
    std::uint64_t generation_ = 0;
};

} // namespace penvarro::detail
