#include "model/RelativeDateText.h"

#include <array>
#include <cstdint>

namespace penvarro::model {

std::string relativeDateText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const bool future = date > now;
    const std::int64_t seconds = duration_cast<std::chrono::seconds>(future ? date - now : now - date).count();
    if (seconds < 1) return "now";

    struct Unit {
        std::int64_t seconds;
        const char* singular;
        const char* plural;
    };
    constexpr std::int64_t day = 86400;
    // Largest first; a value is told in the first unit it holds at least once.
    constexpr std::array<Unit, 7> units{{{365 * day, "yr", "yr"},
                                         {30 * day, "mo", "mo"},
                                         {7 * day, "wk", "wk"},
                                         {day, "day", "days"},
                                         {3600, "hr", "hr"},
                                         {60, "min", "min"},
                                         {1, "s", "s"}}};
    for (const auto& unit : units) {
        if (seconds < unit.seconds) continue;
        const std::int64_t count = seconds / unit.seconds;
        const std::string amount = std::to_string(count) + " " + (count == 1 ? unit.singular : unit.plural);
        return future ? "in " + amount : amount + " ago";
    }
    return "now";
}

} // namespace penvarro::model
