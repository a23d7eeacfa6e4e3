#include "documents/DocumentController.h"
#include "documents/DocumentLogs.h"

#include "model/EditorContentChange.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

std::shared_ptr<DocumentController> DocumentController::create(std::weak_ptr<DocumentWindowPort> window,
                                                               DocumentControllerServices services,
                                                               std::chrono::milliseconds idleAutosaveDelay) {
    std::shared_ptr<DocumentController> controller(
        new DocumentController(std::move(window), std::move(services), idleAutosaveDelay));
    if (const auto& journal = controller->services_.document.journal) {
        std::weak_ptr<DocumentController> weak = controller;
        controller->journalObserver_ = journal->addWriteFailureObserver([weak](const std::string& reason) {
            if (auto self = weak.lock()) self->noteJournalUnavailable(reason);
        });
    }
    return controller;
}

DocumentController::DocumentController(std::weak_ptr<DocumentWindowPort> window, DocumentControllerServices services,
                                       std::chrono::milliseconds idleAutosaveDelay)
    : window_(std::move(window)), services_(std::move(services)),
      prompts_(std::make_shared<DocumentPrompts>(services_.document.alerts, services_.saveDialog)),
      idleAutosaveDelay_(idleAutosaveDelay) {
    if (!services_.document.telemetryFileProperties) {
        // Save events describe the file the way every other event does.
        services_.document.telemetryFileProperties = [](const FileURL& url) {
            return EditorTelemetryActivity::filePropertiesFor(model::FileItem::forFile(url));
        };
    }
}

DocumentController::~DocumentController() {
    if (journalObserver_ && services_.document.journal) {
        services_.document.journal->removeWriteFailureObserver(journalObserver_);
    }
    if (idleAutosaveTask_) idleAutosaveTask_->cancel();
    // A document still waiting for its text leaves the list of open documents with the window.
    if (readTask_) readTask_->cancel();
    if (readingDocument_) readingDocument_->close();
}

platform::DocumentRegistry& DocumentController::registry() const {
    return services_.documentRegistry ? *services_.documentRegistry : platform::DocumentRegistry::shared();
}

bool DocumentController::hasPendingIdleAutosave() const {
    return idleAutosaveTask_ && !idleAutosaveTask_->isFinished() && !idleAutosaveTask_->token().isCancelled();
}

std::shared_ptr<void> DocumentController::pauseAutosaves() {
    ++busyDepth_;
    std::weak_ptr<DocumentController> weakSelf = weak_from_this();
    return std::shared_ptr<void>(nullptr, [weakSelf](void*) {
        if (auto self = weakSelf.lock()) --self->busyDepth_;
    });
}

bool DocumentController::isBusy() const {
    if (busyDepth_ > 0) return true;
    return currentDocument_ && (currentDocument_->isSaving() || currentDocument_->isExternalChangePromptOpen());
}

std::shared_ptr<PenvarroDocument> DocumentController::makeDocument() const {
    return PenvarroDocument::create(services_.document);
}

// --- Opening ---

DocumentController::HoldScope::HoldScope(DocumentController& controller, int& depth)
    : controller(controller), depth(depth) {
    ++depth;
    controller.updateEditHold();
}

DocumentController::HoldScope::~HoldScope() {
    --depth;
    controller.updateEditHold();
}

void DocumentController::updateEditHold() {
    const bool held = openingDepth_ > 0 || revertingDepth_ > 0 || readingDocument_ != nullptr;
    if (held == editsHeld_) return;
    editsHeld_ = held;
    // At once, not only when the pane is next brought up to date: a key typed right after the
    // click would otherwise still reach the text that is about to go. The editor's host lifts
    // it once the new text is in the page.
    if (held) {
        if (auto window = window_.lock()) window->holdEditorEdits();
    }
    holdPoint_.didChange();
}

Task<bool> DocumentController::openFile(FileURL url) {
    auto self = shared_from_this();
    const FileURL target = url.standardized();
    {
        auto window = window_.lock();
        if (!window) co_return false;
        auto current = window->file();
        if (current && current->url() == target) co_return true;
    }
    // From here until the file's text is there (or the open is refused), the editor shows a
    // text that is on its way out.
    HoldScope hold(*this, openingDepth_);

    auto switchSave = saveBeforeSwitch();
    if (!co_await std::move(switchSave)) co_return false;

    auto window = window_.lock();
    if (!window) co_return false;
    const model::FileItem item = model::FileItem::forFile(target);
    const auto previous = window->file();
    if (!isNavigating) {
        if (previous && previous->url()) window->navigationHistory().recordVisit(*previous->url());
        window->navigationHistory().recordVisit(target);
    }
    if (item.openability() == model::FileOpenability::textEditor) {
        window->setFile(item);
        openDocument(target);
    } else {
        showInOtherViewer(item);
    }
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
    detachDocument();
    window->setFile(item);
}

void DocumentController::noteFileLeftWindow(const std::optional<model::FileItem>& previous,
                                            const std::optional<model::FileItem>& next) {
    // A command-line client waiting for the file ends once the file leaves the window, whatever
    // replaced it.
    if (!previous || !previous->url() || !signalFileClosed) return;
    if (next && next->url() == previous->url()) return;
    signalFileClosed(*previous->url());
}

void DocumentController::openDocument(const FileURL& url) {
    if (documentFrameworkDisabled) return;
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
    readInitialContent(std::move(document), url);
}

Task<model::FileItem> DocumentController::createUntitledDocument() {
    auto self = shared_from_this();
    HoldScope hold(*this, openingDepth_);
    auto switchSave = saveBeforeSwitch();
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

void DocumentController::makeUntitledDocument() {
    if (documentFrameworkDisabled) return;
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

void DocumentController::adoptDocument(std::shared_ptr<PenvarroDocument> document, std::optional<FileURL> url) {
    if (documentFrameworkDisabled || !document) return;
    auto window = window_.lock();
    if (url && model::FileOpenability::classifyURL(*url).openability != model::FileOpenability::textEditor) {
        // The window shows the file in another viewer: the framework's document is dropped.
        if (window) {
            if (auto controller = window->windowController()) document->removeWindowController(controller.get());
        }
        registry().removeDocument(document.get());
        document->close();
        if (!window) return;
        showInOtherViewer(model::FileItem::forFile(*url));
        return;
    }
    detachDocument();
    if (url) {
        // The framework has listed the document and given it the window already.
        readInitialContent(std::move(document), *url);
        return;
    }
    installDocumentCallbacks(document);
    currentDocument_ = document;
    startTelemetryActivity(window ? window->file() : std::nullopt, document->contentBuffer().sharedContent());
}

void DocumentController::attachDocument(std::shared_ptr<PenvarroDocument> document) {
    if (documentFrameworkDisabled || !document) return;
    detachDocument();
    currentDocument_ = std::move(document);
    auto window = window_.lock();
    startTelemetryActivity(window ? window->file() : std::nullopt, currentDocument_->contentBuffer().sharedContent());
}

void DocumentController::detachDocument() {
    dropRunningRead();
    if (!currentDocument_) return;
    if (telemetryActivity_) {
        telemetryActivity_->captureSummary("close");
        telemetryActivity_.reset();
    }
    stopObservingDocument();
    auto document = std::move(currentDocument_);
    currentDocument_.reset();
    reloadedText_.reset();
    if (auto window = window_.lock()) {
        if (auto controller = window->windowController()) document->removeWindowController(controller.get());
    }
    document->close();
    setEditedIndicator(false);
    setTextReadOnly(false);
    // What the bar told was about that document.
    toldSaveFailure_.clear();
    if (notice_ && notice_->kind != DocumentNotice::Kind::journalUnavailable) dismissNotice();
}

void DocumentController::stopObservingDocument() {
    dropRunningRead();
    if (!currentDocument_) return;
    cancelIdleAutosave();
    auto& coordinator = currentDocument_->externalChangeCoordinator();
    coordinator.cancelPendingDebounce();
    coordinator.endReconciliation();
    currentDocument_->onExternalChange = nullptr;
    currentDocument_->onSaveCompleted = nullptr;
    currentDocument_->onKeepLocalChangesAfterExternalConflict = nullptr;
    currentDocument_->onFileMissingChanged = nullptr;
}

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
        if (self && document && document == self->currentDocument_) self->handleFileMissingChanged();
    };
    document->onKeepLocalChangesAfterExternalConflict = [weakSelf, weakDocument] {
        auto self = weakSelf.lock();
        auto document = weakDocument.lock();
        if (self && document && document == self->currentDocument_) self->scheduleIdleAutosave(document);
    };
}

void DocumentController::startTelemetryActivity(const std::optional<model::FileItem>& file,
                                                const std::shared_ptr<const std::string>& text) {
    // The text's length is measured once, by noteCurrentText.
    telemetryActivity_ = std::make_unique<EditorTelemetryActivity>(
        file, std::string_view(), services_.document.captureTelemetry, services_.activityClock);
    telemetryActivity_->noteCurrentText(text);
    if (services_.document.captureTelemetry) {
        services_.document.captureTelemetry("document.opened", telemetryActivity_->fileProperties());
    }
}

void DocumentController::handleExternalChange() {
    auto window = window_.lock();
    if (!window) return;
    auto file = window->file();
    if (!file) return;
    cancelIdleAutosave();
    if (currentDocument_) {
        // The text now is what the file holds: not edited at close or quit.
        reloadedText_ = currentDocument_->contentBuffer().sharedContent();
        currentDocument_->updateChangeCount(platform::DocumentChange::cleared);
    }
    setEditedIndicator(false);
    window->setFile(file->withNewReloadToken());
}

void DocumentController::handleFileMissingChanged() {
    const auto& document = currentDocument_;
    if (!document || !document->isFileMissing()) {
        if (notice_ && notice_->kind == DocumentNotice::Kind::fileMissing) dismissNotice();
        return;
    }
    const std::string name = "\u201C" + document->fileURL().lastPathComponent() + "\u201D";
    const std::string& newName = document->missingFileNewName();
    showNotice(DocumentNotice{DocumentNotice::Kind::fileMissing,
                              newName.empty()
                                  ? "The file " + name + " was deleted or moved outside Penvarro. Save to keep it."
                                  : "The file " + name + " was renamed to \u201C" + newName +
                                        "\u201D outside Penvarro. Save to keep it under its old name.",
                              false, true});
}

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

std::shared_ptr<PenvarroDocument> DocumentController::documentForChange(const std::string& fileID) const {
    if (!currentDocument_) return nullptr;
    auto window = window_.lock();
    if (!window) return nullptr;
    const auto file = window->file();
    if (!file || file->id() != fileID) return nullptr;
    return currentDocument_;
}

void DocumentController::contentDidChange(const std::string& fileID, std::string text) {
    auto document = documentForChange(fileID);
    if (!document) return;
    auto& buffer = document->contentBuffer();
    auto previous = buffer.sharedContent();
    buffer.setContent(std::move(text));
    auto current = buffer.sharedContent();
    contentChanged(document, [this, &previous, &current] {
        if (telemetryActivity_) telemetryActivity_->recordContentChange(previous, current);
    });
}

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
    contentChanged(document, [this, &applied] {
        if (telemetryActivity_ && applied.changed) {
            telemetryActivity_->recordLengthChange(applied.lengthBefore, applied.lengthAfter);
        }
    });
}

void DocumentController::contentChanged(const std::shared_ptr<PenvarroDocument>& document,
                                        const std::function<void()>& recordActivity) {
    auto window = window_.lock();
    const auto file = window ? window->file() : std::nullopt;
    if (!file) return;
    if (reloadedText_) {
        auto reloaded = std::move(reloadedText_);
        reloadedText_.reset();
        // The editor's echo of the reload carries exactly the reloaded text; anything else is
        // a real edit (the page need not report a change after it loaded the text).
        if (document->contentBuffer().contentEquals(reloaded)) return;
    }

    recordActivity();

    const bool matches = document->contentMatchesSavedContent();
    setEditedIndicator(!matches);
    if (matches) {
        cancelIdleAutosave();
        document->updateChangeCount(platform::DocumentChange::cleared);
        document->discardJournalEntry();
        return;
    }
    document->noteTextChanged();
    if (!document->isDocumentEdited()) {
        document->updateChangeCount(platform::DocumentChange::done);
        if (file->url() && window->removeNewFileUndoToken(*file->url())) {
            // Once the new file holds edits, making it can no longer be undone.
            if (auto* undo = window->undoManager()) undo->removeAllActions();
        }
    }
    scheduleIdleAutosave(document);
}

// --- Saving ---

} // namespace penvarro::documents
