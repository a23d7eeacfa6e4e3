#pragma once

#include <cstdint>
#include <string_view>

namespace penvarro::documents {

// What a save through the window's document controller came to.
enum class SaveAttemptResult : std::uint8_t {
    saved = 0,     // written, or there was nothing to write
    cancelled = 1, // the user cancelled (declined the conversion to UTF-8, or the manual-save prompt)
    deferred = 2,  // the location needs a manual save and the caller allowed no prompt; nothing written
    failed = 3,    // the save failed or was held back
};

// "saved", "cancelled", "deferred", "failed".
constexpr std::string_view rawValue(SaveAttemptResult result) {
    switch (result) {
    case SaveAttemptResult::saved: return "saved";
    case SaveAttemptResult::cancelled: return "cancelled";
    case SaveAttemptResult::deferred: return "deferred";
    case SaveAttemptResult::failed: return "failed";
    }
    return "failed";
}

} // namespace penvarro::documents
