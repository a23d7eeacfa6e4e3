/*
 * Maps each rollback-skipped reason to its raw string and back. The reverse lookup compares
 * against the forward function's own output, so both directions agree, and text that matches no
 * reason gives nullopt.
 */
#include "documents/RollbackSkippedReason.h"

namespace penvarro::documents {

std::string_view rawValue(RollbackSkippedReason reason) {
    switch (reason) {
    case RollbackSkippedReason::oversizedOriginal:
        return "oversized_original";
    case RollbackSkippedReason::originalReadFailed:
        return "original_read_failed";
    case RollbackSkippedReason::destinationMissing:
        return "destination_missing";
    }
    return {};
}

std::optional<RollbackSkippedReason> rollbackSkippedReasonFromRawValue(std::string_view raw) {
    // A reason left out of this list would never be found by its text.
    for (auto reason : {RollbackSkippedReason::oversizedOriginal, RollbackSkippedReason::originalReadFailed,
                        RollbackSkippedReason::destinationMissing}) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

} // namespace penvarro::documents
