#pragma once

namespace penvarro::documents {

// What a document save did when it did not fail.
class DocumentSaveOutcome {
public:
    enum class Kind {
        manualSaveRequired,              // nothing written: no version could be kept, and the save was automatic
        saved,                           // written, or nothing to write
        abortedForUnreconciledDiskChange // nothing written: a change on disk is not reconciled yet
    };

    static DocumentSaveOutcome manualSaveRequired() { return DocumentSaveOutcome(Kind::manualSaveRequired); }
    static DocumentSaveOutcome saved() { return DocumentSaveOutcome(Kind::saved); }
    static DocumentSaveOutcome abortedForUnreconciledDiskChange() {
        return DocumentSaveOutcome(Kind::abortedForUnreconciledDiskChange);
    }

    Kind kind() const { return kind_; }

    friend bool operator==(const DocumentSaveOutcome&, const DocumentSaveOutcome&) = default;

private:
    explicit DocumentSaveOutcome(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace penvarro::documents
