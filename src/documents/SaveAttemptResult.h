#pragma once

#include <cstdint>

namespace penvarro::documents {

// What a save through the window's document controller came to.
enum class SaveAttemptResult : std::uint8_t {
    saved = 0,     // written, or there was nothing to write
    cancelled = 1, // the user cancelled (declined the conversion to UTF-8, or the manual-save prompt)
    deferred = 2,  // the location needs a manual save and the caller allowed no prompt; nothing written
    failed = 3,    // the save failed or was held back
};

} // namespace penvarro::documents
