#pragma once

#include <optional>
#include <string_view>

#include "platform/RawValueEnum.h"

namespace penvarro::documents {

// Why no snapshot of the original was taken before an in-place write. The raw values are what
// save telemetry reports.
enum class RollbackSkippedReason {
    oversizedOriginal,  // "oversized_original": larger than the writer's rollback limit
    originalReadFailed, // "original_read_failed": size query, read or coordination failed
    destinationMissing, // "destination_missing": no file at the target
};

PENVARRO_RAW_VALUES(RollbackSkippedReason, {RollbackSkippedReason::oversizedOriginal, "oversized_original"},
                    {RollbackSkippedReason::originalReadFailed, "original_read_failed"},
                    {RollbackSkippedReason::destinationMissing, "destination_missing"})
using platform::rawValue;

} // namespace penvarro::documents
