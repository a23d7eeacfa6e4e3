#pragma once

#include <chrono>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "documents/DocumentPrompts.h"
#include "documents/FileEncoding.h"
#include "documents/LineEnding.h"
#include "documents/TextFileReadResult.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileChangeMonitor.h"
#include "platform/FileCoordination.h"
#include "platform/FileURL.h"
#include "platform/Log.h"
#include "platform/TelemetryCapture.h"

namespace penvarro::documents {

// The document whose file the coordinator looks after, as the coordinator sees it (main thread).
class ExternalChangeSubject {
public:
    virtual ~ExternalChangeSubject() = default;
    // The document's file; none while it has none.
    virtual std::optional<platform::FileURL> watchedFile() const = 0;
    // A save runs (a check waits until it is done).
    virtual bool saveInProgress() const = 0;
    virtual bool documentClosed() const = 0;
    // The encoding the file is read back with.
    virtual FileEncoding readingEncoding() const = 0;
    // The modification date of the version of the file the document has seen.
    virtual std::optional<platform::FileModificationDate> seenModificationDate() const = 0;
    virtual void setSeenModificationDate(const platform::FileModificationDate& date) = 0;
    virtual bool isSavedText(const std::string& text) const = 0;
    virtual bool isBufferText(const std::string& text) const = 0;
    // The edited mark is set, or the buffer differs from the saved text.
    virtual bool hasUnsavedText() const = 0;
    // The file holds the document's text in this encoding and line ending: the next save keeps them.
    virtual void adoptSaveFormat(const FileEncoding& encoding, LineEnding lineEnding) = 0;
    // "Reload from Disk": the text read replaces the buffer's and the saved text.
    virtual void takeTextFromDisk(const TextFileReadResult& read, const platform::FileURL& url) = 0;
    // After a reload, once the check is done: the window shows the new text.
    virtual void announceReloadedText() = 0;
    // Who asks the user, and over which window (none: the active one, if any).
    virtual std::shared_ptr<DocumentPrompts> prompts() const = 0;
    virtual DocumentPrompts::Window promptWindow() const = 0;
    virtual void fileMissingChanged() = 0;
    virtual void keptLocalChanges() = 0;
};

// The shared state with which a document handles changes other programs make to its file:
// the reconciliation flag that holds back saves while a change on disk is being looked at,
// its 30-second safety timeout, the debounce that turns a burst of notices into one check,
// the coordinated read of the file; and, once attached to its document, the handling of the
// changes themselves: the version of the file last seen, the program's own last write until a
// check confirms it, the check (read off the main thread, then reload, keep or ask), the open
// question, the file gone missing, and the look at the disk before a save. Create with
// std::make_shared: the timeout holds the coordinator weakly. The timeout and the debounce are
// waits of tasks on the main loop; their actions run on the main thread, where the coordinator
// is also destroyed.
class ExternalChangeCoordinator : public std::enable_shared_from_this<ExternalChangeCoordinator> {
public:
    using TelemetryCallback = std::function<void(const std::string& event, const platform::TelemetryProperties&)>;
    // Waits the given time on the main loop; throws CancelledError when its task is cancelled.
    using Sleep = std::function<platform::Task<void>(std::chrono::milliseconds)>;

    // `sleep` times the timeout and the debounce: platform::sleepFor (the monotonic clock) when
    // empty; tests pass a clock of their own.
    ExternalChangeCoordinator(std::chrono::milliseconds timeoutDuration, std::chrono::milliseconds debounceDuration,
                              TelemetryCallback captureTelemetry, Sleep sleep = {});
    ~ExternalChangeCoordinator();
    ExternalChangeCoordinator(const ExternalChangeCoordinator&) = delete;
    ExternalChangeCoordinator& operator=(const ExternalChangeCoordinator&) = delete;

    // Any thread: marks a reconciliation as begun and restarts its timeout (on the main thread).
    void beginReconciliation();
    // Any thread: marks it ended; the pending timeout no longer acts.
    void endReconciliation();
    // Any thread.
    bool isReconcilingExternalChange() const;

    // Main thread: runs `action` once after the debounce duration, unless another debounce or
    // cancelPendingDebounce comes first.
    void debounce(std::function<void()> action);
    // Main thread: drops the pending debounced action.
    void cancelPendingDebounce();
    bool hasPendingDebounce() const { return debounceTask_.has_value(); }

    // A coordinated read of `url` that does not notify `presenter`; none when the file could
    // not be read (nothing logged) or the coordination failed (logged).
    std::optional<TextFileReadResult> readCoordinated(const platform::FileURL& url,
                                                      const platform::FilePresenter* presenter,
                                                      const std::optional<FileEncoding>& fallbackEncoding);

    // What the document knows of its file on disk: the modification date plus the identity,
    // size and change time of that version, so that a change that keeps the date (a restored
    // timestamp, or two writes within the clock's granularity) is still looked at.
    struct DiskState {
        platform::FileModificationDate date;
        std::optional<platform::FileChangeMonitor::Signature> signature;
        friend bool operator==(const DiskState&, const DiskState&) = default;
    };
    static DiskState readDiskState(const platform::FileURL& url);

    // The document the changes are checked for, and the presenter its reads must not notify.
    void attach(std::weak_ptr<ExternalChangeSubject> subject, const platform::FilePresenter* presenter);
    // Any thread: another writer changed the file; saves stop until the check has run.
    void noticeChange();
    // A save ended: a check it held back runs now.
    void saveEnded();
    // The document read its file: the version `version` of `file`, or an unknown one (its date is
    // taken, not its version, so the next look compares the text). The own last write is no
    // longer waiting for a check. Without a file only the latter.
    void noteRead(const std::optional<platform::FileURL>& file,
                  const std::optional<platform::FileChangeMonitor::Signature>& version);
    // The document wrote `text` to `url` (none: it has no file).
    void noteOwnWrite(std::shared_ptr<const std::string> text, const std::optional<platform::FileURL>& url);
    // The text and date of the program's own last write, until a change check has confirmed it.
    const std::shared_ptr<const std::string>& lastSavedContent() const { return lastSavedContent_; }
    const std::optional<platform::FileModificationDate>& lastSavedModDate() const { return lastSavedModDate_; }
    // The identity, size and change time of the version last seen, when known.
    const std::optional<platform::FileChangeMonitor::Signature>& seenSignature() const { return seenSignature_; }
    // True while the document's file is gone from its place (another program deleted, renamed or
    // moved it), and its new name when it was renamed within its folder (else empty).
    bool isFileMissing() const { return fileMissing_; }
    const std::string& missingFileNewName() const { return missingFileNewName_; }
    void setFileMissing(bool missing, std::string newName = {});
    // True while the "File Modified Externally" question is open.
    bool isConflictPromptOpen() const { return conflictPromptOpen_; }
    // A save takes over a notice whose check has not yet decided (see the definition); false
    // when the save must stay held back.
    bool takeOverPendingNotice();
    // True when the save must stop because the disk holds text the document has not seen.
    platform::Task<bool> reconcileDiskBeforeSave();

private:
    void restartTimeout(std::uint64_t generation);
    std::shared_ptr<ExternalChangeSubject> subject() const { return subject_.lock(); }
    static DiskState diskStateOf(const platform::FileChangeMonitor::Signature& signature);
    // True when `state` is the version of the file the document last saw.
    bool matchesSeenDiskState(const ExternalChangeSubject& subject, const DiskState& state) const;
    void recordSeenDiskState(ExternalChangeSubject& subject, const DiskState& state);
    void scheduleCheck();
    void checkForExternalChange();
    // What the change check read: the text, or whether the file is gone (and where to, when it
    // was renamed within its folder).
    struct CheckRead {
        std::optional<TextFileReadResult> read;
        bool missing = false;
        std::string newName;
    };
    static platform::Task<void> readForCheck(std::shared_ptr<ExternalChangeCoordinator> self,
                                             std::shared_ptr<ExternalChangeSubject> subject, platform::FileURL url,
                                             DiskState disk);
    void finishCheck(ExternalChangeSubject& subject, const platform::FileURL& url, const DiskState& disk,
                     CheckRead checked);
    platform::Task<void> presentConflict(TextFileReadResult read, DiskState state, platform::FileURL url);
    static platform::Task<void> runConflictPrompt(std::weak_ptr<ExternalChangeCoordinator> weakSelf,
                                                  std::shared_ptr<DocumentPrompts> prompts,
                                                  DocumentPrompts::Window window, TextFileReadResult read,
                                                  DiskState state, platform::FileURL url);
    void keepLocalChanges(ExternalChangeSubject& subject, const DiskState& state, const platform::FileURL& url);
    void reload(ExternalChangeSubject& subject, const TextFileReadResult& read, const DiskState& state,
                const platform::FileURL& url);

    void stopTimeout();

    std::chrono::milliseconds timeoutDuration_;
    std::chrono::milliseconds debounceDuration_;
    TelemetryCallback captureTelemetry_;
    Sleep sleep_;
    std::atomic<bool> isReconcilingExternalChange_{false};
    // Counts begins and ends: a timeout acts only for the reconciliation that started it.
    std::atomic<std::uint64_t> generation_{0};
    std::optional<platform::DetachedTask> timeoutTask_;
    std::optional<platform::DetachedTask> debounceTask_;
    // Raised by every debounce and cancel: only the latest wait may run its action.
    std::uint64_t debounceGeneration_ = 0;

    std::weak_ptr<ExternalChangeSubject> subject_;
    const platform::FilePresenter* presenter_ = nullptr;
    std::shared_ptr<const std::string> lastSavedContent_;
    std::optional<platform::FileModificationDate> lastSavedModDate_;
    std::optional<platform::FileChangeMonitor::Signature> seenSignature_;
    bool checkDeferred_ = false;
    bool checkRunning_ = false;
    bool checkAgain_ = false;
    // Change notices from other threads not yet scheduled as a check on the main thread.
    std::atomic<int> noticesOnTheirWay_{0};
    bool conflictPromptOpen_ = false;
    bool fileMissing_ = false;
    std::string missingFileNewName_;
};

} // namespace penvarro::documents
