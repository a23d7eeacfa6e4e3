/*
 * Runs the document side of one editor window: it swaps the document the window holds, feeds the
 * editor's edits into that document's text buffer and keeps the edited mark, journal entry and
 * idle autosave in step with the text. A switch first lets the save policy finish, then detaches
 * the old document, then starts a background read; installReadDocument makes the new document
 * current once its text has arrived. Edits enter through contentDidChange, update the buffer and
 * meet in contentChanged, which compares the text with the saved text. After every co_await the
 * window is locked again, because it may have closed meanwhile.
 */
#include "documents/DocumentController.h"
#include "documents/DocumentLogs.h"

#include "model/EditorContentChange.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

// Builds the controller in two steps, because the reading and the save policy need a weak
// reference to it and that exists only once a shared_ptr owns the object. The order of the parts
// matters too: the notices go into the reading, and both go into the save policy. A controller
// made by the constructor alone would have null parts.
std::shared_ptr<DocumentController> DocumentController::create(std::weak_ptr<DocumentWindowPort> window,
                                                               DocumentControllerServices services,
                                                               std::chrono::milliseconds idleAutosaveDelay) {
    std::shared_ptr<DocumentController> controller(new DocumentController(std::move(window), std::move(services)));
    auto& self = *controller;
    // Every question the parts ask (over the services' alerts and save panel).
    auto prompts = std::make_shared<DocumentPrompts>(self.services_.document.alerts, self.services_.saveDialog);
    self.notices_ = std::make_shared<DocumentNotices>();
    self.reading_ = std::make_shared<DocumentReading>(
        std::weak_ptr<DocumentReading::Site>(controller), self.window_, self.registry(),
        self.services_.textFileReads ? *self.services_.textFileReads : TextFileReadSharing::shared(),
        self.services_.document.journal, prompts, self.notices_, self.services_.fileLook);
    self.savePolicy_ = std::make_shared<DocumentSavePolicy>(std::weak_ptr<DocumentSavePolicy::Site>(controller),
                                                            self.window_, prompts, self.notices_, self.reading_,
                                                            idleAutosaveDelay);
    // The observer holds the controller weakly, so the journal does not keep a closed window's
    // controller alive. The returned id is kept for the destructor, which takes the observer out
    // again.
    if (const auto& journal = self.services_.document.journal) {
        std::weak_ptr<DocumentController> weak = controller;
        self.journalObserver_ = journal->addWriteFailureObserver([weak](const std::string& reason) {
            auto self = weak.lock();
            // Only a window with unsaved text has anything to lose.
            if (!self || !self->currentDocument_ || self->currentDocument_->contentMatchesSavedContent()) return;
            self->notices_->noteJournalUnavailable(reason);
        });
    }
    return controller;
}

DocumentController::DocumentController(std::weak_ptr<DocumentWindowPort> window, DocumentControllerServices services)
    : window_(std::move(window)), services_(std::move(services)) {
    // This must be settled before the first document is made, since makeDocument passes
    // services_.document on as it stands. A function given by the caller is kept.
    if (!services_.document.telemetryFileProperties) {
        // Save events describe the file the way every other event does.
        services_.document.telemetryFileProperties = [](const FileURL& url) {
            return EditorTelemetryActivity::filePropertiesFor(model::FileItem::forFile(url));
        };
    }
}

DocumentController::~DocumentController() {
    // The id stays 0 when there was no journal to observe, and then there is nothing to remove.
    if (journalObserver_ && services_.document.journal) {
        services_.document.journal->removeWriteFailureObserver(journalObserver_);
    }
}

platform::DocumentRegistry& DocumentController::registry() const {
    return services_.documentRegistry ? *services_.documentRegistry : platform::DocumentRegistry::shared();
}

std::shared_ptr<PenvarroDocument> DocumentController::makeDocument() const {
    return PenvarroDocument::create(services_.document);
}

// --- Opening ---

Task<bool> DocumentController::openFile(FileURL url) {
    // Keeps the controller alive across the suspension below, even when the caller lets go of it.
    auto self = shared_from_this();
    // The comparison with the window's file, the history entry and the recent-files entry all use
    // this standardized form.
    const FileURL target = url.standardized();
    {
        // The block drops the strong reference to the window before the coroutine suspends, so a
        // long save does not keep a closed window alive. Opening the file already shown ends here,
        // with no save and no second read.
        auto window = window_.lock();
        if (!window) co_return false;
        auto current = window->file();
        if (current && current->url() == target) co_return true;
    }
    // From here until the file's text is there (or the open is refused), the editor shows a
    // text that is on its way out.
    auto hold = reading_->holdEdits();

    // Nothing of the window has changed up to here, so a refused or failed save can simply return
    // false and leave the old file and document in place.
    auto switchSave = savePolicy_->saveBeforeSwitch();
    if (!co_await std::move(switchSave)) co_return false;

    auto window = window_.lock();
    if (!window) co_return false;
    const model::FileItem item = model::FileItem::forFile(target);
    // Taken before setFile replaces it; both the history and the "file closed" signal need the
    // file that was shown until now.
    const auto previous = window->file();
    // Both ends of the step are recorded: going from a.txt to b.txt records a.txt, then b.txt. An
    // untitled previous file has no URL and is left out.
    if (!isNavigating) {
        if (previous && previous->url()) window->navigationHistory().recordVisit(*previous->url());
        window->navigationHistory().recordVisit(target);
    }
    if (item.openability() == model::FileOpenability::textEditor) {
        // The file is set before the document is made, so that once the read installs the
        // document, the window's file is already the one its callbacks, telemetry and edits are
        // matched with.
        window->setFile(item);
        openDocument(target);
    } else {
        showInOtherViewer(item);
    }
    // Asks the window for its file again instead of using the item, so the signal goes by what the
    // window really shows now.
    noteFileLeftWindow(previous, window->file());
    registry().noteNewRecentDocumentURL(target);
    co_return true;
}

void DocumentController::showInOtherViewer(const model::FileItem& item) {
    auto window = window_.lock();
    if (!window) return;
    window->hideFindBar();
    window->resetFindBar();
    // Told to whoever follows the editor (the menus), as any other change of it.
    window->forgetEditor();
    // The old document is closed while the window still has its old file; the new item is set
    // last, with no document behind it.
    detachDocument();
    window->setFile(item);
}

void DocumentController::noteFileLeftWindow(const std::optional<model::FileItem>& previous,
                                            const std::optional<model::FileItem>& next) {
    // A command-line client waiting for the file ends once the file leaves the window, whatever
    // replaced it.
    if (!previous || !previous->url() || !signalFileClosed) return;
    // Going from a.txt to a.txt sends nothing. Going from a.txt to an untitled item does send the
    // signal, because an absent URL differs from a present one.
    if (next && next->url() == previous->url()) return;
    signalFileClosed(*previous->url());
}

// Between the detach here and the end of the read the window has no current document. Changes the
// editor reports in that time find none in documentForChange and are dropped.
void DocumentController::openDocument(const FileURL& url) {
    detachDocument();
    auto document = makeDocument();
    document->setFileURL(url);
    document->setFileType(documentTypeIdentifier(url));
    // Listed with its window at once: another open of the file while it is read finds this
    // window instead of making a second document.
    registry().addDocument(document);
    if (auto window = window_.lock()) {
        if (auto controller = window->windowController()) document->addWindowController(controller);
    }
    reading_->read(std::move(document), url);
}

Task<model::FileItem> DocumentController::createUntitledDocument() {
    auto self = shared_from_this();
    auto hold = reading_->holdEdits();
    auto switchSave = savePolicy_->saveBeforeSwitch();
    const bool mayDrop = co_await std::move(switchSave);
    auto window = window_.lock();
    if (!mayDrop || !window) {
        auto current = window ? window->file() : std::nullopt;
        co_return current ? *current : model::FileItem::untitled();
    }
    model::FileItem item = model::FileItem::untitled();
    const auto previous = window->file();
    window->setForceEditable(true);
    window->setFile(item);
    makeUntitledDocument();
    noteFileLeftWindow(previous, item);
    co_return item;
}

// There is no file to read, so the document becomes current at once instead of waiting for
// installReadDocument.
void DocumentController::makeUntitledDocument() {
    detachDocument();
    auto document = makeDocument();
    document->setFileType(plainTextType);
    registry().addDocument(document);
    currentDocument_ = document;
    auto window = window_.lock();
    if (window) {
        if (auto controller = window->windowController()) document->addWindowController(controller);
    }
    startTelemetryActivity(window ? window->file() : std::nullopt, document->contentBuffer().sharedContent());
}

// Three ways lead on from here: a file for another viewer drops the document, a text file goes to
// the reading and becomes current later, and a document without a URL becomes current right away.
void DocumentController::adoptDocument(std::shared_ptr<PenvarroDocument> document, std::optional<FileURL> url) {
    if (!document) return;
    auto window = window_.lock();
    // Decided by name here (FileItem::forFile); a name that decides nothing leaves it to the read.
    const auto item = url ? std::optional(model::FileItem::forFile(*url)) : std::nullopt;
    if (item && item->openability() != model::FileOpenability::textEditor) {
        // The window shows the file in another viewer: the framework's document is dropped.
        if (window) {
            if (auto controller = window->windowController()) document->removeWindowController(controller.get());
        }
        // This document has not become current, so detachDocument would not reach it; it is taken
        // off the window and the registry and closed by hand. showInOtherViewer then detaches
        // whatever document the window held before.
        registry().removeDocument(document.get());
        document->close();
        if (!window) return;
        showInOtherViewer(*item);
        return;
    }
    detachDocument();
    if (url) {
        // The framework has listed the document and given it the window already.
        reading_->read(std::move(document), *url);
        return;
    }
    installDocumentCallbacks(document);
    currentDocument_ = document;
    startTelemetryActivity(window ? window->file() : std::nullopt, document->contentBuffer().sharedContent());
}

void DocumentController::attachDocument(std::shared_ptr<PenvarroDocument> document) {
    if (!document) return;
    detachDocument();
    currentDocument_ = std::move(document);
    auto window = window_.lock();
    startTelemetryActivity(window ? window->file() : std::nullopt, currentDocument_->contentBuffer().sharedContent());
}

// The order counts: the closing summary is captured while the activity still exists, and the
// callbacks are cleared before close() so that closing cannot call back into the controller
// through them.
void DocumentController::detachDocument() {
    // Done even without a current document, since a document still being read is not in
    // currentDocument_.
    reading_->dropRunningRead();
    if (!currentDocument_) return;
    if (telemetryActivity_) {
        telemetryActivity_->captureSummary("close");
        telemetryActivity_.reset();
    }
    stopObservingDocument();
    // The local reference keeps the document alive to the end of the function, while code reached
    // from close() already finds the controller without a current document.
    auto document = std::move(currentDocument_);
    currentDocument_.reset();
    // A leftover text would make the next document's first change be tested as the echo of a
    // reload that belonged to this one.
    reloadedText_.reset();
    if (auto window = window_.lock()) {
        if (auto controller = window->windowController()) document->removeWindowController(controller.get());
    }
    document->close();
    setEditedIndicator(false);
    reading_->documentLeft();
    // What the bar told was about that document.
    notices_->documentLeft();
}

void DocumentController::stopObservingDocument() {
    reading_->dropRunningRead();
    if (!currentDocument_) return;
    // Has to come before the callbacks are cleared only in the sense that all of it needs
    // currentDocument_, which this method leaves set; detachDocument is what lets go of it.
    savePolicy_->cancelIdleAutosave();
    auto& coordinator = currentDocument_->externalChangeCoordinator();
    coordinator.cancelPendingDebounce();
    coordinator.endReconciliation();
    currentDocument_->onExternalChange = nullptr;
    currentDocument_->onSaveCompleted = nullptr;
    currentDocument_->onKeepLocalChangesAfterExternalConflict = nullptr;
    currentDocument_->onFileMissingChanged = nullptr;
}

// The callbacks live in the document and the controller owns the document, so strong captures
// would form a cycle that keeps both alive.
void DocumentController::installDocumentCallbacks(const std::shared_ptr<PenvarroDocument>& document) {
    std::weak_ptr<DocumentController> weakSelf = weak_from_this();
    std::weak_ptr<PenvarroDocument> weakDocument = document;
    document->onExternalChange = [weakSelf](const std::string&) {
        if (auto self = weakSelf.lock()) self->handleExternalChange();
    };
    document->onSaveCompleted = [weakSelf] {
        if (auto self = weakSelf.lock()) self->handleSaveCompleted();
    };
    document->onFileMissingChanged = [weakSelf, weakDocument] {
        auto self = weakSelf.lock();
        auto document = weakDocument.lock();
        // Acts only for the current document: the callbacks are also installed just before a
        // document becomes current, and a notice must not be told about another one.
        if (self && document && document == self->currentDocument_) {
            self->notices_->noteFileMissingChanged(document.get());
        }
    };
    document->onKeepLocalChangesAfterExternalConflict = [weakSelf, weakDocument] {
        auto self = weakSelf.lock();
        auto document = weakDocument.lock();
        if (self && document && document == self->currentDocument_) self->savePolicy_->scheduleIdleAutosave(document);
    };
}

void DocumentController::installReadDocument(const std::shared_ptr<PenvarroDocument>& document) {
    installDocumentCallbacks(document);
    currentDocument_ = document;
    auto window = window_.lock();
    startTelemetryActivity(window ? window->file() : std::nullopt, document->contentBuffer().sharedContent());
}

void DocumentController::startTelemetryActivity(const std::optional<model::FileItem>& file,
                                                const std::shared_ptr<const std::string>& text) {
    // The text's length is measured once, by noteCurrentText.
    telemetryActivity_ = std::make_unique<EditorTelemetryActivity>(
        file, std::string_view(), services_.document.captureTelemetry, services_.activityClock);
    // Comes before the "document.opened" event, so that the properties sent are taken from an
    // activity that already knows the text.
    telemetryActivity_->noteCurrentText(text);
    if (services_.document.captureTelemetry) {
        services_.document.captureTelemetry("document.opened", telemetryActivity_->fileProperties());
    }
}

// Runs once the buffer holds the text from disk. The new reload token makes the window's item
// differ from the one before, which is how the editor side can tell that it must take the text
// again; contentForEditor then hands it over.
void DocumentController::handleExternalChange() {
    auto window = window_.lock();
    if (!window) return;
    auto file = window->file();
    if (!file) return;
    // An autosave scheduled for the earlier edits has no purpose once the file's text has replaced
    // them.
    savePolicy_->cancelIdleAutosave();
    if (currentDocument_) {
        // The text now is what the file holds: not edited at close or quit.
        reloadedText_ = currentDocument_->contentBuffer().sharedContent();
        currentDocument_->updateChangeCount(platform::DocumentChange::cleared);
    }
    setEditedIndicator(false);
    window->setFile(file->withNewReloadToken());
}

// The text may have moved on while the save ran. If "ab" was written and the buffer now holds
// "abc", the window stays marked as edited and the document is counted as changed again. The save
// is counted either way.
void DocumentController::handleSaveCompleted() {
    if (!currentDocument_) return;
    const bool matches = currentDocument_->contentMatchesSavedContent();
    setEditedIndicator(!matches);
    if (!matches) currentDocument_->updateChangeCount(platform::DocumentChange::done);
    if (telemetryActivity_) telemetryActivity_->saveCount += 1;
}

void DocumentController::setEditedIndicator(bool edited) {
    auto window = window_.lock();
    if (!window) return;
    window->setDocumentEdited(edited);
    window->setSubtitle(edited ? "Edited" : "");
}

std::shared_ptr<const std::string> DocumentController::contentForEditor() {
    // The buffer hands out its text under its own lock, and keeps it ready for change sets.
    return currentDocument_ ? currentDocument_->contentBuffer().contentForEditing()
                            : std::make_shared<const std::string>();
}

std::optional<model::UUID> DocumentController::textReloadToken() const {
    auto window = window_.lock();
    const auto file = window ? window->file() : std::nullopt;
    if (!file) return std::nullopt;
    return file->reloadToken();
}

// Matches by the item's id and not by its URL, so untitled files work and a rename that keeps the
// id does not lose edits. A late change from a page that showed an earlier file has another id and
// is dropped.
std::shared_ptr<PenvarroDocument> DocumentController::documentForChange(const std::string& fileID) const {
    if (!currentDocument_) return nullptr;
    auto window = window_.lock();
    if (!window) return nullptr;
    const auto file = window->file();
    if (!file || file->id() != fileID) return nullptr;
    return currentDocument_;
}

void DocumentController::typingRefused() {
    const auto& document = currentDocument();
    if (!document || !document->hasFileURL() || !reading_->isTextReadOnly()) return;
    const auto shown = notices_->notice();
    // With the bar already up, further keystrokes neither log nor raise it again.
    if (shown && shown->kind == DocumentNotice::Kind::readOnlyFile) return;
    documentControllerLog().notice("Typing refused: {} opened read-only",
                                   platform::pub(document->fileURL().lastPathComponent()));
    notices_->noteFileFidelity(*document, document->fileURL());
}

void DocumentController::contentDidChange(const std::string& fileID, std::string text) {
    auto document = documentForChange(fileID);
    if (!document) return;
    auto& buffer = document->contentBuffer();
    // The snapshot is immutable, so it still holds the old text after setContent and can be
    // compared with the new one in the activity record.
    auto previous = buffer.sharedContent();
    buffer.setContent(std::move(text));
    auto current = buffer.sharedContent();
    contentChanged(document, [this, &previous, &current] {
        if (telemetryActivity_) telemetryActivity_->recordContentChange(previous, current);
    });
}

// Takes the cheap way when it can. If the page sent no change set, or the set was made for a text
// of 120 units while the buffer holds 118, the whole text goes through the other overload instead,
// which puts the buffer back in step.
void DocumentController::contentDidChange(const std::string& fileID, const model::EditorContentChange& change) {
    if (!change.changes) {
        contentDidChange(fileID, change.text.toUtf8());
        return;
    }
    auto document = documentForChange(fileID);
    if (!document) return;
    auto applied = document->contentBuffer().applyChanges(*change.changes, change.lengthBefore);
    if (!applied.applied) {
        // The buffer holds another text than the one the page changed: take the page's.
        documentControllerLog().notice("Document text out of step with the editor ({} vs {}): taking the editor's text",
                                       applied.lengthBefore, change.lengthBefore);
        contentDidChange(fileID, change.text.toUtf8());
        return;
    }
    // A set that put back what it replaced still goes through contentChanged, but is not recorded
    // as editing. The lambda captures locals by reference, which holds because contentChanged runs
    // it before returning and does not keep it.
    contentChanged(document, [this, &applied] {
        if (telemetryActivity_ && applied.changed) {
            telemetryActivity_->recordLengthChange(applied.lengthBefore, applied.lengthAfter);
        }
    });
}

// Decides the edited state from the text itself and not from the fact that a change came. With
// "ab" saved, typing "c" marks the window and schedules an autosave; deleting it again clears the
// mark, cancels the autosave and discards the journal entry.
void DocumentController::contentChanged(const std::shared_ptr<PenvarroDocument>& document,
                                        const std::function<void()>& recordActivity) {
    auto window = window_.lock();
    const auto file = window ? window->file() : std::nullopt;
    if (!file) return;
    if (reloadedText_) {
        // The expectation is used up by the first change after a reload, whether or not it is the
        // echo, so a later edit that happens to restore the reloaded text is handled as an edit.
        auto reloaded = std::move(reloadedText_);
        reloadedText_.reset();
        // The editor's echo of the reload carries exactly the reloaded text; anything else is
        // a real edit (the page need not report a change after it loaded the text).
        if (document->contentBuffer().contentEquals(reloaded)) return;
    }

    // Placed after the echo test, so that a reload from disk does not count as the user's editing.
    recordActivity();

    const bool matches = document->contentMatchesSavedContent();
    setEditedIndicator(!matches);
    if (matches) {
        savePolicy_->cancelIdleAutosave();
        document->updateChangeCount(platform::DocumentChange::cleared);
        document->discardJournalEntry();
        return;
    }
    document->noteTextChanged();
    // True only for the edit that turns an unedited document into an edited one; later keystrokes
    // skip the change count and the undo check.
    if (!document->isDocumentEdited()) {
        document->updateChangeCount(platform::DocumentChange::done);
        if (file->url() && window->removeNewFileUndoToken(*file->url())) {
            // Once the new file holds edits, making it can no longer be undone.
            if (auto* undo = window->undoManager()) undo->removeAllActions();
        }
    }
    // Reached by each change that leaves the text different from the saved one, not just the
    // first.
    savePolicy_->scheduleIdleAutosave(document);
}

} // namespace penvarro::documents
