#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "documents/AlertPresenter.h"
#include "documents/ClosePrompt.h"
#include "documents/DocumentContentBuffer.h"
#include "documents/DocumentFileWriter.h"
#include "documents/DocumentPrompts.h"
#include "documents/DocumentSaveError.h"
#include "documents/DocumentSaveOutcome.h"
#include "documents/ExternalChangeCoordinator.h"
#include "documents/SaveReason.h"
#include "documents/SourceFileSaveError.h"
#include "documents/TextFileReader.h"
#include "documents/TextFileSaveState.h"
#include "documents/UnsavedTextJournal.h"
#include "documents/VersionHistoryService.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileChangeMonitor.h"
#include "platform/FileCoordination.h"
#include "platform/Log.h"
#include "platform/Result.h"
#include "platform/TelemetryCapture.h"

namespace penvarro::documents {

// What a failed save hands to the crash reporter: the error's case, domain and code.
struct CapturedSaveError {
    std::string caseName;
    std::string domain;
    int code = 0;
};

// The services a document uses that live in higher layers (version store, alerts, telemetry,
// crash reporting). Version history and alerts are required.
struct PenvarroDocumentServices {
    std::shared_ptr<VersionHistoryService> versionHistory;
    std::shared_ptr<AlertPresenter> alerts;
    // Usage events; queued by the sink, never awaited.
    std::function<void(const std::string&, const platform::TelemetryProperties&)> captureTelemetry =
        [](const std::string& event, const platform::TelemetryProperties& properties) {
            platform::captureTelemetry(event, properties);
        };
    // The common file properties of an event (kind, extension, openability, ...). The
    // application installs the shared helper; the default gives the extension and flags.
    std::function<platform::TelemetryProperties(const platform::FileURL&)> telemetryFileProperties;
    // Hands a save error to the crash reporter; none until one is configured.
    std::function<void(const CapturedSaveError&)> captureError;
    // The writer; the program's default when null.
    std::shared_ptr<DocumentFileWriter> fileWriter;
    // Where unsaved text is kept safe from a crash; none keeps nothing.
    std::shared_ptr<UnsavedTextJournal> journal;
    // How long after the first change of a burst its text is put in the journal (the changes
    // within it are one write). Well within a second, also when the machine is busy.
    std::chrono::milliseconds journalDelay{500};
    std::chrono::milliseconds reconciliationTimeout{30000};
    std::chrono::milliseconds debounceInterval{300};
    // Times the two waits above; the main loop's clock when empty.
    ExternalChangeCoordinator::Sleep externalChangeSleep;
};

// The content-type identifier of the file (from GIO), or "text/plain" when unknown.
std::string documentTypeIdentifier(const platform::FileURL& url);

using DocumentSaveResult = platform::Result<DocumentSaveOutcome, DocumentSaveError>;

// One open text file: its text (contentBuffer), how it is written (textFileSaveState) and what the
// file is known to hold (savedContent); the save routine, the journal and the close prompt. Changes
// other programs make to the file are its ExternalChangeCoordinator's, which sees the document only
// as an ExternalChangeSubject. The framework never saves it on its own: every write is one of
// save()'s, for a reason. Main thread, except presentedItemDidChange and the background write,
// which touch only lock-guarded state.
class PenvarroDocument : public platform::Document, public platform::FilePresenter, private ExternalChangeSubject {
public:
    // A new untitled document: empty text, UTF-8 with LF, savedContent "".
    static std::shared_ptr<PenvarroDocument> create(PenvarroDocumentServices services);
    ~PenvarroDocument() override;

    // Set and cleared by the window's document controller; called on the main thread.
    std::function<void(const std::string& newText)> onExternalChange;
    std::function<void()> onSaveCompleted;
    std::function<void()> onKeepLocalChangesAfterExternalConflict;
    // The file went missing (deleted, renamed or moved away by another program) or came back.
    std::function<void()> onFileMissingChanged;

    // Open and read.
    // Re-points the document (and the watch on its file).
    void setFileURL(const platform::FileURL& url) override;
    // The saved state of a freshly read file. Both encoding and line ending replace the save
    // state only when both are given. The buffer is not touched.
    void applyLoadedContent(const std::string& content, const std::optional<FileEncoding>& encoding,
                            const std::optional<LineEnding>& lineEnding);
    // The same for a file read with its state (readTextFileAndState): that version of the file
    // is the one the document has seen, so a write that landed after the read is still noticed.
    // `shared`, when given, holds the same text as `loaded` (the one given to the buffer) and is
    // kept instead of a copy.
    void applyLoadedContent(const TextFileAndState& loaded, std::shared_ptr<const std::string> shared = nullptr);
    // True while the document's file is gone from its place (another program deleted, renamed
    // or moved it): automatic saves do not bring it back; a save the user asks for writes it again.
    bool isFileMissing() const { return coordinator_->isFileMissing(); }
    // The new name of a missing file that was renamed within its folder; empty when unknown.
    const std::string& missingFileNewName() const { return coordinator_->missingFileNewName(); }
    // Whether a save of the text as read would give back the file's bytes (as read at open).
    const TextFileFidelity& fileFidelity() const { return fileFidelity_; }
    // The file is not text, or its bytes would not survive a save: the document is shown but
    // never written to its file.
    bool isReadOnly() const { return fileFidelity_.isReadOnly(); }
    // Closes the document: stops watching the file and drops pending checks.
    void close() override;

    // Edit state.
    DocumentContentBuffer& contentBuffer() { return *contentBuffer_; }
    const DocumentContentBuffer& contentBuffer() const { return *contentBuffer_; }
    const TextFileSaveState& textFileSaveState() const { return *textFileSaveState_; }
    // The encoding and line ending the next save writes (text put back from the journal).
    void setSaveFormat(FileEncoding encoding, LineEnding lineEnding);
    // The text the file is known to hold.
    const std::string& savedContent() const { return *savedContent_; }
    // True when the buffer's text equals savedContent.
    bool contentMatchesSavedContent() const;
    // The services it was made with (the quit save asks for the alert presenter).
    const PenvarroDocumentServices& services() const { return services_; }

    // Save for a reason.
    // The save routine every write of the document's text ends in.
    platform::Task<DocumentSaveResult> save(SaveReason reason);
    // True while a save runs (including while it waits for an answer).
    bool isSaving() const { return saveGate_.busy; }
    // Saves to `url`. In place (the document's own file, save or autosave-in-place) through
    // save(); otherwise writes without reconciliation or version step, and for saveAs the
    // document then belongs to `url`. A failed Save As is shown to the user.
    using SaveToURLError = std::variant<DocumentSaveError, SourceFileSaveError>;
    platform::Task<platform::Result<void, SaveToURLError>> saveToURL(platform::FileURL url, std::string type,
                                                                     platform::SaveOperation operation);
    // Shows "The document “name” could not be saved." with the error's description.
    platform::Task<void> presentSaveFailure(DocumentSaveError error);

    // Close prompt.
    // The question for an edited document that cannot be saved on its own (Save, Discard,
    // Cancel), and what came of it.
    platform::Task<ClosePromptOutcome> saveFromClosePrompt();

    // Changes other programs make to the file: the coordinator owns their handling.
    ExternalChangeCoordinator& externalChangeCoordinator() const { return *coordinator_; }
    // FilePresenter: another writer changed the file (any thread); saves stop until the check
    // has run.
    void presentedItemDidChange() override;
    // True while the "File Modified Externally" question is open.
    bool isExternalChangePromptOpen() const { return coordinator_->isConflictPromptOpen(); }

    // Unsaved-text journal.
    // The text changed: its entry is written once the text has rested journalDelay (a burst of
    // changes is one write), or dropped when the text is the saved text again.
    void noteTextChanged();
    // The entry follows the document's state now: dropped when the text is the saved text,
    // else (re)written after journalDelay.
    void syncJournal();
    // Drops the entry (the user threw the text away).
    void discardJournalEntry();
    // Writes a pending entry at once (before the document closes).
    void flushJournal();
    // Writes the entry now, or `delay` from now (or drops it when the text is the saved
    // text); an entry the document held under another key goes once this one is on disk.
    void recordJournalEntry(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The entry that holds this document's text, when one does (restored or written).
    void setJournalKey(std::string key) { journalKey_ = std::move(key); }
    // The text is unsaved text put back from an earlier session: nothing but the user's own
    // Save writes it (autosaves, switching files, closing and quitting leave the file as it is
    // and the text in the journal), until it is saved or thrown away.
    bool holdsRestoredText() const { return holdsRestoredText_; }
    void setHoldsRestoredText(bool value) { holdsRestoredText_ = value; }
    // The identity an untitled document's entry is kept under.
    const std::string& untitledID() const { return untitledID_; }
    void setUntitledID(std::string id) { untitledID_ = std::move(id); }

    // Revert.
    // Re-reads the file (on the background pool) into the buffer and the saved state; on
    // failure nothing changes. A read overtaken by a later revert or by the document's close
    // changes nothing either.
    platform::Task<platform::Result<void, FileError>> revertToContentsOfURL(platform::FileURL url);
    // "Discard": the buffer returns to savedContent; the file is not touched.
    void revertToSavedContent();

protected:
    explicit PenvarroDocument(PenvarroDocumentServices services);

private:
    // Tests look at the steps below through this.
    friend struct PenvarroDocumentTestAccess;

    // Queues a write of the entry, journalDelay from now (or at the time of the write that
    // waits already).
    void queueJournalWrite();

    // Records a completed write of `text`.
    void markSavedText(std::shared_ptr<const std::string> text);
    // True when `url` is the document's own file and the operation writes it in place.
    bool isInPlaceSave(const platform::FileURL& url, platform::SaveOperation operation) const;

    // FilePresenter: the file as presented (any thread).
    platform::FileURL presentedItemURL() const override;
    // ExternalChangeSubject: the document as its coordinator sees it.
    std::optional<platform::FileURL> watchedFile() const override;
    bool saveInProgress() const override { return saveGate_.busy; }
    bool documentClosed() const override { return isClosed(); }
    FileEncoding readingEncoding() const override { return textFileSaveState_->snapshot().encoding; }
    std::optional<platform::FileModificationDate> seenModificationDate() const override {
        return fileModificationDate();
    }
    void setSeenModificationDate(const platform::FileModificationDate& date) override { setFileModificationDate(date); }
    bool isSavedText(const std::string& text) const override { return text == *savedContent_; }
    bool isBufferText(const std::string& text) const override { return text == *contentBuffer_->sharedContent(); }
    bool hasUnsavedText() const override { return isDocumentEdited() || !contentMatchesSavedContent(); }
    void adoptSaveFormat(const FileEncoding& encoding, LineEnding lineEnding) override {
        textFileSaveState_->set(encoding, lineEnding);
    }
    void takeTextFromDisk(const TextFileReadResult& read, const platform::FileURL& url) override;
    void announceReloadedText() override;
    std::shared_ptr<DocumentPrompts> prompts() const override { return prompts_; }
    DocumentPrompts::Window promptWindow() const override { return firstWindowController(); }
    void fileMissingChanged() override;
    void keptLocalChanges() override;
    // Makes the file's text as read back the buffer's and the saved text.
    void applyRevert(TextFileAndState loaded);
    static bool isSymbolicLink(const platform::FileURL& url);
    // Makes `text` both the buffer's text and the saved text, sharing one copy.
    void replaceTextWithSaved(std::shared_ptr<const std::string> text);

    // One save at a time per document: a save started while another waits for an answer
    // waits its turn instead of running alongside it.
    struct SaveGate {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiters;
    };
    struct SaveGateAwaiter {
        SaveGate* gate;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const {}
    };
    void leaveSaveGate();
    void applyLoadedText(std::shared_ptr<const std::string> content, const std::optional<FileEncoding>& encoding,
                         const std::optional<LineEnding>& lineEnding);
    platform::Task<DocumentSaveResult> performSave(SaveReason reason);
    // Asks whether a text the file's encoding cannot hold may be saved as UTF-8.
    platform::Task<bool> confirmConvertToUTF8(FileEncoding encoding);
    // How a write of the text went, as the writer thread found it.
    struct WriteOutcome {
        enum class InPlace { no, replacementDenied, hardLinks };
        std::optional<DocumentSaveError> error;
        InPlace inPlace = InPlace::no;
        std::optional<SaveError> inPlaceFailure;
        // The file's state right after the write.
        std::optional<platform::FileChangeMonitor::Signature> writtenState;
        // The text written (made from the buffer's snapshot on the writer's thread).
        std::shared_ptr<const std::string> text;
    };
    // Encodes and writes `text` (any thread; touches no document state): refused for a file the
    // user may not write, in place for a file with other hard links or when the replacement is
    // denied, else replaced.
    static WriteOutcome writeText(DocumentFileWriter& writer, const platform::FilePresenter* presenter,
                                  const std::shared_ptr<const std::string>& text,
                                  const TextFileSaveStateSnapshot& state, const platform::FileURL& url,
                                  bool dropEncodingAttribute);
    // The main thread's part after writeText: logs, telemetry, the buffer's last written text.
    platform::Result<std::shared_ptr<const std::string>, DocumentSaveError> finishWrite(
        WriteOutcome outcome, std::shared_ptr<const std::string> text, const platform::FileURL& url,
        platform::SaveOperation operation, std::optional<SaveReason> reason);
    // Encodes and writes the buffer's text to `url` off the main thread, answering the text it
    // wrote (shared, so a large text is not copied again).
    platform::Task<platform::Result<std::shared_ptr<const std::string>, DocumentSaveError>> writeContentsInBackground(
        platform::FileURL url, platform::SaveOperation operation, std::optional<SaveReason> reason,
        bool dropEncodingAttribute = false);
    platform::TelemetryProperties saveTelemetryProperties(const platform::FileURL& url,
                                                          platform::SaveOperation operation,
                                                          std::optional<SaveReason> reason,
                                                          WriteOutcome::InPlace why) const;
    void reportInPlaceWriteOutcome(const SaveError& error, const platform::FileURL& url,
                                   platform::SaveOperation operation, std::optional<SaveReason> reason,
                                   WriteOutcome::InPlace why);
    void noteOwnWrite();

    // Close prompt steps.
    using ClosePromptTexts = DocumentPrompts::ClosePromptTexts;
    ClosePromptTexts makeClosePromptAlert() const;
    platform::Task<ClosePromptChoice> runClosePrompt();
    std::shared_ptr<PenvarroDocument> self() { return std::static_pointer_cast<PenvarroDocument>(shared_from_this()); }

    PenvarroDocumentServices services_;
    // Every question the document asks (over services_.alerts).
    std::shared_ptr<DocumentPrompts> prompts_;
    std::shared_ptr<DocumentContentBuffer> contentBuffer_;
    std::shared_ptr<DocumentFileWriter> fileWriter_;
    std::shared_ptr<TextFileSaveState> textFileSaveState_;
    std::shared_ptr<const std::string> savedContent_;
    std::shared_ptr<ExternalChangeCoordinator> coordinator_;

    mutable std::mutex presentedURLLock_;
    platform::FileURL presentedURL_;
    std::unique_ptr<platform::FileChangeMonitor> monitor_;
    bool presenterRegistered_ = false;

    SaveGate saveGate_;

    std::string untitledID_;
    std::string journalKey_;
    bool holdsRestoredText_ = false;
    TextFileFidelity fileFidelity_;
    // A write of the text was queued to be made later (a close makes it at once).
    bool journalWriteQueued_ = false;
    // Whether the file's path was a symbolic link when the document last read or wrote it: a
    // link that appeared since is written through only by the user's own Save.
    bool fileWasLink_ = false;
    // Raised by each revert: a read overtaken by a later one is dropped.
    std::uint64_t revertGeneration_ = 0;
};

} // namespace penvarro::documents
