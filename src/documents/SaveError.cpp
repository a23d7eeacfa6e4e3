#include "documents/SaveError.h"

namespace penvarro::documents {

SaveError SaveError::saveFailedButRestoredOriginal(FileError underlying) {
    SaveError error;
    error.kind_ = Kind::saveFailedButRestoredOriginal;
    error.underlying_ = std::move(underlying);
    return error;
}

SaveError SaveError::saveFailedAndFileMayBeCorrupted(FileError underlying, std::optional<FileError> recoveryError,
                                                     std::optional<RollbackSkippedReason> rollbackSkippedReason) {
    SaveError error;
    error.kind_ = Kind::saveFailedAndFileMayBeCorrupted;
    error.underlying_ = std::move(underlying);
    error.recoveryError_ = std::move(recoveryError);
    error.rollbackSkippedReason_ = rollbackSkippedReason;
    return error;
}

SaveError SaveError::saveFailedFileUnchanged(FileError underlying) {
    SaveError error;
    error.kind_ = Kind::saveFailedFileUnchanged;
    error.underlying_ = std::move(underlying);
    return error;
}

std::string SaveError::description() const {
    switch (kind_) {
    case Kind::saveFailedButRestoredOriginal: return "The save failed, but the original file content was restored.";
    case Kind::saveFailedAndFileMayBeCorrupted: return "The save failed and the file may be incomplete.";
    case Kind::saveFailedFileUnchanged:
        return "The save failed, but your file was left unchanged. You may not have permission to write to this "
               "location.";
    }
    return {};
}

} // namespace penvarro::documents
