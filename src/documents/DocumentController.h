#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/DocumentEditPort.h"
#include "documents/DocumentNotices.h"
#include "documents/DocumentReading.h"
#include "documents/DocumentSavePolicy.h"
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
    // How a file whose name decides nothing opens, looked at on the disk (run off the main
    // thread); model::FileOpenability::classifyURL when empty.
    DocumentReading::FileLook fileLook;
};

// The document side of one document window: which document the window holds, its edited mark,
// the editor's edits, and the window's file followed through renames, moves and deletion. Its
// parts have their own state: `savePolicy()` (when the text is saved, and the questions that
// asks), `reading()` (the file's read, the edit hold, reading it back) and `notices()` (the bar
// above the text). Main thread.
//
// Everything the controller gives away (document callbacks, the idle autosave) holds it
// weakly; callers keep it alive while they await it.
class DocumentController : public DocumentEditPort,
                           public DocumentSavePolicy::Site,
                           public DocumentReading::Site,
                           public std::enable_shared_from_this<DocumentController> {
public:
    static std::shared_ptr<DocumentController> create(
        std::weak_ptr<DocumentWindowPort> window, DocumentControllerServices services,
        std::chrono::milliseconds idleAutosaveDelay = DocumentSavePolicy::defaultIdleAutosaveDelay);
    ~DocumentController() override;
    DocumentController(const DocumentController&) = delete;
    DocumentController& operator=(const DocumentController&) = delete;

    // --- Fields ---
    // The window this controller belongs to; null once it is gone.
    std::shared_ptr<DocumentWindowPort> window() const { return window_.lock(); }
    // The one document this window owns, or null. A document whose text is still being read is
    // not current yet: nothing edits or saves it before its text has arrived.
    const std::shared_ptr<PenvarroDocument>& currentDocument() const override { return currentDocument_; }
    // When the window's text is saved.
    const std::shared_ptr<DocumentSavePolicy>& savePolicy() const { return savePolicy_; }
    // The read of the window's file, the edit hold, reading the file back.
    const std::shared_ptr<DocumentReading>& reading() const { return reading_; }
    // What the bar above the text tells.
    const std::shared_ptr<DocumentNotices>& notices() const { return notices_; }
    // DocumentEditPort: the reading's edit hold.
    bool holdsEdits() const override { return reading_->holdsEdits(); }
    std::optional<model::UUID> textReloadToken() const override;
    // The command-line server's "file closed" signal (clients waiting for a file end when it
    // leaves the window); empty when the application has no server.
    std::function<void(const platform::FileURL&)> signalFileClosed;
    // Moves an item to the Trash through the window's file operations, which save the document
    // first and close it afterwards; fails with ECANCELED when that save was refused or failed.
    // Set by the window; without it nothing is moved.
    std::function<platform::Task<platform::Result<platform::FileURL, platform::FileSystemError>>(platform::FileURL)>
        moveFileToTrash;
    // Set by back and forward navigation around its openFile, so that the open records no history.
    bool isNavigating = false;
    // The editing-activity record of the current document, or null.
    EditorTelemetryActivity* telemetryActivity() const override { return telemetryActivity_.get(); }
    const DocumentControllerServices& services() const { return services_; }

    // --- Documents ---
    // Shows the file at `url` in this window. False when the save before switching was refused
    // or failed (nothing changed then); true otherwise, also when the file was already shown
    // (a read of it still running goes on). Ends once the window shows the file, without
    // waiting for its text: the file is read in the background (DocumentReading::waitForContent).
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
    // Ends ("close" summary) and closes the current document; the window calls it when it
    // closes, so that the document no longer watches its file.
    void detachDocument();
    // Stops the idle autosave and the document's external-change machinery and clears its
    // callbacks, and drops a read still running (the first step of detachDocument).
    void stopObservingDocument();
    // DocumentEditPort. The current document's text (kept ready for the editor's change sets).
    std::shared_ptr<const std::string> contentForEditor() override;
    // The editor's text for the file with id `fileID` is now `text` (the editor's whole text,
    // as after a resynchronisation); a change for another file is dropped.
    void contentDidChange(const std::string& fileID, std::string text) override;
    // Typing into a file that opened read-only brings its bar back, if it was dismissed.
    void typingRefused() override;
    // The same for one change the editor page reported: its change set is applied to the
    // buffer, so the cost is the change's, not the document's. When the buffer is not in step
    // with the text the set was made for, or the page sent its whole text, the whole text is
    // taken.
    void contentDidChange(const std::string& fileID, const model::EditorContentChange& change) override;

    // --- Following the window's file ---
    // The item at `oldURL` is now at `newURL`: when the window's file is it or lies inside it,
    // the window's item (same id and reload token) and the document follow, and the new URL
    // becomes a recent document. Anything else changes nothing.
    void updateDocumentURL(const platform::FileURL& oldURL, const platform::FileURL& newURL);
    // True when the window's file is one of `urls` or lies inside one (whole path components;
    // "/" holds everything); false without a file.
    bool currentFileIsAtOrInside(const std::vector<platform::FileURL>& urls) const;
    // The window's file; none without one.
    std::optional<platform::FileURL> currentFileURL() const;
    // The items at `urls` are gone: when the window's file was among them, a client waiting
    // for it is told, the document closes unsaved and the window shows no file.
    void closeCurrentFileIfAffected(const std::vector<platform::FileURL>& urls);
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
    void openDocument(const platform::FileURL& url) override;

private:
    DocumentController(std::weak_ptr<DocumentWindowPort> window, DocumentControllerServices services);

    platform::DocumentRegistry& registry() const;
    // DocumentSavePolicy::Site.
    std::shared_ptr<PenvarroDocument> makeDocument() const override;
    // DocumentReading::Site: the read document's text arrived.
    void installReadDocument(const std::shared_ptr<PenvarroDocument>& document) override;
    // Shows the window's mark and subtitle for `edited`.
    void setEditedIndicator(bool edited) override;
    void makeUntitledDocument();
    void installDocumentCallbacks(const std::shared_ptr<PenvarroDocument>& document);
    void startTelemetryActivity(const std::optional<model::FileItem>& file,
                                const std::shared_ptr<const std::string>& text);
    void handleExternalChange();
    void handleSaveCompleted();
    // The document, when a change for `fileID` is for the window's current file.
    std::shared_ptr<PenvarroDocument> documentForChange(const std::string& fileID) const;
    // After the buffer took a change: the reload echo, the edited state, the idle autosave.
    // `recordActivity` counts the change in the editing activity.
    void contentChanged(const std::shared_ptr<PenvarroDocument>& document, const std::function<void()>& recordActivity);
    // DocumentReading::Site too: the window shows the file in its viewer, with no document.
    void showInOtherViewer(const model::FileItem& item) override;
    void noteFileLeftWindow(const std::optional<model::FileItem>& previous, const std::optional<model::FileItem>& next);

    std::weak_ptr<DocumentWindowPort> window_;
    DocumentControllerServices services_;
    std::shared_ptr<DocumentNotices> notices_;
    std::shared_ptr<DocumentReading> reading_;
    std::shared_ptr<DocumentSavePolicy> savePolicy_;
    // The type of a new document.
    static constexpr const char* plainTextType = "text/plain";
    std::shared_ptr<PenvarroDocument> currentDocument_;
    // The text the last reload from disk put in the buffer; null when no echo is expected.
    std::shared_ptr<const std::string> reloadedText_;
    std::unique_ptr<EditorTelemetryActivity> telemetryActivity_;
    std::uint64_t journalObserver_ = 0;
};

} // namespace penvarro::documents
