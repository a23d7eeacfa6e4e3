#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/DocumentEditPort.h"
#include "documents/DocumentNotice.h"
#include "documents/DocumentPrompts.h"
#include "documents/DocumentWindowPort.h"
#include "documents/EditorTelemetryActivity.h"
#include "documents/PenvarroDocument.h"
#include "documents/SaveAttemptResult.h"
#include "documents/SaveDialogPresenter.h"
#include "documents/SaveReason.h"
#include "documents/TextFileReadSharing.h"
#include "documents/UnsavedTextJournal.h"
#include "model/FileItem.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileSystemError.h"
#include "platform/FileURL.h"
#include "platform/Log.h"
#include "platform/Observation.h"
#include "platform/Result.h"

namespace penvarro::model {
struct EditorContentChange;
} // namespace penvarro::model

namespace penvarro::documents {

// What a window's document controller is made with.
struct DocumentControllerServices {
    // Every document the controller makes gets these (version history and alerts required).
    PenvarroDocumentServices document;
    // The Save As panel (required for Save As and the untitled prompt).
    std::shared_ptr<SaveDialogPresenter> saveDialog;
    // The application's list of open documents and recent files; the shared one when null.
    platform::DocumentRegistry* documentRegistry = nullptr;
    // The clock of the editing-activity records; the steady clock when empty.
    EditorTelemetryActivity::Clock activityClock;
    // Where opened files are read; the shared one when null.
    TextFileReadSharing* textFileReads = nullptr;
};

// The document side of one document window: which document the window holds, its edited mark,
// and when its text is saved (Save, Save As, after the text has rested, on focus loss, before
// another file is shown, before the window closes, at quit). Main thread.
//
// Entry points that may ask the user are tasks; while a save or a question runs, the idle and
// focus-loss autosaves are skipped and the other entry points wait their turn at the document's
// save gate. Everything the controller gives away (document callbacks, the idle autosave) holds
// it weakly; callers keep it alive while they await it.
// Wider than 40: the one way the window's views, menus and state reach its document.
class DocumentController : public DocumentEditPort, public std::enable_shared_from_this<DocumentController> {
public:
    static constexpr std::chrono::milliseconds defaultIdleAutosaveDelay{30000};
    // The name the Save As panel and the untitled prompt propose for a file without a name.
    static constexpr const char* untitledFileName = "Untitled.md";

    static std::shared_ptr<DocumentController> create(
        std::weak_ptr<DocumentWindowPort> window, DocumentControllerServices services,
        std::chrono::milliseconds idleAutosaveDelay = defaultIdleAutosaveDelay);
    ~DocumentController() override;
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    // --- Fields ---
    // The window this controller belongs to; null once it is gone.
    std::shared_ptr<DocumentWindowPort> window() const { return window_.lock(); }
    // The one document this window owns, or null. A document whose text is still being read is
    // not current yet: nothing edits or saves it before its text has arrived.
    const std::shared_ptr<PenvarroDocument>& currentDocument() const { return currentDocument_; }
    // True while the window's file is read in the background (its document becomes current
    // when the text arrives). Observable: a read under observation tracking is told when the
    // read starts or ends.
    bool isReadingContent() const {
        readingPoint_.access();
        return readingDocument_ != nullptr;
    }
    // True from the moment the window is asked for another document (or to read its file back)
    // until that text is there: the editor still shows the text it had, which must take no
    // edits then, since they would reach no document. Observable.
    bool holdsEdits() const override {
        holdPoint_.access();
        return editsHeld_;
    }
    std::optional<model::UUID> textReloadToken() const override;
    // Ends when no read of the window's file runs any more (at once when none does): the text
    // arrived, the read failed, or it was dropped for another file or the window's close.
    platform::Task<void> waitForContent();
    // The command-line server's "file closed" signal (clients waiting for a file end when it
    // leaves the window); empty when the application has no server.
    std::function<void(const platform::FileURL&)> signalFileClosed;
    // Moves an item to the Trash through the window's file operations, which save the document
    // first and close it afterwards; fails with ECANCELED when that save was refused or failed.
    // Set by the window; without it nothing is moved.
    std::function<platform::Task<platform::Result<platform::FileURL, platform::FileSystemError>>(platform::FileURL)>
        moveFileToTrash;
    // When set, the save before switching files answers with it instead of saving.
    std::function<bool()> saveOverride;
    // Set by back and forward navigation around its openFile, so that the open records no history.
    bool isNavigating = false;
    // When set, no document is made, attached or adopted; files still show in the window.
    bool documentFrameworkDisabled = false;
    // The document was just reloaded from disk; the next change with that text is the editor's echo.
    bool isReloadingExternalContent() const { return reloadedText_ != nullptr; }
    // The editing-activity record of the current document, or null.
    EditorTelemetryActivity* telemetryActivity() const { return telemetryActivity_.get(); }
    std::chrono::milliseconds idleAutosaveDelay() const { return idleAutosaveDelay_; }
    // True while an idle autosave waits for the text to rest.
    bool hasPendingIdleAutosave() const;
    const DocumentControllerServices& services() const { return services_; }

    // --- Documents ---
    // Shows the file at `url` in this window. False when the save before switching was refused
    // or failed (nothing changed then); true otherwise, also when the file was already shown
    // (a read of it still running goes on). Ends once the window shows the file, without
    // waiting for its text: the file is read in the background (waitForContent).
    platform::Task<bool> openFile(platform::FileURL url);
    // Replaces the window's file by a new untitled document; answers the item the window shows
    // afterwards.
    platform::Task<model::FileItem> createUntitledDocument();
    // Takes over a document the document framework made for this window (opened through the
    // framework); the window has already set its file to the item for `url`. The file is read
    // in the background; the document becomes current when its text arrives.
    void adoptDocument(std::shared_ptr<PenvarroDocument> document, std::optional<platform::FileURL> url);
    // Takes over an untitled document the framework made for this window.
    void attachDocument(std::shared_ptr<PenvarroDocument> document);
    // Ends ("close" summary) and closes the current document.
    void detachDocument();
    // Stops the idle autosave and the document's external-change machinery and clears its
    // callbacks, and drops a read still running; the window calls it when it closes.
    void stopObservingDocument();
    // DocumentEditPort. The current document's text (kept ready for the editor's change sets).
    std::shared_ptr<const std::string> contentForEditor() override;
    // The editor's text for the file with id `fileID` is now `text` (the editor's whole text,
    // as after a resynchronisation); a change for another file is dropped.
    void contentDidChange(const std::string& fileID, std::string text) override;
    // The same for one change the editor page reported: its change set is applied to the
    // buffer, so the cost is the change's, not the document's. When the buffer is not in step
    // with the text the set was made for, or the page sent its whole text, the whole text is
    // taken.
    void contentDidChange(const std::string& fileID, const model::EditorContentChange& change) override;

    // --- Saving ---
    platform::Task<SaveAttemptResult> saveWithReason(SaveReason reason, std::optional<std::string> summaryLabel,
                                                     bool showErrorAlert, bool allowManualSavePrompt);
    // The Save command (Save As for an untitled document).
    platform::Task<void> saveManually();
    // The Save As command for the window's `file`.
    platform::Task<void> saveAs(model::FileItem file);
    // The window stopped being the active window.
    platform::Task<void> autosaveOnFocusLost();
    // True when the window may drop its current document (before another file, a new
    // document, deleting or closing the file).
    platform::Task<bool> saveBeforeSwitch();
    // The window's answer to whether it may close.
    platform::Task<bool> saveOnWindowClose();
    // The window's quit check; false cancels the quit.
    platform::Task<bool> saveForTermination();
    // "Save Changes?" (do you want to save …) for an untitled document with text; true when the caller may go on.
    platform::Task<bool> promptToSaveUntitled(model::FileItem file);
    // Restarts the idle autosave of `document`.
    void scheduleIdleAutosave(const std::shared_ptr<PenvarroDocument>& document);
    // While the answer lives, the idle and focus-loss autosaves are skipped, as while a save or
    // a question of the controller runs (a question about the document is open elsewhere).
    std::shared_ptr<void> pauseAutosaves();

    // True while the window's document may not be edited: its file is not text, or its bytes
    // would not survive a save (the bar says which). Observable.
    bool isTextReadOnly() const {
        readOnlyPoint_.access();
        return textReadOnly_;
    }

    // --- The window's bar ---
    // What the bar above the text tells; none when it is hidden. Observable.
    std::optional<DocumentNotice> notice() const {
        noticePoint_.access();
        return notice_;
    }
    // Shows `notice` in place of what the bar showed.
    void showNotice(DocumentNotice notice);
    // Hides the bar.
    void dismissNotice();
    // The bar's "Discard": drops text put back from an earlier session and shows the file's
    // saved text again (an untitled document becomes empty). The file is read on the
    // background pool.
    void discardRestoredText();
    // Reads the current document's file again, on the background pool, and makes its text the
    // document's (Revert to Saved). The editor takes no edits meanwhile; a read overtaken by
    // another document or revert changes nothing. Fails with the read's error, nothing changed.
    platform::Task<platform::Result<void, FileError>> revertToSavedFile();
    // Makes the window's new untitled document hold `entry`'s kept text (the bar tells so).
    // For a file's text, `whyNotInFile` says why the file cannot take it back (empty: the file
    // no longer exists).
    void restoreUntitledText(const UnsavedTextEntry& entry, const std::string& whyNotInFile = {});

    // --- Following the window's file ---
    // The item at `oldURL` is now at `newURL`: when the window's file is it or lies inside it,
    // the window's item (same id and reload token) and the document follow, and the new URL
    // becomes a recent document. Anything else changes nothing.
    void updateDocumentURL(const platform::FileURL& oldURL, const platform::FileURL& newURL);
    // True when the window's file is one of `urls` or lies inside one (whole path components;
    // "/" holds everything); false without a file.
    bool currentFileIsAtOrInside(const std::vector<platform::FileURL>& urls) const;
    // The items at `urls` are gone: when the window's file was among them, a client waiting
    // for it is told, the document closes unsaved and the window shows no file.
    void closeCurrentFileIfAffected(const std::vector<platform::FileURL>& urls);
    // The window's Close File command: saves (or asks, for an untitled document with text)
    // and leaves the window without a file; a refused save leaves everything as it was.
    platform::Task<void> closeCurrentFile();
    // Moves the window's file to the Trash; where it went, or none (a refused save is silent,
    // other failures are logged).
    platform::Task<std::optional<platform::FileURL>> moveCurrentFileToTrash();
    // Where `current` is after the item at `oldURL` moved to `newURL`: `newURL` for the item
    // itself, the rest of the path below it for something inside, none otherwise.
    static std::optional<platform::FileURL> repointedURL(const platform::FileURL& current,
                                                         const platform::FileURL& oldURL,
                                                         const platform::FileURL& newURL);

    // --- Steps (public for the window layer's file following) ---
    // Makes the document for a text file already set as the window's file and starts reading
    // it; the document is installed when its text arrives.
    void openDocument(const platform::FileURL& url);
    // Shows the window's mark and subtitle for `edited`.
    void setEditedIndicator(bool edited);

private:
    DocumentController(std::weak_ptr<DocumentWindowPort> window, DocumentControllerServices services,
                       std::chrono::milliseconds idleAutosaveDelay);

    platform::DocumentRegistry& registry() const;
    std::shared_ptr<PenvarroDocument> makeDocument() const;
    // Reads the file in the background; the document is installed when its text arrives,
    // unless another file was chosen or the window closed meanwhile.
    void readInitialContent(std::shared_ptr<PenvarroDocument> document, const platform::FileURL& url);
    // The read of the document's file ended: its text goes into the document and the document
    // becomes current; a file that exists but could not be read is shown as one the window
    // cannot open, and the document is dropped.
    // `text` is the read text, copied off the main thread (the read may be shared).
    // `kept` is the unsaved text an earlier session kept for the file, read with it.
    void finishReading(std::shared_ptr<PenvarroDocument> document, const platform::FileURL& url,
                       const TextFileReadSharing::Outcome& outcome, std::shared_ptr<const std::string> text,
                       std::optional<UnsavedTextEntry> kept);
    // The text kept under `key` for the file at `url`, when it may be offered (any thread).
    static std::optional<UnsavedTextEntry> readKeptText(UnsavedTextJournal& journal, const std::string& key,
                                                        const platform::FileURL& url);
    // Puts the read text into the document; false when the file exists but could not be read
    // (the document must not be used then).
    bool applyInitialContent(PenvarroDocument& document, const platform::FileURL& url,
                             const TextFileReadSharing::Outcome& outcome, std::shared_ptr<const std::string> text);
    // Drops a read still running: its document is closed unread and its result ignored.
    void dropRunningRead();
    // Takes the document out of the window and the list of open documents, and closes it.
    void discardDocument(const std::shared_ptr<PenvarroDocument>& document);
    // Wakes whoever waits for the read's end.
    void endReading();
    // Brings the edit hold in line with what runs (an open, a read, a revert); when it starts,
    // the editor turns read-only at once.
    void updateEditHold();
    // Counts an open or a revert of the controller while it runs.
    struct HoldScope {
        HoldScope(DocumentController& controller, int& depth);
        ~HoldScope();
        HoldScope(const HoldScope&) = delete;
        HoldScope& operator=(const HoldScope&) = delete;
        DocumentController& controller;
        int& depth;
    };
    TextFileReadSharing& textFileReads() const;
    void makeUntitledDocument();
    void installDocumentCallbacks(const std::shared_ptr<PenvarroDocument>& document);
    void startTelemetryActivity(const std::optional<model::FileItem>& file,
                                const std::shared_ptr<const std::string>& text);
    void handleExternalChange();
    void handleSaveCompleted();
    // The current document's file went missing or came back: the bar follows.
    void handleFileMissingChanged();
    // The document, when a change for `fileID` is for the window's current file.
    std::shared_ptr<PenvarroDocument> documentForChange(const std::string& fileID) const;
    // After the buffer took a change: the reload echo, the edited state, the idle autosave.
    // `recordActivity` counts the change in the editing activity.
    void contentChanged(const std::shared_ptr<PenvarroDocument>& document, const std::function<void()>& recordActivity);
    void cancelIdleAutosave();
    // Puts back the unsaved text an earlier session kept for the file just read, unless another
    // window took it meanwhile.
    void restoreUnsavedText(PenvarroDocument& document, const platform::FileURL& url, UnsavedTextEntry entry);
    // Tells in the bar when the file just read opened read-only, or has mixed line endings.
    void noteFileFidelity(const PenvarroDocument& document, const platform::FileURL& url);
    void setTextReadOnly(bool value);
    // An automatic save failed: the bar says why, once per cause.
    void noteBackgroundSaveFailure(const PenvarroDocument& document, const DocumentSaveError& error);
    void noteSaveSucceeded();
    // Unsaved text could not be written to the journal: the bar says so, once.
    void noteJournalUnavailable(const std::string& reason);
    void showInOtherViewer(const model::FileItem& item);
    void noteFileLeftWindow(const std::optional<model::FileItem>& previous, const std::optional<model::FileItem>& next);
    platform::Task<SaveAttemptResult> handleManualSaveRequired(std::shared_ptr<PenvarroDocument> document,
                                                               bool allowPrompt);
    platform::Task<bool> runSaveAsPanel(model::FileItem file);
    platform::Task<bool> writeDocumentData(platform::FileURL url);
    platform::Task<bool> confirmCloseAfterSaveFailure();
    // For a window showing an untitled document: true when the caller may drop it (it holds no
    // text, or the user saved or discarded it at "Save Changes?"); none when the window's file
    // is not untitled (or there is none).
    platform::Task<std::optional<bool>> mayDropUntitled();
    // True while a save, a prompt or a panel of this controller runs.
    bool isBusy() const;

    std::weak_ptr<DocumentWindowPort> window_;
    DocumentControllerServices services_;
    // Every question the controller asks (over the services' alerts and save panel).
    std::shared_ptr<DocumentPrompts> prompts_;
    // The type of a new document, and of one saved without a type of its own.
    static constexpr const char* plainTextType = "text/plain";
    std::chrono::milliseconds idleAutosaveDelay_;
    std::shared_ptr<PenvarroDocument> currentDocument_;
    // The text the last reload from disk put in the buffer; null when no echo is expected.
    std::shared_ptr<const std::string> reloadedText_;
    std::unique_ptr<EditorTelemetryActivity> telemetryActivity_;
    std::optional<platform::DetachedTask> idleAutosaveTask_;
    int busyDepth_ = 0;
    // The document whose file is being read, the read, and its end for those who wait for it;
    // the generation tells a read that ended after another began from the current one.
    std::shared_ptr<PenvarroDocument> readingDocument_;
    std::optional<platform::DetachedTask> readTask_;
    std::optional<platform::AsyncEvent> readEnded_;
    std::uint64_t readGeneration_ = 0;
    platform::ObservationPoint readingPoint_;
    // Opens and reverts under way; the hold they make, as last told.
    int openingDepth_ = 0;
    int revertingDepth_ = 0;
    bool editsHeld_ = false;
    platform::ObservationPoint holdPoint_;
    std::optional<DocumentNotice> notice_;
    platform::ObservationPoint noticePoint_;
    bool textReadOnly_ = false;
    platform::ObservationPoint readOnlyPoint_;
    // The cause of the failed automatic save the bar told of, until a save succeeds.
    std::string toldSaveFailure_;
    bool toldJournalUnavailable_ = false;
    std::uint64_t journalObserver_ = 0;
};

} // namespace penvarro::documents
