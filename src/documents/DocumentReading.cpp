// Reading the window's file: the read on the background pool, the text's arrival, what a save
// would change in the file, reading it back (Revert to Saved), and unsaved text an earlier run
// kept put back into its document (or an untitled one), or discarded.

#include "documents/DocumentReading.h"
#include "documents/DocumentLogs.h"

#include <cerrno>

#include "documents/InterruptedWriteRecovery.h"
#include "documents/TextFileReader.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

DocumentReading::DocumentReading(std::weak_ptr<Site> site, std::weak_ptr<DocumentWindowPort> window,
                                 platform::DocumentRegistry& registry, TextFileReadSharing& reads,
                                 std::shared_ptr<UnsavedTextJournal> journal, std::shared_ptr<DocumentPrompts> prompts,
                                 std::shared_ptr<DocumentNotices> notices, FileLook look)
    : site_(std::move(site)), window_(std::move(window)), registry_(registry), reads_(reads),
      journal_(std::move(journal)), prompts_(std::move(prompts)), notices_(std::move(notices)),
      look_(look ? std::move(look)
                 : [](const FileURL& url) { return model::FileOpenability::classifyURL(url).openability; }) {}

DocumentReading::~DocumentReading() {
    // A document still waiting for its text leaves the list of open documents with the window.
    if (readTask_) readTask_->cancel();
    if (readingDocument_) readingDocument_->close();
}

std::shared_ptr<void> DocumentReading::holdEdits() {
    ++holdDepth_;
    updateEditHold();
    std::weak_ptr<DocumentReading> weakSelf = weak_from_this();
    return std::shared_ptr<void>(nullptr, [weakSelf](void*) {
        if (auto self = weakSelf.lock()) {
            --self->holdDepth_;
            self->updateEditHold();
        }
    });
}

void DocumentReading::updateEditHold() {
    const bool held = holdDepth_ > 0 || readingDocument_ != nullptr;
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

void DocumentReading::read(std::shared_ptr<PenvarroDocument> document, const FileURL& url) {
    dropRunningRead();
    const std::uint64_t generation = ++readGeneration_;
    readingDocument_ = document;
    readEnded_.emplace();
    readingPoint_.didChange();
    updateEditHold();
    std::weak_ptr<DocumentReading> weakSelf = weak_from_this();
    // The window was told the name's answer, or the text editor where the name decides nothing:
    // then the disk decides, off the main thread (a slow or network folder must not stop the
    // window), and the text is read only when it is text.
    FileLook look;
    std::optional<Task<std::shared_ptr<const TextFileReadSharing::Outcome>>> reading;
    if (!url.hasDirectoryPath() && model::FileOpenability::fromFileName(url))
        reading.emplace(reads_.read(url));
    else
        look = look_;
    // Unsaved text an earlier session kept for the file is read with it, unless another window
    // on the file holds (and writes) that text.
    auto journal = journal_;
    const auto key = UnsavedTextJournal::keyForFile(url);
    if (journal && journal->isClaimed(key)) journal.reset();
    readTask_ = platform::detach(
        [weakSelf, generation, document = std::move(document), url, journal, key, look,
         reading = std::move(reading)]() mutable -> Task<void> {
            if (look) {
                auto looking = platform::runInBackground([look, url] { return look(url); });
                const model::FileOpenability openability = co_await std::move(looking);
                auto self = weakSelf.lock();
                if (!self || self->readGeneration_ != generation) co_return;
                if (openability != model::FileOpenability::textEditor) {
                    self->finishInOtherViewer(document, url, openability);
                    co_return;
                }
                reading.emplace(self->reads_.read(url));
            }
            auto outcome = co_await std::move(*reading);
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

void DocumentReading::finishReading(std::shared_ptr<PenvarroDocument> document, const FileURL& url,
                                    const TextFileReadSharing::Outcome& outcome,
                                    std::shared_ptr<const std::string> text, std::optional<UnsavedTextEntry> kept) {
    readingDocument_.reset();
    readTask_.reset();
    auto window = window_.lock();
    auto site = site_.lock();
    if (!window || !site || !applyInitialContent(*document, url, outcome, std::move(text))) {
        discardDocument(document);
        endReading();
        return;
    }
    site->installReadDocument(document);
    setTextReadOnly(document->isReadOnly());
    notices_->noteFileFidelity(*document, url);
    if (takeFileRestoredAfterInterruptedWrite(url.standardized().path())) notices_->noteInterruptedWriteRepaired(url);
    // A file that opens read-only takes no text back: it would never be saved.
    if (!document->isReadOnly() && kept) restoreUnsavedText(*document, url, std::move(*kept));
    endReading();
}

void DocumentReading::finishInOtherViewer(const std::shared_ptr<PenvarroDocument>& document, const FileURL& url,
                                          model::FileOpenability openability) {
    readingDocument_.reset();
    readTask_.reset();
    discardDocument(document);
    auto window = window_.lock();
    auto site = site_.lock();
    if (window && site) {
        auto current = window->file();
        if (current && current->url() == url.standardized())
            site->showInOtherViewer(model::FileItem::forFile(url, openability));
    }
    endReading();
}

void DocumentReading::setTextReadOnly(bool value) {
    if (textReadOnly_ == value) return;
    textReadOnly_ = value;
    readOnlyPoint_.didChange();
}

void DocumentReading::documentLeft() {
    setTextReadOnly(false);
}

Task<platform::Result<void, FileError>> DocumentReading::revertToSavedFile() {
    auto self = shared_from_this();
    auto site = site_.lock();
    auto document = site ? site->currentDocument() : nullptr;
    // While another file is read for the window, there is nothing of this one to read back.
    if (!document || !document->hasFileURL() || readingDocument_) co_return platform::Result<void, FileError>{};
    auto hold = holdEdits();
    auto revert = document->revertToContentsOfURL(document->fileURL());
    auto reverted = co_await std::move(revert);
    if (!reverted) co_return reverted;
    if (document == site->currentDocument()) {
        site->setEditedIndicator(!document->contentMatchesSavedContent());
        setTextReadOnly(document->isReadOnly());
        // What the bar told of the file itself holds again for the text read back.
        if (!notices_->notice()) notices_->noteFileFidelity(*document, document->fileURL());
    }
    co_return reverted;
}

void DocumentReading::endReading() {
    if (readEnded_) readEnded_->set();
    readEnded_.reset();
    readingPoint_.didChange();
    updateEditHold();
}

void DocumentReading::dropRunningRead() {
    if (!readingDocument_) return;
    ++readGeneration_;
    if (readTask_) readTask_->cancel();
    readTask_.reset();
    auto document = std::move(readingDocument_);
    readingDocument_.reset();
    discardDocument(document);
    endReading();
}

void DocumentReading::discardDocument(const std::shared_ptr<PenvarroDocument>& document) {
    if (auto window = window_.lock()) {
        if (auto controller = window->windowController()) document->removeWindowController(controller.get());
    }
    registry_.removeDocument(document.get());
    document->close();
}

Task<void> DocumentReading::waitForContent() {
    auto self = shared_from_this();
    if (!readEnded_) co_return;
    const platform::AsyncEvent ended = *readEnded_;
    co_await ended.wait();
}

bool DocumentReading::applyInitialContent(PenvarroDocument& document, const FileURL& url,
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

// --- Text kept by an earlier run ---

std::optional<UnsavedTextEntry> DocumentReading::readKeptText(UnsavedTextJournal& journal, const std::string& key,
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

void DocumentReading::restoreUnsavedText(PenvarroDocument& document, const FileURL& url, UnsavedTextEntry entry) {
    const auto& journal = journal_;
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
    document.setSaveFormat(entry.encoding, entry.lineEnding);
    document.setHoldsRestoredText(true);
    document.updateChangeCount(platform::DocumentChange::done);
    if (auto site = site_.lock()) site->setEditedIndicator(true);
    notices_->noteRestoredText(changedOnDisk);
}

void DocumentReading::restoreUntitledText(const UnsavedTextEntry& entry, const std::string& whyNotInFile) {
    const auto& journal = journal_;
    auto site = site_.lock();
    auto document = site ? site->currentDocument() : nullptr;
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
    document->setSaveFormat(entry.encoding, entry.lineEnding);
    document->setHoldsRestoredText(true);
    document->updateChangeCount(platform::DocumentChange::done);
    if (entry.file) document->recordJournalEntry();
    site->setEditedIndicator(true);
    notices_->noteRestoredUntitledText(entry, whyNotInFile);
}

void DocumentReading::discardRestoredText() {
    auto site = site_.lock();
    auto document = site ? site->currentDocument() : nullptr;
    if (const auto notice = notices_->notice(); notice && notice->kind == DocumentNotice::Kind::restoredUnsavedText) {
        notices_->dismiss();
    }
    if (!document) return;
    if (!document->hasFileURL()) {
        document->revertToSavedContent();
        document->discardJournalEntry();
        site->setEditedIndicator(false);
        return;
    }
    // The user threw the text away: its entry goes now, whatever the read of the file brings.
    document->discardJournalEntry();
    std::weak_ptr<DocumentReading> weakSelf = weak_from_this();
    platform::detach(
        [weakSelf, document]() -> Task<void> {
            auto self = weakSelf.lock();
            auto site = self ? self->site_.lock() : nullptr;
            if (!site) co_return;
            auto revert = self->revertToSavedFile();
            auto reverted = co_await std::move(revert);
            if (reverted || document != site->currentDocument()) co_return;
            documentControllerLog().error("Discarding restored text failed: {}",
                                          platform::priv(reverted.error().description()));
            // The saved text the document read at open stands in for the file.
            document->revertToSavedContent();
            document->discardJournalEntry();
            site->setEditedIndicator(false);
        },
        platform::StartMode::Immediately);
}

} // namespace penvarro::documents
