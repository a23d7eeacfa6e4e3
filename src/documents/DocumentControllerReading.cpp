// Reading the window's file: the read on the background pool, the text's arrival, what a save
// would change in the file, and reading it back (Revert to Saved).

#include "documents/DocumentController.h"
#include "documents/DocumentLogs.h"

#include <cerrno>

#include "documents/InterruptedWriteRecovery.h"
#include "documents/TextFileReader.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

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

} // namespace penvarro::documents
