#pragma once

// Puts a document's encoded bytes on disk. The document first calls replace() on
// atomicReplacer(); when that fails and isPermissionDenied() holds for the error, it calls
// writeInPlace(), which snapshots the original, writes in place and restores the original when
// the write fails. Every failure of writeInPlace() is a SaveError saying whether the original
// was left unchanged, restored, or may be damaged.

#include "documents/AtomicDocumentFileReplacing.h"
#include "documents/FileError.h"
#include "documents/InPlaceDocumentFileWriting.h"
#include "documents/RollbackSkippedReason.h"
#include "documents/SaveError.h"
#include "platform/FileCoordination.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace penvarro::documents {

// The original file's bytes, or why they were not taken.
struct RollbackSnapshot {
    std::variant<RollbackSkippedReason, std::string> value;

    static RollbackSnapshot captured(std::string bytes) {
        return {std::variant<RollbackSkippedReason, std::string>(std::in_place_index<1>, std::move(bytes))};
    }
    static RollbackSnapshot skipped(RollbackSkippedReason reason) {
        return {std::variant<RollbackSkippedReason, std::string>(std::in_place_index<0>, reason)};
    }

    bool isCaptured() const { return std::holds_alternative<std::string>(value); }
    const std::string& capturedBytes() const { return std::get<std::string>(value); }
    RollbackSkippedReason skippedReason() const { return std::get<RollbackSkippedReason>(value); }
};

// One per document; holds no state between calls. Its operations block on file access and run
// on the caller's thread.
class DocumentFileWriter {
public:
    // 50 MiB: a larger original is not snapshotted before an in-place write.
    static constexpr std::uint64_t kRollbackLimitBytes = 52428800;

    // The program's writer: DefaultAtomicDocumentFileReplacer and DefaultInPlaceDocumentFileWriter.
    DocumentFileWriter();
    DocumentFileWriter(std::shared_ptr<AtomicDocumentFileReplacing> atomicReplacer,
                       std::shared_ptr<InPlaceDocumentFileWriting> inPlaceWriter);

    AtomicDocumentFileReplacing& atomicReplacer() const { return *atomicReplacer_; }
    std::uint64_t rollbackLimitBytes() const { return kRollbackLimitBytes; }

    // Snapshots the original, keeps a recovery copy of an existing file (RecoveryCopy, removed
    // unless the file may be damaged), writes `bytes` through the in-place writer, restores the
    // snapshot when the write fails after mutation. Fails with:
    // - saveFailedFileUnchanged when the write failed before mutation, or no recovery copy
    //   could be kept (nothing is written then);
    // - saveFailedButRestoredOriginal when the original was written back;
    // - saveFailedAndFileMayBeCorrupted with the skip reason (no snapshot) or the restore's error.
    platform::Result<void, SaveError> writeInPlace(std::string_view bytes, const platform::FileURL& url,
                                                   const platform::FilePresenter* presenter) const;

    // The original's bytes, read in a coordinated read; or destinationMissing (no file),
    // oversizedOriginal (larger than the limit; exactly the limit is still read) or
    // originalReadFailed (size, read or coordination failed). Never fails.
    RollbackSnapshot captureRollbackSnapshot(const platform::FileURL& url,
                                             const platform::FilePresenter* presenter) const;

    // True when `error` is EPERM or EACCES (ENOSPC and others are not).
    static bool isPermissionDenied(const FileError& error);

private:
    std::shared_ptr<AtomicDocumentFileReplacing> atomicReplacer_;
    std::shared_ptr<InPlaceDocumentFileWriting> inPlaceWriter_;
};

} // namespace penvarro::documents
