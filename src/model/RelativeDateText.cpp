#include "model/RelativeDateText.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace penvarro::model {

namespace {

struct Unit {
    std::int64_t seconds;
    const char* singular;
    const char* plural;
};
constexpr std::int64_t kDay = 86400;
// Largest first; a value is told in the first unit it holds at least once.
constexpr std::array<Unit, 7> kUnits{{{365 * kDay, "yr", "yr"},
                                      {30 * kDay, "mo", "mo"},
                                      {7 * kDay, "wk", "wk"},
                                      {kDay, "day", "days"},
                                      {3600, "hr", "hr"},
                                      {60, "min", "min"},
                                      {1, "s", "s"}}};

// The whole seconds between `date` and `now`, and whether `date` lies ahead.
std::int64_t wholeSecondsApart(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                               bool& future) {
    future = date > now;
    return std::chrono::duration_cast<std::chrono::seconds>(future ? date - now : now - date).count();
}

} // namespace

std::string relativeDateText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    bool future = false;
    const std::int64_t seconds = wholeSecondsApart(date, now, future);
    if (seconds < 1) return "now";
    for (const auto& unit : kUnits) {
        if (seconds < unit.seconds) continue;
        const std::int64_t count = seconds / unit.seconds;
        const std::string amount = std::to_string(count) + " " + (count == 1 ? unit.singular : unit.plural);
        return future ? "in " + amount : amount + " ago";
    }
    return "now";
}

std::chrono::system_clock::time_point relativeDateTextChangesAt(std::chrono::system_clock::time_point date,
                                                                std::chrono::system_clock::time_point now) {
    using std::chrono::seconds;
    bool future = false;
    const std::int64_t apart = wholeSecondsApart(date, now, future);
    if (apart < 1) return date + seconds(1);
    std::size_t index = 0;
    while (apart < kUnits[index].seconds) ++index;
    const std::int64_t unit = kUnits[index].seconds;
    const std::int64_t count = apart / unit;
    if (future) {
        // The count drops once less than `count` whole units are left; a smaller unit takes over
        // only then as well.
        return date - seconds(count * unit) + std::chrono::system_clock::duration(1);
    }
    // The next whole unit, or the next larger unit where it starts sooner (30 days are a month
    // before they are 5 weeks).
    std::int64_t next = (count + 1) * unit;
    if (index > 0) next = std::min(next, kUnits[index - 1].seconds);
    return date + seconds(next);
}

} // namespace penvarro::model
