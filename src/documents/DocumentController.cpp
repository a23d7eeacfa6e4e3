#include "documents/DocumentController.h"

#include "model/EditorContentChange.h"

#include <cerrno>

#include "documents/InterruptedWriteRecovery.h"
#include "documents/TextFileReader.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

namespace {

const platform::Logger& documentControllerLog() {
    static const platform::Logger log{"com.penvarro.app", "DocumentController"};
    return log;
}

constexpr const char* kPlainTextType = "text/plain";

// Counts a save, prompt or panel of the controller while it runs.
struct BusyScope {
    explicit BusyScope(int& depth) : depth(depth) { ++depth; }
    ~BusyScope() { --depth; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    int& depth;
};

std::string displayFileName(const model::FileItem& file) {
    if (file.url()) return file.url()->lastPathComponent();
    return DocumentController::untitledFileName;
}

} // namespace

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

TextFileReadSharing& DocumentController::textFileReads() const {
    return services_.textFileReads ? *services_.textFileReads : TextFileReadSharing::shared();
}

void DocumentController::readInitialContent(std::shared_ptr<PenvarroDocument> document, const FileURL& url) {
    dropRunningRead();
    const std::uint64_t generation = ++readGeneration_;
    readingDocument_ = document;
    readEnded_.emplace();
    readingPoint_.didChange();
    updateEditHold();
    std::weak_ptr<DocumentController> weakSelf = weak_from_this();
    auto reading = textFileReads().read(url);
    // Unsaved text an earlier session kept for the file is read with it, unless another window
    // on the file holds (and writes) that text.
    auto journal = services_.document.journal;
    const auto key = UnsavedTextJournal::keyForFile(url);
    if (journal && journal->isClaimed(key)) journal.reset();
    readTask_ = platform::detach(
        [weakSelf, generation, document = std::move(document), url, journal, key,
         reading = std::move(reading)]() mutable -> Task<void> {
            auto outcome = co_await std::move(reading);
            // The document's own copy of the text is made in the background too: a long text
            // takes a while to copy, and the read may be shared with other readers.
            struct Background {
                std::shared_ptr<const std::string> text;
                std::optional<UnsavedTextEntry> kept;
            };
            auto work = platform::runInBackground([outcome, journal, key, url] {
                Background result;
                if (*outcome) result.text = std::make_shared<const std::string>((*outcome)->read.content);
                if (journal) result.kept = readKeptText(*journal, key, url);
                return result;
            });
            Background read = co_await std::move(work);
            auto self = weakSelf.lock();
            // Another file was chosen or the window closed meanwhile: that closed the document.
            if (!self || self->readGeneration_ != generation) co_return;
            self->finishReading(std::move(document), url, *outcome, std::move(read.text), std::move(read.kept));
        },
        platform::StartMode::Immediately);
}

void DocumentController::finishReading(std::shared_ptr<PenvarroDocument> document, const FileURL& url,
                                       const TextFileReadSharing::Outcome& outcome,
                                       std::shared_ptr<const std::string> text, std::optional<UnsavedTextEntry> kept) {
    readingDocument_.reset();
    readTask_.reset();
    auto window = window_.lock();
    if (!window || !applyInitialContent(*document, url, outcome, std::move(text))) {
        discardDocument(document);
        endReading();
        return;
    }
    installDocumentCallbacks(document);
    currentDocument_ = document;
    setTextReadOnly(document->isReadOnly());
    startTelemetryActivity(window->file(), document->contentBuffer().sharedContent());
    noteFileFidelity(*document, url);
    if (takeFileRestoredAfterInterruptedWrite(url.standardized().path())) {
        documentControllerLog().notice("Told that {} was restored after an interrupted write",
                                       platform::pub(url.lastPathComponent()));
        showNotice(DocumentNotice{DocumentNotice::Kind::interruptedWriteRepaired,
                                  "A save of \u201C" + url.lastPathComponent() +
                                      "\u201D was cut short when Penvarro last ended. The file's text from before "
                                      "that save was put back.",
                                  false});
    }
    // A file that opens read-only takes no text back: it would never be saved.
    if (!document->isReadOnly() && kept) restoreUnsavedText(*document, url, std::move(*kept));
    endReading();
}

void DocumentController::setTextReadOnly(bool value) {
    if (textReadOnly_ == value) return;
    textReadOnly_ = value;
    readOnlyPoint_.didChange();
}

void DocumentController::noteFileFidelity(const PenvarroDocument& document, const FileURL& url) {
    const std::string name = "\u201C" + url.lastPathComponent() + "\u201D";
    const auto& fidelity = document.fileFidelity();
    switch (fidelity.kind) {
    case TextFileFidelity::Kind::exact: return;
    case TextFileFidelity::Kind::notText:
        documentControllerLog().notice("Opened {} read-only: it is not a text file",
                                       platform::pub(url.lastPathComponent()));
        showNotice(DocumentNotice{DocumentNotice::Kind::readOnlyFile,
                                  name + " is not a text file, so it opened read-only. You can still select and copy "
                                         "its text.",
                                  false});
        return;
    case TextFileFidelity::Kind::notRoundTrip: {
        const auto encoding = document.textFileSaveState().snapshot().encoding;
        documentControllerLog().notice("Opened {} read-only: its bytes do not survive a save as {}",
                                       platform::pub(url.lastPathComponent()), platform::pub(encoding.displayName()));
        showNotice(DocumentNotice{
            DocumentNotice::Kind::readOnlyFile,
            encoding.isLossyFallback
                ? name + " holds bytes that no supported text encoding can read, so it opened read-only to keep it "
                         "intact. You can still select and copy its text."
                : name + " holds bytes that would not be saved back unchanged as " + encoding.displayName() +
                      ", so it opened read-only to keep it intact. You can still select and copy its text.",
            false});
        return;
    }
    case TextFileFidelity::Kind::mixedLineEndings: {
        const auto ending = document.textFileSaveState().snapshot().lineEnding;
        documentControllerLog().notice("{} has mixed line endings; saving makes them {}",
                                       platform::pub(url.lastPathComponent()),
                                       platform::pub(lineEndingDisplayName(ending)));
        showNotice(DocumentNotice{DocumentNotice::Kind::mixedLineEndings,
                                  name + " uses more than one kind of line ending. Saving it will make them all " +
                                      lineEndingDisplayName(ending) + ".",
                                  false});
        return;
    }
    }
}

std::optional<UnsavedTextEntry> DocumentController::readKeptText(UnsavedTextJournal& journal, const std::string& key,
                                                                 const FileURL& url) {
    auto entry = journal.read(key);
    if (!entry || !entry->text) return std::nullopt;
    // Text kept for a file the user could not have edited was not typed by them into it.
    if (!UnsavedTextJournal::couldHaveEdited(url)) {
        documentControllerLog().error("Unsaved text kept for {} is not offered: the file is not the user's",
                                      platform::pub(url.lastPathComponent()));
        return std::nullopt;
    }
    return entry;
}

void DocumentController::restoreUnsavedText(PenvarroDocument& document, const FileURL& url, UnsavedTextEntry entry) {
    const auto& journal = services_.document.journal;
    if (!journal) return;
    const auto key = UnsavedTextJournal::keyForFile(url);
    // Another window on the same file took that text meanwhile.
    if (!journal->claim(key)) return;
    document.setJournalKey(key);
    if (*entry.text == document.savedContent()) {
        document.discardJournalEntry();
        return;
    }
    const bool changedOnDisk = !entry.base.textHash.empty() &&
                               entry.base.textHash != UnsavedTextJournal::hashOf(document.savedContent());
    documentControllerLog().notice("Restored unsaved text of {}{}", platform::pub(url.lastPathComponent()),
                                   changedOnDisk ? " (the file changed since)" : "");
    document.contentBuffer().setSharedContent(entry.text);
    document.textFileSaveState().set(entry.encoding, entry.lineEnding);
    document.setHoldsRestoredText(true);
    document.updateChangeCount(platform::DocumentChange::done);
    setEditedIndicator(true);
    // What the bar told of the file itself (a write cut short that was undone, mixed line
    // endings a save makes uniform) is still true: the bar tells both.
    const bool keepsToldNotice = notice_ && (notice_->kind == DocumentNotice::Kind::interruptedWriteRepaired ||
                                             notice_->kind == DocumentNotice::Kind::mixedLineEndings);
    const std::string
        restored = changedOnDisk
                       ? "Unsaved changes from a previous session were restored. The file has changed on disk since "
                         "then; saving will replace it."
                       : "Unsaved changes from a previous session were restored.";
    showNotice(DocumentNotice{DocumentNotice::Kind::restoredUnsavedText,
                              notice_ && keepsToldNotice
                                  ? (notice_->kind == DocumentNotice::Kind::interruptedWriteRepaired
                                         ? notice_->message + " " + restored
                                         : restored + " " + notice_->message)
                                  : restored,
                              true});
}

void DocumentController::restoreUntitledText(const UnsavedTextEntry& entry, const std::string& whyNotInFile) {
    const auto& journal = services_.document.journal;
    auto document = currentDocument_;
    if (!document || document->hasFileURL() || !entry.text) return;
    // The document goes on under the kept identity, so its entry is the same one.
    document->setUntitledID(entry.untitledID.empty() ? entry.key() : entry.untitledID);
    const auto key = UnsavedTextJournal::keyForUntitled(document->untitledID());
    if (journal) {
        journal->claim(key);
        // A file's text becomes the untitled document's: its entry is written under the new
        // identity below, and the file's entry goes only once that one is on disk.
        document->setJournalKey(entry.file ? entry.key() : key);
    }
    // The old name of a file that is gone stays in the title.
    if (entry.file && !entry.displayName.empty()) document->setDisplayName(entry.displayName);
    documentControllerLog().notice(
        "Restored unsaved text of {} as an untitled document",
        platform::pub(entry.displayName.empty() ? std::string("Untitled") : entry.displayName));
    document->contentBuffer().setSharedContent(entry.text);
    document->textFileSaveState().set(entry.encoding, entry.lineEnding);
    document->setHoldsRestoredText(true);
    document->updateChangeCount(platform::DocumentChange::done);
    if (entry.file) document->recordJournalEntry();
    setEditedIndicator(true);
    std::string message = "Unsaved changes from a previous session were restored.";
    if (entry.file) {
        const std::string name = "\u201C" + entry.displayName + "\u201D";
        message += whyNotInFile.empty() ? " Their file " + name + " no longer exists."
                                        : " Their file " + name + " cannot take them back: " + whyNotInFile;
    }
    showNotice(DocumentNotice{DocumentNotice::Kind::restoredUnsavedText, std::move(message), true});
}

void DocumentController::showNotice(DocumentNotice notice) {
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    noticePoint_.didChange();
}

void DocumentController::dismissNotice() {
    if (!notice_) return;
    notice_.reset();
    noticePoint_.didChange();
}

void DocumentController::discardRestoredText() {
    auto document = currentDocument_;
    if (notice_ && notice_->kind == DocumentNotice::Kind::restoredUnsavedText) dismissNotice();
    if (!document) return;
    if (!document->hasFileURL()) {
        document->revertToSavedContent();
        document->discardJournalEntry();
        setEditedIndicator(false);
        return;
    }
    // The user threw the text away: its entry goes now, whatever the read of the file brings.
    document->discardJournalEntry();
    std::weak_ptr<DocumentController> weakSelf = weak_from_this();
    platform::detach(
        [weakSelf, document]() -> Task<void> {
            auto self = weakSelf.lock();
            if (!self) co_return;
            auto revert = self->revertToSavedFile();
            auto reverted = co_await std::move(revert);
            if (reverted || document != self->currentDocument_) co_return;
            documentControllerLog().error("Discarding restored text failed: {}",
                                          platform::priv(reverted.error().description()));
            // The saved text the document read at open stands in for the file.
            document->revertToSavedContent();
            document->discardJournalEntry();
            self->setEditedIndicator(false);
        },
        platform::StartMode::Immediately);
}

Task<platform::Result<void, FileError>> DocumentController::revertToSavedFile() {
    auto self = shared_from_this();
    auto document = currentDocument_;
    // While another file is read for the window, there is nothing of this one to read back.
    if (!document || !document->hasFileURL() || readingDocument_) co_return platform::Result<void, FileError>{};
    HoldScope hold(*this, revertingDepth_);
    auto revert = document->revertToContentsOfURL(document->fileURL());
    auto reverted = co_await std::move(revert);
    if (!reverted) co_return reverted;
    if (document == currentDocument_) {
        setEditedIndicator(!document->contentMatchesSavedContent());
        setTextReadOnly(document->isReadOnly());
        // What the bar told of the file itself holds again for the text read back.
        if (!notice_) noteFileFidelity(*document, document->fileURL());
    }
    co_return reverted;
}

void DocumentController::noteBackgroundSaveFailure(const PenvarroDocument& document, const DocumentSaveError& error) {
    const std::string cause = error.caseName() + ":" + std::to_string(error.code());
    // Each retry that fails the same way stays quiet: the bar already says it.
    if (cause == toldSaveFailure_) return;
    toldSaveFailure_ = cause;
    showNotice(DocumentNotice{
        DocumentNotice::Kind::saveFailed,
        "The document \u201C" + document.displayName() + "\u201D could not be saved. " + error.description(), false});
}

void DocumentController::noteJournalUnavailable(const std::string& reason) {
    // Only a window with unsaved text has anything to lose; each is told once.
    if (toldJournalUnavailable_ || !currentDocument_ || currentDocument_->contentMatchesSavedContent()) return;
    toldJournalUnavailable_ = true;
    documentControllerLog().notice("Told that unsaved text cannot be kept: {}", platform::pub(reason));
    showNotice(DocumentNotice{DocumentNotice::Kind::journalUnavailable,
                              "Penvarro cannot keep a copy of your unsaved changes in case it quits unexpectedly. " +
                                  reason + " Saving works as before.",
                              false});
}

void DocumentController::noteSaveSucceeded() {
    toldSaveFailure_.clear();
    // A written file ends both a failure's bar and a restore's (its text is now the file's).
    if (notice_ && notice_->kind != DocumentNotice::Kind::journalUnavailable) dismissNotice();
}

void DocumentController::endReading() {
    if (readEnded_) readEnded_->set();
    readEnded_.reset();
    readingPoint_.didChange();
    updateEditHold();
}

void DocumentController::dropRunningRead() {
    if (!readingDocument_) return;
    ++readGeneration_;
    if (readTask_) readTask_->cancel();
    readTask_.reset();
    auto document = std::move(readingDocument_);
    readingDocument_.reset();
    discardDocument(document);
    endReading();
}

void DocumentController::discardDocument(const std::shared_ptr<PenvarroDocument>& document) {
    if (auto window = window_.lock()) {
        if (auto controller = window->windowController()) document->removeWindowController(controller.get());
    }
    registry().removeDocument(document.get());
    document->close();
}

Task<void> DocumentController::waitForContent() {
    auto self = shared_from_this();
    if (!readEnded_) co_return;
    const platform::AsyncEvent ended = *readEnded_;
    co_await ended.wait();
}

bool DocumentController::applyInitialContent(PenvarroDocument& document, const FileURL& url,
                                             const TextFileReadSharing::Outcome& read,
                                             std::shared_ptr<const std::string> text) {
    if (read) {
        // One copy of the read text, shared by the buffer and the saved state.
        if (!text) text = std::make_shared<const std::string>(read->read.content);
        document.contentBuffer().setSharedContent(text);
        document.applyLoadedContent(*read, std::move(text));
        return true;
    }
    const FileError& error = read.error();
    if (error.code() == ENOENT) {
        // A file that is not there yet opens empty; its first save creates it.
        document.contentBuffer().setContent(std::string());
        document.applyLoadedContent("", FileEncoding::utf8(), LineEnding::lf);
        return true;
    }
    // Bytes that could not be read must never be saved over: the window shows the file as one
    // it cannot open, with no document.
    documentControllerLog().error("Failed to read initial document content: {}", platform::priv(error.description()));
    if (auto window = window_.lock()) {
        auto current = window->file();
        if (current && current->url() == url.standardized()) {
            window->setFile(model::FileItem::forFile(url, model::FileOpenability::external));
        }
        prompts_->tellOpenFailed(url.lastPathComponent(), error.description(), window->windowController());
    }
    return false;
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
    document->setFileType(kPlainTextType);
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

void DocumentController::cancelIdleAutosave() {
    if (idleAutosaveTask_) idleAutosaveTask_->cancel();
    idleAutosaveTask_.reset();
}

void DocumentController::scheduleIdleAutosave(const std::shared_ptr<PenvarroDocument>& document) {
    if (!document || !document->hasFileURL()) return;
    cancelIdleAutosave();
    std::weak_ptr<DocumentController> weakSelf = weak_from_this();
    std::weak_ptr<PenvarroDocument> weakDocument = document;
    const auto delay = idleAutosaveDelay_;
    idleAutosaveTask_ = platform::detach(
        [weakSelf, weakDocument, delay]() -> Task<void> {
            // The main loop's monotonic clock: time the machine spends suspended does not count.
            co_await platform::sleepFor(delay);
            co_await platform::checkCancellation();
            auto self = weakSelf.lock();
            auto document = weakDocument.lock();
            if (!self || !document || document != self->currentDocument_) co_return;
            // A save or a question is under way: this autosave is skipped, not queued.
            if (self->isBusy()) co_return;
            // The save runs on its own, so that a change arriving meanwhile (which cancels this
            // task) cannot cut it short.
            platform::detach(
                [self]() -> Task<void> {
                    auto save = self->saveWithReason(SaveReason::idleAutosave, std::nullopt, false, false);
                    (void)co_await std::move(save);
                },
                platform::StartMode::Immediately);
        },
        platform::StartMode::Immediately);
}

Task<SaveAttemptResult> DocumentController::saveWithReason(SaveReason reason, std::optional<std::string> summaryLabel,
                                                           bool showErrorAlert, bool allowManualSavePrompt) {
    auto self = shared_from_this();
    auto document = currentDocument_;
    if (!document) co_return SaveAttemptResult::saved;
    // A file another program took away is written again only when the user saves it.
    const bool keepsMissingFile = document->isFileMissing() && reason == SaveReason::manualSave;
    if (document->contentMatchesSavedContent() && !keepsMissingFile) {
        setEditedIndicator(false);
        document->updateChangeCount(platform::DocumentChange::cleared);
        cancelIdleAutosave();
        co_return SaveAttemptResult::saved;
    }

    BusyScope busy(busyDepth_);
    documentControllerLog().info("Saving the document ({})", platform::pub(rawValue(reason)));
    auto saving = document->save(reason);
    DocumentSaveResult result = co_await std::move(saving);
    // The window may have moved on to another document meanwhile: its state is not this one's.
    const bool stillCurrent = document == currentDocument_;
    if (!result) {
        const DocumentSaveError& error = result.error();
        if (error.isConversionCancelled()) co_return SaveAttemptResult::cancelled;
        documentControllerLog().error("Document save failed for {}: {}", platform::pub(rawValue(reason)),
                                      platform::priv(error.description()));
        if (showErrorAlert) {
            auto shown = document->presentSaveFailure(error);
            co_await std::move(shown);
        } else if (stillCurrent) {
            noteBackgroundSaveFailure(*document, error);
        }
        co_return SaveAttemptResult::failed;
    }
    switch (result->kind()) {
    case DocumentSaveOutcome::Kind::saved: {
        if (stillCurrent) {
            // A save that left the file alone (restored text, a file another program took away)
            // ends nothing the bar tells.
            if (!document->holdsRestoredText() && !document->isFileMissing()) noteSaveSucceeded();
            const bool matches = document->contentMatchesSavedContent();
            setEditedIndicator(!matches);
            if (matches) cancelIdleAutosave();
            if (summaryLabel && telemetryActivity_) telemetryActivity_->captureSummary(*summaryLabel);
        }
        co_return SaveAttemptResult::saved;
    }
    case DocumentSaveOutcome::Kind::abortedForUnreconciledDiskChange: co_return SaveAttemptResult::failed;
    case DocumentSaveOutcome::Kind::manualSaveRequired: {
        auto manual = handleManualSaveRequired(document, allowManualSavePrompt);
        co_return co_await std::move(manual);
    }
    }
    co_return SaveAttemptResult::failed;
}

Task<SaveAttemptResult> DocumentController::handleManualSaveRequired(std::shared_ptr<PenvarroDocument> document,
                                                                     bool allowPrompt) {
    auto self = shared_from_this();
    if (!allowPrompt) co_return SaveAttemptResult::deferred;
    BusyScope busy(busyDepth_);
    auto prompt = document->saveFromClosePrompt();
    const ClosePromptOutcome outcome = co_await std::move(prompt);
    switch (outcome) {
    case ClosePromptOutcome::proceed:
        if (document == currentDocument_) {
            const bool matches = document->contentMatchesSavedContent();
            setEditedIndicator(!matches);
            if (matches) cancelIdleAutosave();
        }
        co_return SaveAttemptResult::saved;
    case ClosePromptOutcome::cancelled: co_return SaveAttemptResult::cancelled;
    case ClosePromptOutcome::saveFailed: co_return SaveAttemptResult::failed;
    }
    co_return SaveAttemptResult::failed;
}

Task<void> DocumentController::saveManually() {
    auto self = shared_from_this();
    auto document = currentDocument_;
    if (!document) co_return;
    if (!document->hasFileURL()) {
        auto window = window_.lock();
        auto file = window ? window->file() : std::nullopt;
        if (file) {
            auto saving = saveAs(*file);
            co_await std::move(saving);
        }
        co_return;
    }
    // The document's routine writes even where the location needs a manual save.
    auto saving = saveWithReason(SaveReason::manualSave, std::nullopt, true, false);
    (void)co_await std::move(saving);
}

Task<void> DocumentController::saveAs(model::FileItem file) {
    auto self = shared_from_this();
    auto panel = runSaveAsPanel(std::move(file));
    if (!co_await std::move(panel)) co_return;
    auto window = window_.lock();
    if (!window) co_return;
    // The window's document becomes a new one read from the file just written.
    auto current = window->file();
    if (current && current->url()) openDocument(*current->url());
    auto arrival = waitForContent();
    co_await std::move(arrival);
}

Task<void> DocumentController::autosaveOnFocusLost() {
    auto self = shared_from_this();
    if (!currentDocument_ || !currentDocument_->hasFileURL()) co_return;
    // A save or a question is under way: this autosave is skipped, not queued.
    if (isBusy()) co_return;
    auto saving = saveWithReason(SaveReason::focusLostAutosave, std::string("focus_lost_autosave"), false, false);
    (void)co_await std::move(saving);
}

Task<bool> DocumentController::saveBeforeSwitch() {
    auto self = shared_from_this();
    if (saveOverride) co_return saveOverride();
    auto window = window_.lock();
    auto file = window ? window->file() : std::nullopt;
    if (file && file->isUntitled()) {
        if (currentDocument_ && !currentDocument_->contentBuffer().empty()) {
            auto prompt = promptToSaveUntitled(*file);
            co_return co_await std::move(prompt);
        }
        co_return true;
    }
    auto saving = saveWithReason(SaveReason::preSwitchSync, std::string("pre_switch_save"), true, true);
    co_return co_await std::move(saving) == SaveAttemptResult::saved;
}

Task<bool> DocumentController::saveOnWindowClose() {
    auto self = shared_from_this();
    auto window = window_.lock();
    auto file = window ? window->file() : std::nullopt;
    if (file && file->isUntitled()) {
        if (currentDocument_ && !currentDocument_->contentBuffer().empty()) {
            auto prompt = promptToSaveUntitled(*file);
            co_return co_await std::move(prompt);
        }
        co_return true;
    }
    if (!currentDocument_ || !currentDocument_->hasFileURL()) co_return true;
    auto saving = saveWithReason(SaveReason::preSwitchSync, std::string("window_close_save"), true, true);
    const SaveAttemptResult result = co_await std::move(saving);
    switch (result) {
    case SaveAttemptResult::saved: co_return true;
    case SaveAttemptResult::cancelled:
    case SaveAttemptResult::deferred: co_return false;
    case SaveAttemptResult::failed: {
        auto confirm = confirmCloseAfterSaveFailure();
        co_return co_await std::move(confirm);
    }
    }
    co_return false;
}

Task<bool> DocumentController::confirmCloseAfterSaveFailure() {
    auto self = shared_from_this();
    auto prompts = prompts_;
    if (!prompts->canAsk()) co_return false;
    BusyScope busy(busyDepth_);
    DocumentPrompts::Window attachTo;
    if (auto window = window_.lock()) attachTo = window->windowController();
    auto shown = prompts->askToDiscardAfterFailedSave(std::move(attachTo));
    const bool discard = co_await std::move(shown);
    if (discard && currentDocument_) currentDocument_->discardJournalEntry();
    co_return discard;
}

Task<bool> DocumentController::saveForTermination() {
    auto self = shared_from_this();
    auto window = window_.lock();
    auto file = window ? window->file() : std::nullopt;
    // Titled documents were saved by the quit itself before this check.
    if (file && file->isUntitled() && currentDocument_ && !currentDocument_->contentBuffer().empty()) {
        auto prompt = promptToSaveUntitled(*file);
        co_return co_await std::move(prompt);
    }
    co_return true;
}

Task<bool> DocumentController::promptToSaveUntitled(model::FileItem file) {
    auto self = shared_from_this();
    auto prompts = prompts_;
    if (!prompts->canAsk()) co_return false;
    ClosePromptChoice choice = ClosePromptChoice::cancel;
    {
        BusyScope busy(busyDepth_);
        DocumentPrompts::Window attachTo;
        if (auto window = window_.lock()) attachTo = window->windowController();
        auto shown = prompts->askToSaveUntitled(displayFileName(file), std::move(attachTo));
        choice = co_await std::move(shown);
    }
    if (choice == ClosePromptChoice::save) {
        auto panel = runSaveAsPanel(std::move(file));
        co_return co_await std::move(panel);
    }
    // "Discard": the caller drops the text, and nothing keeps it for a later start.
    if (choice == ClosePromptChoice::dontSave && currentDocument_) currentDocument_->discardJournalEntry();
    co_return choice == ClosePromptChoice::dontSave;
}

Task<bool> DocumentController::runSaveAsPanel(model::FileItem file) {
    auto self = shared_from_this();
    auto prompts = prompts_;
    if (!prompts->hasSavePanel()) {
        documentControllerLog().error("Failed to save as: {}", "no save panel");
        co_return false;
    }
    BusyScope busy(busyDepth_);
    std::optional<FileURL> directory;
    if (file.url()) directory = file.url()->deletingLastPathComponent();
    DocumentPrompts::Window attachTo;
    if (auto window = window_.lock()) attachTo = window->windowController();
    auto panel = prompts->chooseSaveLocation(displayFileName(file), std::move(directory), std::move(attachTo));
    const std::optional<FileURL> chosen = co_await std::move(panel);
    if (!chosen || chosen->isEmpty()) co_return false;

    // The text of a file still being read is not there yet: it is what the copy must hold.
    auto arrival = waitForContent();
    co_await std::move(arrival);
    EditorTelemetryActivity* activity = telemetryActivity_.get();
    const std::int64_t savesBefore = activity ? activity->saveCount : 0;
    auto writing = writeDocumentData(*chosen);
    if (!co_await std::move(writing)) co_return false;

    if (auto window = window_.lock()) {
        auto current = window->file();
        if (current && current->id() == file.id()) window->setFile(model::FileItem::forSavedFile(*chosen));
    }
    if (telemetryActivity_ && telemetryActivity_.get() == activity) {
        // The document's completed-save report may already have counted this write.
        if (telemetryActivity_->saveCount == savesBefore) telemetryActivity_->saveCount += 1;
        telemetryActivity_->captureSummary("save_as");
    }
    co_return true;
}

Task<bool> DocumentController::writeDocumentData(FileURL url) {
    auto self = shared_from_this();
    // Without a document the file is written empty.
    auto document = currentDocument_ ? currentDocument_ : makeDocument();
    const std::string type = document->fileType().empty() ? std::string(kPlainTextType) : document->fileType();
    // The write logs and shows its own failure, naming the file.
    auto saving = document->saveToURL(url.standardized(), type, platform::SaveOperation::saveAs);
    auto result = co_await std::move(saving);
    if (document != currentDocument_) document->close();
    co_return static_cast<bool>(result);
}

} // namespace penvarro::documents
