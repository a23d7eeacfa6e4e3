/*
 * Overwrites a document's file where it stands, with two safeguards taken before the first byte
 * changes: the original's bytes in memory, for an undo within the same call, and a recovery copy
 * on disk, for a crash. The in-place writer's error then decides what follows: a failure before
 * mutation needs no undo, a later one has the snapshot written back through the same writer. The
 * recovery copy goes on the paths that leave the file whole and stays where it may be damaged.
 */
#include "documents/DocumentFileWriter.h"

#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/DefaultInPlaceDocumentFileWriter.h"
#include "documents/FileBytes.h"
#include "documents/InterruptedWriteRecovery.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace penvarro::documents {

DocumentFileWriter::DocumentFileWriter()
    : DocumentFileWriter(std::make_shared<DefaultAtomicDocumentFileReplacer>(),
                         std::make_shared<DefaultInPlaceDocumentFileWriter>()) {}

DocumentFileWriter::DocumentFileWriter(std::shared_ptr<AtomicDocumentFileReplacing> atomicReplacer,
                                       std::shared_ptr<InPlaceDocumentFileWriting> inPlaceWriter)
    : atomicReplacer_(std::move(atomicReplacer)), inPlaceWriter_(std::move(inPlaceWriter)) {}

RollbackSnapshot DocumentFileWriter::captureRollbackSnapshot(const platform::FileURL& url,
                                                             const platform::FilePresenter* presenter) const {
    struct stat info {};
    if (::stat(url.path().c_str(), &info) != 0) {
        return RollbackSnapshot::skipped(RollbackSkippedReason::destinationMissing);
    }
    // Empty until the accessor has run, which tells a coordination that never called it from a
    // read that was skipped for a reason.
    std::optional<RollbackSnapshot> snapshot;
    platform::FileCoordinator coordinator(presenter);
    auto coordination = coordinator.coordinateReading(
        url, platform::FileCoordinationReadingOptions::withoutChanges, [&](const platform::FileURL& handed) {
            // The file may change while the coordination waits, so its size is taken again here,
            // from the URL handed over.
            struct stat current {};
            if (::stat(handed.path().c_str(), &current) != 0) {
                snapshot = RollbackSnapshot::skipped(RollbackSkippedReason::originalReadFailed);
                return;
            }
            if (static_cast<std::uint64_t>(current.st_size) > rollbackLimitBytes()) {
                snapshot = RollbackSnapshot::skipped(RollbackSkippedReason::oversizedOriginal);
                return;
            }
            auto bytes = readFileBytes(handed.path(), rollbackLimitBytes());
            if (!bytes) {
                // The file can still grow between the size check and the read; EFBIG is therefore
                // told as oversized too.
                snapshot = RollbackSnapshot::skipped(bytes.error().code() == EFBIG
                                                         ? RollbackSkippedReason::oversizedOriginal
                                                         : RollbackSkippedReason::originalReadFailed);
                return;
            }
            snapshot = RollbackSnapshot::captured(std::move(*bytes));
        });
    // A failed coordination gives up even bytes that were read.
    if (!coordination || !snapshot) {
        return RollbackSnapshot::skipped(RollbackSkippedReason::originalReadFailed);
    }
    return std::move(*snapshot);
}

platform::Result<void, SaveError> DocumentFileWriter::writeInPlace(std::string_view bytes, const platform::FileURL& url,
                                                                   const platform::FilePresenter* presenter) const {
    // A skipped snapshot does not stop the save: it only rules out the restore below, and its
    // reason goes into the error.
    auto snapshot = captureRollbackSnapshot(url, presenter);
    // A copy of the original that outlives the program, for a write cut short by a crash; a
    // write that cannot be covered that way does not begin.
    std::optional<RecoveryCopy> recoveryCopy;
    // A new file has no original to keep. stat() follows links, so a link to a regular file is
    // covered as well.
    if (struct stat info{}; ::stat(url.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        auto kept = RecoveryCopy::keep(url.path(), bytes);
        if (!kept) {
            return platform::failure(SaveError::saveFailedFileUnchanged(kept.error()));
        }
        recoveryCopy = std::move(*kept);
    }
    auto discardRecovery = [&] {
        if (recoveryCopy) recoveryCopy->discard();
    };
    auto written = inPlaceWriter_->write(bytes, url, presenter);
    if (written) {
        discardRecovery();
        return {};
    }
    const auto& error = written.error();
    if (const auto* failure = std::get_if<InPlaceWriteFailure>(&error);
        failure && failure->stage == InPlaceWriteFailure::Stage::beforeMutation) {
        discardRecovery();
        return platform::failure(SaveError::saveFailedFileUnchanged(failure->underlying));
    }
    // A bare FileError carries no stage, so it is treated as a write that may have changed the
    // file.
    const FileError underlying = std::holds_alternative<InPlaceWriteFailure>(error)
                                     ? std::get<InPlaceWriteFailure>(error).underlying
                                     : std::get<FileError>(error);
    if (!snapshot.isCaptured()) {
        return platform::failure(SaveError::saveFailedAndFileMayBeCorrupted(underlying, snapshot.skippedReason()));
    }
    // The restore can fail just as the first write did. When it works, the error told is still the
    // first write's, as that is why the save failed.
    if (inPlaceWriter_->write(snapshot.capturedBytes(), url, presenter)) {
        discardRecovery();
        return platform::failure(SaveError::saveFailedButRestoredOriginal(underlying));
    }
    return platform::failure(SaveError::saveFailedAndFileMayBeCorrupted(underlying, std::nullopt));
}

// A file can be writable while its folder refuses the new file a replacement needs; these two
// codes mark that case, in which writing in place can still work.
bool DocumentFileWriter::isPermissionDenied(const FileError& error) {
    return error.code() == EPERM || error.code() == EACCES;
}

} // namespace penvarro::documents
