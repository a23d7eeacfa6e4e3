#pragma once

#include <optional>
#include <string_view>

#include "platform/RawValueEnum.h"

namespace penvarro::documents {

// Why no version of a file's previous content can be kept before it is overwritten.
enum class SaveBeforeVersionUnavailableReason {
    cachedUnsupportedVolume, // the volume is remembered as one without version storage
    cannotReadCurrentData,   // the file's current content could not be read
    addVersionFailed,        // the version store refused the version
};

PENVARRO_RAW_VALUES(SaveBeforeVersionUnavailableReason,
                    {SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume, "cached_unsupported_volume"},
                    {SaveBeforeVersionUnavailableReason::cannotReadCurrentData, "cannot_read_current_data"},
                    {SaveBeforeVersionUnavailableReason::addVersionFailed, "add_version_failed"})
using platform::rawValue;

// Whether automatic saves may overwrite a file, as the version step answered.
class VersionStoragePolicy {
public:
    enum class Kind { manualSaveRequired, unknown, autosaveAllowed };

    static VersionStoragePolicy manualSaveRequired(SaveBeforeVersionUnavailableReason reason) {
        return VersionStoragePolicy(Kind::manualSaveRequired, reason);
    }
    static VersionStoragePolicy unknown() { return VersionStoragePolicy(Kind::unknown, {}); }
    static VersionStoragePolicy autosaveAllowed() { return VersionStoragePolicy(Kind::autosaveAllowed, {}); }

    Kind kind() const { return kind_; }
    bool isManualSaveRequired() const { return kind_ == Kind::manualSaveRequired; }
    // The reason of `manualSaveRequired`; none for the other cases.
    std::optional<SaveBeforeVersionUnavailableReason> reason() const { return reason_; }

    // Equal cases, and for `manualSaveRequired` equal reasons.
    friend bool operator==(const VersionStoragePolicy& a, const VersionStoragePolicy& b) {
        return a.kind_ == b.kind_ && a.reason_ == b.reason_;
    }

private:
    VersionStoragePolicy(Kind kind, std::optional<SaveBeforeVersionUnavailableReason> reason)
        : kind_(kind), reason_(reason) {}
    Kind kind_;
    std::optional<SaveBeforeVersionUnavailableReason> reason_;
};

} // namespace penvarro::documents
