// Saving the document: the save gate, the write (a replacement beside the file or in place),
// what a failed write reports, and Save As.

#include "documents/PenvarroDocument.h"
#include "documents/DocumentLogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "documents/PathDiagnostics.h"
#include "documents/RollbackSkippedReason.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

using platform::FileModificationDate;
using platform::FileURL;
using platform::SaveOperation;
using platform::Task;

bool PenvarroDocument::SaveGateAwaiter::await_ready() const {
    if (gate->busy) return false;
    gate->busy = true;
    return true;
}

void PenvarroDocument::SaveGateAwaiter::await_suspend(std::coroutine_handle<> h) {
    gate->waiters.push_back(h);
}

void PenvarroDocument::leaveSaveGate() {
    if (!saveGate_.waiters.empty()) {
        // The gate passes straight to the next save: it stays busy.
        auto next = saveGate_.waiters.front();
        saveGate_.waiters.pop_front();
        platform::dispatchToMain([next] { next.resume(); });
        return;
    }
    saveGate_.busy = false;
    coordinator_->saveEnded();
}

Task<DocumentSaveResult> PenvarroDocument::save(SaveReason reason) {
    auto keepAlive = self();
    co_await SaveGateAwaiter{&saveGate_};
    struct Leave {
        PenvarroDocument* document;
        ~Leave() { document->leaveSaveGate(); }
    } leave{this};
    co_return co_await performSave(reason);
}

Task<DocumentSaveResult> PenvarroDocument::performSave(SaveReason reason) {
    // A document with a file but no recorded type is still written (as plain text): answering
    // "saved" without writing would let a close or quit drop the text.
    if (!hasFileURL()) co_return DocumentSaveOutcome::saved();
    if (isReadOnly()) {
        // Its bytes would not come back as they were: the file is never written.
        penvarroDocumentLog().notice("Read-only file {} left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return DocumentSaveOutcome::saved();
    }
    if (coordinator_->isFileMissing() && !isUserInitiated(reason)) {
        // Another program took the file away: only the user brings it back.
        penvarroDocumentLog().notice("Missing file {} left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return DocumentSaveOutcome::saved();
    }
    if (holdsRestoredText_ && reason != SaveReason::manualSave && reason != SaveReason::saveAs) {
        // The journal keeps the text; the file changes only when the user saves it.
        penvarroDocumentLog().notice("Restored unsaved text of {} left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return DocumentSaveOutcome::saved();
    }
    if (coordinator_->isReconcilingExternalChange() && !coordinator_->takeOverPendingNotice()) {
        co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
    }
    if (co_await coordinator_->reconcileDiskBeforeSave())
        co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
    if (!fileWasLink_ && reason != SaveReason::manualSave && reason != SaveReason::saveAs &&
        isSymbolicLink(fileURL())) {
        // Another program put a link in the file's place (the user may have kept their text over
        // it): a save would write into whatever it points to, which only the user may choose.
        penvarroDocumentLog().notice("{} was replaced by a link; left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return platform::failure(DocumentSaveError(
            FileError(ELOOP, "write", fileURL().path())
                .withDescription("\u201C" + fileURL().lastPathComponent() +
                                 "\u201D was replaced by a link to another file. Penvarro writes to it only when you "
                                 "save it yourself.")));
    }
    if (coordinator_->isFileMissing() && !isUserInitiated(reason)) {
        penvarroDocumentLog().notice("Missing file {} left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return DocumentSaveOutcome::saved();
    }
    // Nothing to write, unless the user saves a file another program took away (to keep it).
    if (!isDocumentEdited() && contentMatchesSavedContent() &&
        !(coordinator_->isFileMissing() && reason == SaveReason::manualSave)) {
        co_return DocumentSaveOutcome::saved();
    }

    const FileURL url = fileURL();
    VersionStoragePolicy answer = VersionStoragePolicy::unknown();
    if (auto versions = services_.versionHistory) {
        // Keeping the version reads (and copies) the whole file: off the main thread, so that
        // typing goes on meanwhile. The save gate keeps other saves of the document out.
        auto job = [versions, url] { return versions->appendVersion(url).policy; };
        answer = co_await platform::runInBackgroundToEnd(std::move(job));
    }
    auto decision = decideSaveAfterVersionStep(reason, answer);
    if (auto* unavailable = std::get_if<SaveBeforeVersionUnavailableReason>(&decision)) {
        // Only the user overwrites a file whose previous content cannot be kept.
        penvarroDocumentLog().notice("{} left unwritten without a kept version ({}, {})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)),
                                     platform::pub(rawValue(*unavailable)));
        co_return DocumentSaveOutcome::manualSaveRequired();
    }
    const SaveOperation operation = std::get<SaveOperation>(decision);

    auto written = co_await writeContentsInBackground(url, operation, reason);
    // The write let other work run: a document that now belongs to another file is not marked
    // saved for the text that went to the old one.
    if (written && !(fileURL() == url)) co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
    if (!written) {
        if (!written.error().needsEncodingConversion()) co_return platform::failure(written.error());
        // Only a save the user started may ask; an automatic one leaves the document edited.
        if (!isUserInitiated(reason)) co_return platform::failure(written.error());
        const FileEncoding failedEncoding = written.error().encodingError()->encoding();
        const bool agreed = co_await confirmConvertToUTF8(failedEncoding);
        if (!agreed) co_return platform::failure(DocumentSaveError(TextFileEncodingError::conversionCancelled()));
        textFileSaveState_->set(FileEncoding::utf8(), textFileSaveState_->snapshot().lineEnding);
        // The question let other work run: the document may now belong to another file (its
        // file was moved, or saved elsewhere), and the text must not go to the old place while
        // the document is marked saved.
        if (!(fileURL() == url)) co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
        // A change on disk may have arrived meanwhile, and it must not be overwritten unseen.
        if (coordinator_->isReconcilingExternalChange() || co_await coordinator_->reconcileDiskBeforeSave()) {
            co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
        }
        // The file's encoding attribute still names the old encoding and would make the next
        // read decode the UTF-8 bytes as that encoding: the write removes it.
        written = co_await writeContentsInBackground(url, operation, reason, true);
        if (!written) co_return platform::failure(written.error());
        if (!(fileURL() == url)) co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
    }

    // The write itself noted the file's state as the program's own (taken on the writer's
    // thread right after it: a state taken now could already be another program's write).
    if (services_.versionHistory) services_.versionHistory->invalidateCache(url);
    updateChangeCount(reason == SaveReason::autosaveInPlace || reason == SaveReason::autosaveElsewhere
                          ? platform::DocumentChange::autosaved
                          : platform::DocumentChange::cleared);
    // The text just written is the buffer's last written text.
    markSavedText(std::move(*written));
    if (onSaveCompleted) onSaveCompleted();
    co_return DocumentSaveOutcome::saved();
}

namespace {

// Whether the saving user may change the file: write permission (for root, which may write
// anything, at least one write bit). A file the user may not write is not replaced either.
bool userMayWrite(const std::string& path, const struct stat& info) {
    if (::geteuid() == 0) return (info.st_mode & 0222) != 0;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
}

} // namespace

PenvarroDocument::WriteOutcome PenvarroDocument::writeText(DocumentFileWriter& writer,
                                                           const platform::FilePresenter* presenter,
                                                           const std::shared_ptr<const std::string>& text,
                                                           const TextFileSaveStateSnapshot& state, const FileURL& url,
                                                           bool dropEncodingAttribute) {
    WriteOutcome outcome;
    // Text that needs no conversion is written as it is, without a copy.
    auto converted = convertTextForSave(*text, state.encoding, state.lineEnding);
    if (!converted) {
        outcome.error = DocumentSaveError(converted.error());
        return outcome;
    }
    const std::string_view bytes = *converted ? std::string_view(**converted) : std::string_view(*text);
    struct stat info {};
    const bool exists = ::stat(url.path().c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (exists && !userMayWrite(url.path(), info)) {
        outcome.error = DocumentSaveError(FileError(EACCES, "write", url.path()));
        return outcome;
    }
    auto writeInPlace = [&](WriteOutcome::InPlace why) {
        outcome.inPlace = why;
        auto inPlace = writer.writeInPlace(bytes, url, presenter);
        if (!inPlace) {
            outcome.inPlaceFailure = inPlace.error();
            outcome.error = DocumentSaveError(inPlace.error());
        }
    };
    if (exists && info.st_nlink > 1) {
        // A replacement would leave the file's other names with the old text.
        writeInPlace(WriteOutcome::InPlace::hardLinks);
        if (!outcome.error) outcome.writtenState = platform::FileChangeMonitor::signatureOf(url);
        return outcome;
    }
    auto replaced = writer.atomicReplacer().replaceNotingState(bytes, url, presenter);
    if (!replaced) {
        if (!DocumentFileWriter::isPermissionDenied(replaced.error())) {
            outcome.error = DocumentSaveError(replaced.error());
            return outcome;
        }
        writeInPlace(WriteOutcome::InPlace::replacementDenied);
    }
    const bool replacedWhole = static_cast<bool>(replaced);
    if (outcome.error) return outcome;
    outcome.writtenState = replacedWhole ? *replaced : platform::FileChangeMonitor::signatureOf(url);
    if (dropEncodingAttribute) {
        if (::removexattr(url.path().c_str(), kTextEncodingAttributeName) != 0 && errno != ENODATA &&
            errno != ENOTSUP) {
            penvarroDocumentLog().error("Cannot remove the stale encoding attribute of {}: errno {}",
                                        platform::pub(url.lastPathComponent()), errno);
        } else {
            // The attribute's removal changed the file's change time.
            outcome.writtenState = platform::FileChangeMonitor::signatureOf(url);
        }
    }
    return outcome;
}

platform::Result<std::shared_ptr<const std::string>, DocumentSaveError> PenvarroDocument::finishWrite(
    WriteOutcome outcome, std::shared_ptr<const std::string> text, const FileURL& url, SaveOperation operation,
    std::optional<SaveReason> reason) {
    if (outcome.inPlaceFailure) {
        reportInPlaceWriteOutcome(*outcome.inPlaceFailure, url, operation, reason, outcome.inPlace);
    }
    if (outcome.error) return platform::failure(std::move(*outcome.error));
    if (outcome.inPlace == WriteOutcome::InPlace::replacementDenied) {
        penvarroDocumentLog().error("Atomic replacement denied for {}; falling back to in-place write",
                                    platform::pub(url.lastPathComponent()));
        if (services_.captureTelemetry) {
            services_.captureTelemetry("document.save_in_place_fallback",
                                       saveTelemetryProperties(url, operation, reason, outcome.inPlace));
        }
    }
    return text;
}

Task<platform::Result<std::shared_ptr<const std::string>, DocumentSaveError>> PenvarroDocument::
    writeContentsInBackground(FileURL url, SaveOperation operation, std::optional<SaveReason> reason,
                              bool dropEncodingAttribute) {
    // The text and its encoding as they are when the write starts; encoding, writing and
    // syncing run off the main thread, the bookkeeping back on it.
    auto keepAlive = self();
    // The text as the buffer holds it: made into UTF-8 by the writer's thread, not here.
    auto snapshot = contentBuffer_->snapshot();
    auto state = textFileSaveState_->snapshot();
    auto writer = fileWriter_;
    const platform::FilePresenter* presenter = this;
    // Named, not a temporary of the co_await expression (which this compiler destroys twice).
    auto job = [writer, presenter, snapshot, state, url, dropEncodingAttribute] {
        auto text = snapshot.text();
        auto outcome = writeText(*writer, presenter, text, state, url, dropEncodingAttribute);
        outcome.text = std::move(text);
        return outcome;
    };
    // The main loop runs during the write: the watch must not take its events for another
    // program's until the write's own result is noted.
    const bool watched = monitor_ && monitor_->file() == url;
    if (watched) monitor_->beginOwnWrite();
    auto outcome = co_await platform::runInBackgroundToEnd(std::move(job));
    if (watched && monitor_ && monitor_->file() == url) {
        if (outcome.error) {
            monitor_->endOwnWrite();
        } else {
            monitor_->noteOwnWrite(outcome.writtenState);
        }
    }
    auto text = outcome.text;
    // When nothing changed meanwhile the buffer takes the converted text, so that comparing it
    // with the saved text is a look at one pointer, not a walk over the text.
    contentBuffer_->adoptSnapshotText(snapshot, text);
    co_return finishWrite(std::move(outcome), std::move(text), url, operation, reason);
}

Task<bool> PenvarroDocument::confirmConvertToUTF8(FileEncoding encoding) {
    auto keepAlive = self();
    auto prompts = prompts_;
    co_return co_await prompts->askConvertToUTF8(encoding.displayName(), firstWindowController());
}

platform::TelemetryProperties PenvarroDocument::saveTelemetryProperties(const FileURL& url, SaveOperation operation,
                                                                        std::optional<SaveReason> reason,
                                                                        WriteOutcome::InPlace why) const {
    platform::TelemetryProperties properties = services_.telemetryFileProperties(url);
    properties.insert_or_assign("save_operation", std::string(saveOperationText(operation)));
    if (reason) properties.insert_or_assign("save_intent", std::string(rawValue(*reason)));
    properties.insert_or_assign("fallback_reason", why == WriteOutcome::InPlace::hardLinks
                                                       ? "hard_links"
                                                       : "atomic_replacement_permission_denied");
    properties.insert_or_assign("url_scheme", url.isEmpty() ? "none" : "file");
    // Local files have no cloud-synced state here.
    properties.insert_or_assign("is_ubiquitous", false);
    return properties;
}

void PenvarroDocument::reportInPlaceWriteOutcome(const SaveError& error, const FileURL& url, SaveOperation operation,
                                                 std::optional<SaveReason> reason, WriteOutcome::InPlace why) {
    auto saveTelemetryProperties = [&](const FileURL& u, SaveOperation o, std::optional<SaveReason> r) {
        return this->saveTelemetryProperties(u, o, r, why);
    };
    auto telemetry = [&](const char* event, platform::TelemetryProperties properties) {
        if (services_.captureTelemetry) services_.captureTelemetry(event, properties);
    };
    switch (error.kind()) {
    case SaveError::Kind::saveFailedButRestoredOriginal:
        telemetry("document.save_in_place_recovered", saveTelemetryProperties(url, operation, reason));
        return;
    case SaveError::Kind::saveFailedFileUnchanged:
        telemetry("document.save_in_place_unchanged", saveTelemetryProperties(url, operation, reason));
        return;
    case SaveError::Kind::saveFailedAndFileMayBeCorrupted: {
        auto properties = saveTelemetryProperties(url, operation, reason);
        if (auto skipped = error.rollbackSkippedReason()) {
            properties.insert_or_assign("rollback_skipped_reason", std::string(rawValue(*skipped)));
        }
        telemetry("document.save_in_place_corrupted", properties);

        model::BreadcrumbData data = describePathForDiagnostics(url, "document");
        data["saveOperation"] = std::string(saveOperationText(operation));
        if (reason) data["saveIntent"] = std::string(rawValue(*reason));
        if (auto skipped = error.rollbackSkippedReason())
            data["rollbackSkippedReason"] = std::string(rawValue(*skipped));
        model::addDiagnosticsBreadcrumb("document.save", "document.save_in_place_corrupted", data);

        // The crash report gets the error's identity only: its description and underlying
        // error name the file, which never leaves the machine.
        if (services_.captureError) {
            DocumentSaveError saveError(error);
            services_.captureError(CapturedSaveError{saveError.caseName(), saveError.domain(), saveError.code()});
        }
        return;
    }
    }
}

Task<void> PenvarroDocument::presentSaveFailure(DocumentSaveError error) {
    auto keepAlive = self();
    if (!prompts_->canAsk()) co_return;
    auto prompts = prompts_;
    co_await prompts->tellSaveFailed(displayName(), error.description(), firstWindowController());
}

Task<platform::Result<void, PenvarroDocument::SaveToURLError>> PenvarroDocument::saveToURL(FileURL url,
                                                                                           std::string type,
                                                                                           SaveOperation operation) {
    auto keepAlive = self();
    using R = platform::Result<void, SaveToURLError>;
    if (isInPlaceSave(url, operation)) {
        auto result = co_await save(operation == SaveOperation::autosaveInPlace ? SaveReason::autosaveInPlace
                                                                                : SaveReason::manualSave);
        if (!result) co_return R(platform::failure(SaveToURLError(result.error())));
        switch (result->kind()) {
        case DocumentSaveOutcome::Kind::saved: co_return R();
        case DocumentSaveOutcome::Kind::abortedForUnreconciledDiskChange:
            co_return R(platform::failure(SaveToURLError(SourceFileSaveError::abortedForUnreconciledDiskChange)));
        case DocumentSaveOutcome::Kind::manualSaveRequired:
            co_return R(platform::failure(SaveToURLError(SourceFileSaveError::manualSaveRequired)));
        }
        co_return R();
    }
    auto written = co_await writeContentsInBackground(url, operation, std::nullopt);
    if (!written) {
        if (operation == SaveOperation::saveAs && !written.error().isConversionCancelled()) {
            penvarroDocumentLog().error("Failed to save as: {}", platform::priv(written.error().description()));
            co_await presentSaveFailure(written.error());
        }
        co_return R(platform::failure(SaveToURLError(written.error())));
    }
    if (services_.versionHistory) services_.versionHistory->invalidateCache(url);
    if (operation == SaveOperation::saveAs) {
        setFileURL(url);
        if (!type.empty()) setFileType(type);
        updateChangeCount(platform::DocumentChange::cleared);
        noteOwnWrite();
        markSavedText(std::move(*written));
        if (onSaveCompleted) onSaveCompleted();
    }
    // A copy written elsewhere (Save To, autosave elsewhere) says nothing about the document's
    // own file: marking it saved would let unsaved edits pass as saved.
    co_return R();
}

void PenvarroDocument::noteOwnWrite() {
    if (monitor_) monitor_->noteOwnWrite();
}

} // namespace penvarro::documents
