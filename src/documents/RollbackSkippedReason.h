#pragma once

#include <optional>
#include <string_view>

namespace penvarro::documents {

// Why no snapshot of the original was taken before an in-place write. The raw values are what
// save telemetry reports.
enum class RollbackSkippedReason {
    oversizedOriginal,  // "oversized_original": larger than the writer's rollback limit
    originalReadFailed, // "original_read_failed": size query, read or coordination failed
    destinationMissing, // "destination_missing": no file at the target
};

std::string_view rawValue(RollbackSkippedReason reason);

// The reason whose raw value is exactly `raw`; none for any other text.
std::optional<RollbackSkippedReason> rollbackSkippedReasonFromRawValue(std::string_view raw);

} // namespace penvarro::documents
