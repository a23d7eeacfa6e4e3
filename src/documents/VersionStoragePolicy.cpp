/*
 * Turns a reason into its fixed text and back; the way back searches with the forward mapping, so
 * the two directions cannot disagree.
 */
#include "documents/VersionStoragePolicy.h"

namespace penvarro::documents {

std::string_view rawValue(SaveBeforeVersionUnavailableReason reason) {
    switch (reason) {
    case SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume: return "cached_unsupported_volume";
    case SaveBeforeVersionUnavailableReason::cannotReadCurrentData: return "cannot_read_current_data";
    case SaveBeforeVersionUnavailableReason::addVersionFailed: return "add_version_failed";
    }
    // Reached only by a value that is no enumerator, such as one made by a cast.
    return {};
}

std::optional<SaveBeforeVersionUnavailableReason> saveBeforeVersionUnavailableReasonFromRaw(std::string_view text) {
    // A new reason must be added here too, or its text reads back as none.
    for (auto reason : {SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume,
                        SaveBeforeVersionUnavailableReason::cannotReadCurrentData,
                        SaveBeforeVersionUnavailableReason::addVersionFailed}) {
        // The match is exact, including case.
        if (rawValue(reason) == text) return reason;
    }
    return std::nullopt;
}

} // namespace penvarro::documents
