#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/DocumentNotices.h"
#include "documents/DocumentPrompts.h"
#include "documents/DocumentReading.h"
#include "documents/DocumentWindowPort.h"
#include "documents/EditorTelemetryActivity.h"
#include "documents/PenvarroDocument.h"
#include "documents/SaveAttemptResult.h"
#include "documents/SaveReason.h"
#include "model/FileItem.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"

namespace penvarro::documents {

// When a window's text is saved: after the text has rested (the idle autosave), on focus loss,
// Save, Save As, before another file is shown, before the window closes, at quit, and the
// questions those may ask ("Save Changes?" for an untitled document, the save panel, closing
// after a failed save). Main thread.
//
// Entry points that may ask the user are tasks; while a save or a question runs, the idle and
// focus-loss autosaves are skipped and the other entry points wait their turn at the document's
// save gate. The idle autosave holds the policy weakly; a task holds the window's document
// controller (through `Site`) while it runs.
class DocumentSavePolicy : public std::enable_shared_from_this<DocumentSavePolicy> {
public:
    static constexpr std::chrono::milliseconds defaultIdleAutosaveDelay{30000};

    // What the save policy needs of the window's document controller.
    class Site {
    public:
        virtual ~Site() = default;
        // The window's current document, or null.
        virtual const std::shared_ptr<PenvarroDocument>& currentDocument() const = 0;
        // The editing-activity record of the current document, or null.
        virtual EditorTelemetryActivity* telemetryActivity() const = 0;
        // Shows the window's mark and subtitle for `edited`.
        virtual void setEditedIndicator(bool edited) = 0;
        // Makes the window's document anew from the text file at `url` (Save As wrote it).
        virtual void openDocument(const platform::FileURL& url) = 0;
        // A new document of the window's kind, for writing a window that has none.
        virtual std::shared_ptr<PenvarroDocument> makeDocument() const = 0;
    };

    DocumentSavePolicy(std::weak_ptr<Site> site, std::weak_ptr<DocumentWindowPort> window,
                       std::shared_ptr<DocumentPrompts> prompts, std::shared_ptr<DocumentNotices> notices,
                       std::shared_ptr<DocumentReading> reading, std::chrono::milliseconds idleAutosaveDelay);
    ~DocumentSavePolicy();
    DocumentSavePolicy(const DocumentSavePolicy&) = delete;
    DocumentSavePolicy& operator=(const DocumentSavePolicy&) = delete;

    // True while an idle autosave waits for the text to rest.
    bool hasPendingIdleAutosave() const;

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
    // The window's quit check, for its untitled text; false cancels the quit.
    platform::Task<bool> saveForTermination();

    // The save policy of the window that answers for a document at quit, or null when no
    // document window shows it.
    using WindowPolicyOf = std::function<std::shared_ptr<DocumentSavePolicy>(const PenvarroDocument&)>;
    // The quit's saves, over the open documents in list order; false cancels the quit. First
    // every titled text document whose text differs from its file is saved (where no earlier
    // version can be kept, the close question decides); the first that cannot be saved, or whose
    // save a change on disk holds back, ends the quit with an alert that names it, and the
    // documents after it keep their unsaved text. Then each document's window answers for its
    // untitled text (`saveForTermination`), the first false ending the quit. Main thread.
    static platform::Task<bool> saveForQuit(std::vector<std::shared_ptr<platform::Document>> documents,
                                            WindowPolicyOf windowPolicyOf);
    // Restarts the idle autosave of `document`.
    void scheduleIdleAutosave(const std::shared_ptr<PenvarroDocument>& document);
    void cancelIdleAutosave();
    // While the answer lives, the idle and focus-loss autosaves are skipped, as while a save or
    // a question of the policy runs (a question about the document is open elsewhere).
    std::shared_ptr<void> pauseAutosaves();

private:
    platform::Task<SaveAttemptResult> handleManualSaveRequired(std::shared_ptr<PenvarroDocument> document,
                                                               bool allowPrompt);
    // "Save Changes?" (do you want to save …) for an untitled document with text; true when the
    // caller may go on.
    platform::Task<bool> promptToSaveUntitled(model::FileItem file);
    platform::Task<bool> runSaveAsPanel(model::FileItem file);
    platform::Task<bool> writeDocumentData(platform::FileURL url);
    platform::Task<bool> confirmCloseAfterSaveFailure();
    // For a window showing an untitled document: true when the caller may drop it (it holds no
    // text, or the user saved or discarded it at "Save Changes?"); none when the window's file
    // is not untitled (or there is none).
    platform::Task<std::optional<bool>> mayDropUntitled();
    // True while a save, a prompt or a panel of this policy runs.
    bool isBusy() const;
    // The window's controller, for a question to attach to; null without a window.
    DocumentPrompts::Window promptWindow() const;

    std::weak_ptr<Site> site_;
    std::weak_ptr<DocumentWindowPort> window_;
    // Every question the policy asks (over the alerts and save panel).
    std::shared_ptr<DocumentPrompts> prompts_;
    std::shared_ptr<DocumentNotices> notices_;
    std::shared_ptr<DocumentReading> reading_;
    std::chrono::milliseconds idleAutosaveDelay_;
    std::optional<platform::DetachedTask> idleAutosaveTask_;
    int busyDepth_ = 0;
};

} // namespace penvarro::documents
