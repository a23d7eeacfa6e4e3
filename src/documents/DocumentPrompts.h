#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/AlertPresenter.h"
#include "documents/ClosePrompt.h"
#include "documents/SaveDialogPresenter.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"

namespace penvarro::documents {

// Every question the documents layer puts to the user, and every message it shows them: the
// texts, the buttons and what each answer means live here and nowhere else in the layer. A
// document or controller opens no dialog itself; it asks this. The window layer answers through
// the two presenters it provides (window-modal message dialogs, the file chooser); tests script
// them. No GTK. Main thread.
//
// `window` is the window the question attaches to; null for the application's active window.
class DocumentPrompts {
public:
    DocumentPrompts(std::shared_ptr<AlertPresenter> alerts, std::shared_ptr<SaveDialogPresenter> saveDialog)
        : alerts_(std::move(alerts)), saveDialog_(std::move(saveDialog)) {}

    using Window = std::shared_ptr<platform::DocumentWindowController>;

    // Whether there is anyone to ask: without an alert presenter every question is answered
    // with its cautious choice (keep, cancel) and every message is dropped.
    bool canAsk() const { return alerts_ != nullptr; }
    // Whether a question without a window has a window to appear on.
    bool hasActiveWindow() const { return alerts_ && alerts_->hasActiveWindow(); }
    // Whether there is a save panel to ask where to save.
    bool hasSavePanel() const { return saveDialog_ != nullptr; }

    // The file changed on disk while the document has unsaved changes. True: reload from disk;
    // false: keep the user's changes (also when the question was dismissed or failed).
    platform::Task<bool> askReloadAfterExternalChange(std::string fileName, Window window);
    // The text holds characters the file's encoding cannot represent. True: convert to UTF-8.
    platform::Task<bool> askConvertToUTF8(std::string encodingName, Window window);

    // The close prompt of a document whose changes were not saved automatically: the question
    // about the file (`title`) and why it is asked (`explanation`).
    struct ClosePromptTexts {
        std::string title;
        std::string explanation;
    };
    static ClosePromptTexts closePromptTexts(const std::string& name);
    // Asks whether to save those changes before closing.
    platform::Task<ClosePromptChoice> askToSaveBeforeClose(ClosePromptTexts texts, Window window);
    // Asks whether to save an untitled document with text (Save, Discard, Cancel).
    platform::Task<ClosePromptChoice> askToSaveUntitled(std::string name, Window window);
    // The save before closing failed. True: close and discard the changes; false: keep the window.
    platform::Task<bool> askToDiscardAfterFailedSave(Window window);
    // The save panel for a document without a file (or saved elsewhere): where to save it,
    // none when cancelled or when there is no panel.
    platform::Task<std::optional<platform::FileURL>> chooseSaveLocation(std::string proposedName,
                                                                        std::optional<platform::FileURL> directory,
                                                                        Window window);
    // Tells that the document `name` could not be saved, and why.
    platform::Task<void> tellSaveFailed(std::string name, std::string reason, Window window);
    // Tells that the document `name` could not be opened, and why; returns at once.
    void tellOpenFailed(std::string name, std::string reason, Window window);

    // The save of the document `name` failed, and why: the notice tellSaveFailed shows.
    static Alert saveFailedNotice(const std::string& name, std::string reason, Window window);
    // The document `name` could not be opened, and why: the notice tellOpenFailed shows.
    static Alert openFailedNotice(const std::string& name, std::string reason, Window window);

    // --- The texts the layers above show through their own presenters ---

    // Revert to Saved: whether to throw away the changes since the last save (first button:
    // revert), and why the file could not be read back.
    static Alert revertToSavedQuestion(const std::string& name, Window window);
    static Alert revertFailedNotice(const std::string& name, std::string reason, Window window);
    // Printing or exporting the document failed, and why.
    static Alert printFailedNotice(const std::string& jobName, std::string reason, Window window);
    static Alert exportFailedNotice(const std::string& pdfName, std::string reason, Window window);
    // The PDF `pdfName` was written without some of the document's pictures: each as the
    // document names it (path) with why (reason: "notFound", "refused", "tooLarge",
    // "unfinished"), at most ten of them named.
    static Alert exportLeftOutPicturesNotice(const std::string& pdfName,
                                             const std::vector<std::pair<std::string, std::string>>& pictures,
                                             Window window);
    // A quit's save was held back by a change on disk: the quit stops and says so.
    static Alert quitSaveHeldBackNotice(const std::string& name, Window window);
    // Reverting to a stored version throws away the unsaved edits (first button: revert).
    static Alert revertToVersionQuestion();
    // Files that could not be opened, each by name with why.
    struct OpenFailureText {
        std::string name;
        std::string reason;
    };
    static Alert openFailuresNotice(const std::vector<OpenFailureText>& failures);
    // An Open Recent entry could not be opened: `message` says which and why.
    static Alert openRecentFailedNotice(std::string message);
    // Unsaved text of an earlier session could not be read and was set aside in `folder`.
    static Alert keptAsideTextNotice(const std::string& folder, Window window);

private:
    // "Save Changes?" with `question` beneath it: Save, Discard or Cancel (also when dismissed).
    platform::Task<ClosePromptChoice> askToSaveChanges(std::string question, Window window);

    std::shared_ptr<AlertPresenter> alerts_;
    std::shared_ptr<SaveDialogPresenter> saveDialog_;
};

} // namespace penvarro::documents
