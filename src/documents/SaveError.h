#pragma once

#include "documents/FileError.h"
#include "documents/RollbackSkippedReason.h"

#include <optional>
#include <string>

namespace penvarro::documents {

// Why a write failed, in a sentence the user can act on ("The disk is full."), from the most
// telling error code in `error`'s chain.
std::string saveFailureCause(const FileError& error);

// How an in-place write failed, and what became of the original file.
class SaveError {
public:
    enum class Kind {
        // The write failed after changing the file, and the original bytes were written back.
        saveFailedButRestoredOriginal,
        // The write failed after changing the file and the original could not be restored.
        saveFailedAndFileMayBeCorrupted,
        // The write failed before anything of the file was changed.
        saveFailedFileUnchanged,
    };

    SaveError() = default;

    static SaveError saveFailedButRestoredOriginal(FileError underlying);
    static SaveError saveFailedAndFileMayBeCorrupted(FileError underlying,
                                                     std::optional<RollbackSkippedReason> rollbackSkippedReason);
    static SaveError saveFailedFileUnchanged(FileError underlying);

    Kind kind() const { return kind_; }
    // The error of the write itself.
    const FileError& underlying() const { return underlying_; }
    // saveFailedAndFileMayBeCorrupted only: why no snapshot was taken, when none was.
    const std::optional<RollbackSkippedReason>& rollbackSkippedReason() const { return rollbackSkippedReason_; }

    // The sentence shown to the user: what became of the file, then why the write failed.
    std::string description() const;

    friend bool operator==(const SaveError&, const SaveError&) = default;

private:
    Kind kind_ = Kind::saveFailedFileUnchanged;
    FileError underlying_;
    std::optional<RollbackSkippedReason> rollbackSkippedReason_;
};

} // namespace penvarro::documents
