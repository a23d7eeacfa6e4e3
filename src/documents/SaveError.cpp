/*
 * Builds save failures and turns them into the sentence the user reads. A factory fixes the
 * outcome for the file and takes over the underlying error; description() later joins a sentence
 * for that outcome with the cause saveFailureCause() derives from the error's code. Only the
 * factory for a possibly corrupted file stores a rollback reason, and that reason does not appear
 * in the text.
 */
#include "documents/SaveError.h"

#include <cerrno>
#include <system_error>

namespace penvarro::documents {

std::string saveFailureCause(const FileError& error) {
    switch (error.code()) {
    case ENOSPC: return "The disk is full.";
    case EDQUOT: return "Your disk quota is used up.";
    case EROFS: return "The file system is read-only.";
    case EFBIG: return "The file is too large for this file system.";
    case EACCES:
    case EPERM: return "You may not have permission to write to this location.";
    default: break;
    }
    // Code 0 carries no system error to describe, and the generic lookup below would report it as
    // a success, so the permission sentence is used instead.
    if (error.code() == 0) return "You may not have permission to write to this location.";
    // Other codes get the C library's text, which has no full stop of its own.
    auto message = std::generic_category().message(error.code());
    return message + ".";
}

SaveError SaveError::saveFailedButRestoredOriginal(FileError underlying) {
    SaveError error;
    error.kind_ = Kind::saveFailedButRestoredOriginal;
    error.underlying_ = std::move(underlying);
    return error;
}

SaveError SaveError::saveFailedAndFileMayBeCorrupted(FileError underlying,
                                                     std::optional<RollbackSkippedReason> rollbackSkippedReason) {
    SaveError error;
    error.kind_ = Kind::saveFailedAndFileMayBeCorrupted;
    error.underlying_ = std::move(underlying);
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
    const std::string cause = saveFailureCause(underlying_);
    switch (kind_) {
    case Kind::saveFailedButRestoredOriginal:
        return "The save failed, but the original file content was restored. " + cause;
    case Kind::saveFailedAndFileMayBeCorrupted: return "The save failed and the file may be incomplete. " + cause;
    case Kind::saveFailedFileUnchanged: return "The save failed, but your file was left unchanged. " + cause;
    }
    return {};
}

} // namespace penvarro::documents
