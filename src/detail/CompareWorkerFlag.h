#pragma once

#include "platform/Defaults.h"

namespace penvarro::detail {

// The user default that tells the editor page whether to diff in its compare worker.
inline constexpr const char* useCompareWorkerKey = "UseCompareWorker";

// On unless the user turned it off: absent reads true; anything stored reads by the store's
// Boolean rule (numbers non-zero, texts "true" / "YES" / "1").
bool isCompareWorkerEnabled(const platform::Defaults& defaults = platform::Defaults::standard());

} // namespace penvarro::detail
