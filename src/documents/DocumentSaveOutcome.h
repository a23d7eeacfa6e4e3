#pragma once

#include <optional>

#include "documents/VersionStoragePolicy.h"

namespace penvarro::documents {

// What a document save did when it did not fail.
class DocumentSaveOutcome {
public:
    enum class Kind {
        manualSaveRequired,              // nothing written: no version could be kept, and the save was automatic
        saved,                           // written, or nothing to write
        abortedForUnreconciledDiskChange // nothing written: a change on disk is not reconciled yet
    };

    static DocumentSaveOutcome manualSaveRequired(SaveBeforeVersionUnavailableReason reason) {
        return DocumentSaveOutcome(Kind::manualSaveRequired, reason);
    }
    static DocumentSaveOutcome saved() { return DocumentSaveOutcome(Kind::saved, {}); }
    static DocumentSaveOutcome abortedForUnreconciledDiskChange() {
        return DocumentSaveOutcome(Kind::abortedForUnreconciledDiskChange, {});
    }

    Kind kind() const { return kind_; }
    // Why no version could be kept (manualSaveRequired only).
    std::optional<SaveBeforeVersionUnavailableReason> reason() const { return reason_; }

    friend bool operator==(const DocumentSaveOutcome&, const DocumentSaveOutcome&) = default;

private:
    DocumentSaveOutcome(Kind kind, std::optional<SaveBeforeVersionUnavailableReason> reason)
        : kind_(kind), reason_(reason) {}
    Kind kind_;
    std::optional<SaveBeforeVersionUnavailableReason> reason_;
};

} // namespace penvarro::documents
