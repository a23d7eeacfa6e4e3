#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace penvarro::settings {

// When the tooltip panel shows and hides, without the panel: the first tooltip waits 0.3 s;
// while one is on screen, or for 0.3 s after one began to fade out, the next shows at once
// (warm). Every show counts a generation, and a fade-out only takes the panel off screen when
// no show came after it. Times come from an injectable clock that keeps counting while the
// machine sleeps. Main thread.
//
// The panel drives it: show() → wait → present(); hide() → fade → fadeOutEnded().
class TooltipTiming {
public:
    using Instant = std::chrono::nanoseconds;
    using Clock = std::function<Instant()>;

    static constexpr std::chrono::milliseconds delay{300};
    static constexpr std::chrono::milliseconds fadeDuration{100};

    // The system's boot-time clock (monotonic, counting through suspend).
    static Instant now();

    explicit TooltipTiming(Clock clock = &TooltipTiming::now);

    // A requested tooltip: `request` presents after `wait` (cold), or on the next turn of the
    // main loop (warm, wait 0).
    struct Presentation {
        std::uint64_t request = 0;
        bool warm = false;
        std::chrono::milliseconds wait{0};
    };
    // Records `owner`, drops a pending request and counts a generation.
    Presentation show(const void* owner);
    // The request's turn has come. True when it is still the pending one: the panel is on
    // screen from now on (cold: fading in; warm: at once). False: it was cancelled.
    bool present(std::uint64_t request);

    // A hide: what the panel does now.
    struct Dismissal {
        bool fadeOut = false;        // the panel is on screen and fades out
        std::int64_t generation = 0; // pass to fadeOutEnded when the fade ends
    };
    // Drops a pending request and clears the owner. Only a panel on screen records a dismiss
    // time, so a tooltip that never appeared does not make the next one warm.
    Dismissal hide();
    // The fade-out of `generation` ended. True when the panel leaves the screen now.
    bool fadeOutEnded(std::int64_t generation);
    // The panel left the screen without a fade (its window went away). A pending request
    // still decides for itself.
    void closed();

    const void* currentOwner() const { return owner_; }
    // On screen (also while fading out).
    bool isVisible() const { return visible_; }
    bool isPending() const { return pending_ != 0; }
    std::optional<Instant> lastDismissTime() const { return lastDismissTime_; }
    std::int64_t dismissGeneration() const { return dismissGeneration_; }

private:
    Clock clock_;
    const void* owner_ = nullptr;
    std::uint64_t nextRequest_ = 1;
    std::uint64_t pending_ = 0;
    bool visible_ = false;
    std::optional<Instant> lastDismissTime_;
    std::int64_t dismissGeneration_ = 0;
};

} // namespace penvarro::settings
