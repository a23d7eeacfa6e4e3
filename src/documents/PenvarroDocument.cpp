#include "documents/PenvarroDocument.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/DefaultInPlaceDocumentFileWriter.h"
#include "documents/PathDiagnostics.h"
#include "documents/RollbackSkippedReason.h"
#include "documents/TextFileReader.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "model/UUID.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

using platform::FileModificationDate;
using platform::FileURL;
using platform::SaveOperation;
using platform::Task;

namespace {

const platform::Logger& penvarroDocumentLog() {
    static const platform::Logger log{"com.penvarro.app", "PenvarroDocument"};
    return log;
}

const char* const kDocumentPlainTextType = "text/plain";

platform::TelemetryProperties defaultTelemetryFileProperties(const FileURL& url) {
    std::string extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return {
        {"file_extension", extension},
        {"file_openability", "unknown"},
        {"file_is_untitled", false},
    };
}

// The name of the entry of `folder` that is the file with `identity` (a file renamed within its
// folder); empty when there is none.
std::string nameOfFileWithIdentity(const FileURL& folder, const platform::FileChangeMonitor::Signature& identity) {
    DIR* entries = ::opendir(folder.path().c_str());
    if (!entries) return {};
    std::string found;
    while (auto* entry = ::readdir(entries)) {
        if (entry->d_ino != identity.inode) continue;
        struct stat info {};
        if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            static_cast<unsigned long long>(info.st_dev) == identity.device &&
            static_cast<unsigned long long>(info.st_ino) == identity.inode && S_ISREG(info.st_mode)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(entries);
    return found;
}

} // namespace

std::string documentTypeIdentifier(const FileURL& url) {
    if (url.isEmpty()) return kDocumentPlainTextType;
    GFile* file = g_file_new_for_path(url.path().c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    std::string type;
    if (info) {
        if (const char* contentType = g_file_info_get_content_type(info)) {
            if (!g_content_type_is_unknown(contentType)) {
                char* mime = g_content_type_get_mime_type(contentType);
                type = mime ? mime : contentType;
                g_free(mime);
            }
        }
        g_object_unref(info);
    }
    g_object_unref(file);
    return type.empty() ? kDocumentPlainTextType : type;
}

std::shared_ptr<PenvarroDocument> PenvarroDocument::create(PenvarroDocumentServices services) {
    struct Made : PenvarroDocument {
        explicit Made(PenvarroDocumentServices s) : PenvarroDocument(std::move(s)) {}
    };
    // The document owns a folder watch and presenter registration that belong to the main
    // thread: when the last reference goes away elsewhere (a writer thread), the teardown is
    // handed to the main thread.
    std::shared_ptr<Made> document(new Made(std::move(services)), [](Made* made) {
        if (platform::isMainThread()) {
            delete made;
        } else {
            platform::dispatchToMain([made] { delete made; });
        }
    });
    platform::FileCoordinator::addFilePresenter(document);
    document->presenterRegistered_ = true;
    return document;
}

PenvarroDocument::PenvarroDocument(PenvarroDocumentServices services)
    : services_(std::move(services)), contentBuffer_(std::make_shared<DocumentContentBuffer>()),
      textFileSaveState_(std::make_shared<TextFileSaveState>(FileEncoding::utf8(), LineEnding::lf)),
      savedContent_(std::make_shared<const std::string>()), untitledID_(model::UUID::random().string()) {
    fileWriter_ = services_.fileWriter ? services_.fileWriter : std::make_shared<DocumentFileWriter>();
    prompts_ = std::make_shared<DocumentPrompts>(services_.alerts, nullptr);
    if (!services_.telemetryFileProperties) services_.telemetryFileProperties = defaultTelemetryFileProperties;
    auto telemetry = services_.captureTelemetry;
    coordinator_ = std::make_shared<ExternalChangeCoordinator>(
        services_.reconciliationTimeout, services_.debounceInterval,
        [telemetry](const std::string& event, const platform::TelemetryProperties& properties) {
            if (telemetry) telemetry(event, properties);
        });
}

PenvarroDocument::~PenvarroDocument() {
    if (presenterRegistered_) platform::FileCoordinator::removeFilePresenter(this);
}

std::vector<std::string> PenvarroDocument::writableTypes() const {
    return {fileType().empty() ? std::string(kDocumentPlainTextType) : fileType()};
}

std::optional<std::string> PenvarroDocument::lastSavedContent() const {
    if (!lastSavedContent_) return std::nullopt;
    return *lastSavedContent_;
}

void PenvarroDocument::setFileURL(const FileURL& url) {
    platform::Document::setFileURL(url);
    if (!journalKey_.empty() && services_.journal) {
        // The entry is kept under the document's new identity from now on, written at once:
        // the old one goes only once the new one is on disk.
        journalWriteQueued_ = false;
        recordJournalEntry();
    }
    {
        std::lock_guard guard(presentedURLLock_);
        presentedURL_ = url;
    }
    if (isClosed()) return;
    if (url.isEmpty()) {
        monitor_.reset();
        return;
    }
    if (!monitor_) {
        std::weak_ptr<PenvarroDocument> weakSelf = std::static_pointer_cast<PenvarroDocument>(shared_from_this());
        monitor_ = std::make_unique<platform::FileChangeMonitor>(url, [weakSelf] {
            if (auto document = weakSelf.lock()) document->presentedItemDidChange();
        });
    } else {
        monitor_->setFile(url);
    }
}

void PenvarroDocument::close() {
    flushJournal();
    // What it kept stays for a later start, or for the next window that opens the file.
    if (services_.journal && !journalKey_.empty()) services_.journal->release(journalKey_);
    monitor_.reset();
    coordinator_->cancelPendingDebounce();
    coordinator_->endReconciliation();
    if (presenterRegistered_) {
        platform::FileCoordinator::removeFilePresenter(this);
        presenterRegistered_ = false;
    }
    platform::Document::close();
}

void PenvarroDocument::applyLoadedContent(const std::string& content, const std::optional<FileEncoding>& encoding,
                                          const std::optional<LineEnding>& lineEnding) {
    applyLoadedText(std::make_shared<const std::string>(content), encoding, lineEnding);
    if (!hasFileURL()) return;
    // Which version of the file `content` came from is unknown: a write may have landed since
    // the caller read it. The date is taken, but not the version itself, so the next look at
    // the disk compares the text instead of taking the file as seen.
    recordSeenDiskState(DiskState{readDiskState(fileURL()).date, std::nullopt});
}

bool PenvarroDocument::isSymbolicLink(const FileURL& url) {
    struct stat info {};
    return ::lstat(url.path().c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void PenvarroDocument::applyLoadedContent(const TextFileAndState& loaded, std::shared_ptr<const std::string> shared) {
    if (!shared) shared = std::make_shared<const std::string>(loaded.read.content);
    applyLoadedText(std::move(shared), loaded.read.encoding, loaded.read.lineEnding);
    fileFidelity_ = loaded.fidelity;
    if (hasFileURL()) recordSeenDiskState(diskStateOf(loaded.signature));
}

void PenvarroDocument::applyLoadedText(std::shared_ptr<const std::string> content,
                                       const std::optional<FileEncoding>& encoding,
                                       const std::optional<LineEnding>& lineEnding) {
    if (encoding && lineEnding) textFileSaveState_->set(*encoding, *lineEnding);
    fileWasLink_ = hasFileURL() && isSymbolicLink(fileURL());
    savedContent_ = std::move(content);
    versionStoragePolicy_ = VersionStoragePolicy::unknown();
    lastSavedContent_.reset();
    lastSavedModDate_.reset();
}

void PenvarroDocument::markSaved(const std::optional<std::string>& writtenContent) {
    std::shared_ptr<const std::string> text;
    if (writtenContent) {
        text = std::make_shared<const std::string>(*writtenContent);
    } else if (auto lastWritten = contentBuffer_->sharedLastWrittenContent()) {
        text = std::move(lastWritten);
    } else {
        text = contentBuffer_->sharedContent();
    }
    markSavedText(std::move(text));
}

void PenvarroDocument::markSavedText(std::shared_ptr<const std::string> text) {
    // Both name the same text: whenever lastSavedContent is set it equals savedContent.
    savedContent_ = text;
    lastSavedContent_ = text;
    if (hasFileURL()) {
        fileWasLink_ = isSymbolicLink(fileURL());
        auto state = readDiskState(fileURL());
        recordSeenDiskState(state);
        lastSavedModDate_ = state.date;
    }
    holdsRestoredText_ = false;
    // The write put the file (back) in its place.
    setFileMissing(false);
    syncJournal();
}

void PenvarroDocument::noteTextChanged() {
    if (!services_.journal) return;
    // One write per burst: a write still waiting takes this change too, as it reads the buffer
    // only when it is made. Whether it still waits is the journal's to say, not a time reckoned
    // here: the write may have been made before its time, and a change after it needs a write
    // of its own. The journal's thread keeps the time, so the write starts on time however busy
    // this thread is.
    if (!journalKey_.empty() && services_.journal->writeWaitsFor(journalKey_, *contentBuffer_)) return;
    queueJournalWrite();
}

void PenvarroDocument::queueJournalWrite() {
    journalWriteQueued_ = true;
    recordJournalEntry(services_.journalDelay);
}

void PenvarroDocument::syncJournal() {
    if (!services_.journal) return;
    if (contentMatchesSavedContent()) {
        discardJournalEntry();
    } else {
        // What the waiting write holds of the saved state is out of date: it is made again
        // (keeping its time).
        queueJournalWrite();
    }
}

void PenvarroDocument::discardJournalEntry() {
    holdsRestoredText_ = false;
    journalWriteQueued_ = false;
    if (!services_.journal || journalKey_.empty()) return;
    services_.journal->remove(journalKey_);
    journalKey_.clear();
}

void PenvarroDocument::flushJournal() {
    if (!journalWriteQueued_) return;
    journalWriteQueued_ = false;
    recordJournalEntry();
}

void PenvarroDocument::recordJournalEntry(std::chrono::milliseconds delay) {
    if (!services_.journal) return;
    if (contentMatchesSavedContent()) {
        discardJournalEntry();
        return;
    }
    UnsavedTextEntry entry;
    if (hasFileURL()) {
        entry.file = fileURL();
        entry.displayName = fileURL().lastPathComponent();
    } else {
        entry.untitledID = untitledID_;
        entry.displayName = displayName();
    }
    // Shared snapshots: the journal's thread converts, hashes and writes them; the main thread
    // neither copies nor converts the text. A write due later reads the buffer then.
    if (delay.count() > 0) {
        entry.liveText = contentBuffer_;
    } else {
        entry.pendingText = contentBuffer_->snapshot();
    }
    entry.savedText = savedContent_;
    const auto state = textFileSaveState_->snapshot();
    entry.encoding = state.encoding;
    entry.lineEnding = state.lineEnding;
    if (hasFileURL() && seenSignature_) {
        entry.base.size = seenSignature_->size;
        entry.base.mtimeSec = seenSignature_->mtimeSec;
        entry.base.mtimeNsec = seenSignature_->mtimeNsec;
    }
    auto key = entry.key();
    // An entry held under another key (the document's earlier name) is replaced by this one.
    std::string replacing = journalKey_ != key ? journalKey_ : std::string();
    journalKey_ = key;
    services_.journal->record(std::move(entry), std::move(replacing), delay);
}

bool PenvarroDocument::contentMatchesSavedContent() const {
    // The buffer settles it from its revision and length where it can, without a compare.
    return contentBuffer_->contentEquals(savedContent_);
}

bool PenvarroDocument::isInPlaceSave(const FileURL& url, SaveOperation operation) const {
    if (!hasFileURL()) return false;
    if (!(fileURL().standardized() == url.standardized())) return false;
    return operation == SaveOperation::save || operation == SaveOperation::autosaveInPlace;
}

platform::Task<platform::Result<void, FileError>> PenvarroDocument::revertToContentsOfURL(FileURL url) {
    auto keepAlive = self();
    const std::uint64_t generation = ++revertGeneration_;
    // Read on the background pool: a long file takes a while, and the window stays live. The
    // state recorded is the one of the version read (from the same descriptor): a write
    // landing right after the read is then still seen as a change, not taken as known.
    auto reading = platform::runInBackground(
        [url, encoding = textFileSaveState_->snapshot().encoding] { return readTextFileAndState(url, encoding); });
    auto loaded = co_await std::move(reading);
    // A later revert, or the document's close (another file shown in its window), took over.
    if (generation != revertGeneration_ || isClosed()) co_return platform::Result<void, FileError>{};
    if (!loaded) co_return platform::failure(loaded.error());
    applyRevert(std::move(*loaded));
    co_return platform::Result<void, FileError>{};
}

void PenvarroDocument::applyRevert(TextFileAndState loaded) {
    fileWasLink_ = isSymbolicLink(fileURL());
    fileFidelity_ = loaded.fidelity;
    auto& read = loaded.read;
    auto text = std::make_shared<const std::string>(std::move(read.content));
    replaceTextWithSaved(text);
    textFileSaveState_->set(read.encoding, read.lineEnding);
    versionStoragePolicy_ = VersionStoragePolicy::unknown();
    recordSeenDiskState(diskStateOf(loaded.signature));
    lastSavedContent_.reset();
    lastSavedModDate_.reset();
    syncJournal();
    if (onExternalChange) onExternalChange(*text);
}

platform::Result<std::string, TextFileEncodingError> PenvarroDocument::dataOfType() const {
    auto text = contentBuffer_->sharedContent();
    auto state = textFileSaveState_->snapshot();
    return encodeTextForSave(*text, state.encoding, state.lineEnding);
}

PenvarroDocument::DiskState PenvarroDocument::readDiskState(const FileURL& url) {
    auto signature = platform::FileChangeMonitor::signatureOf(url);
    if (!signature) return {FileModificationDate::now(), std::nullopt};
    return {FileModificationDate{signature->mtimeSec, signature->mtimeNsec}, signature};
}

PenvarroDocument::DiskState PenvarroDocument::diskStateOf(const platform::FileChangeMonitor::Signature& signature) {
    return {FileModificationDate{signature.mtimeSec, signature.mtimeNsec}, signature};
}

bool PenvarroDocument::matchesSeenDiskState(const DiskState& state) const {
    return fileModificationDate() && *fileModificationDate() == state.date && seenSignature_ == state.signature;
}

void PenvarroDocument::recordSeenDiskState(const DiskState& state) {
    setFileModificationDate(state.date);
    seenSignature_ = state.signature;
}

FileURL PenvarroDocument::presentedItemURL() const {
    std::lock_guard guard(presentedURLLock_);
    return presentedURL_;
}

void PenvarroDocument::presentedItemDidChange() {
    // Any thread: only the flag (under its lock) is touched here.
    noticesOnTheirWay_.fetch_add(1);
    coordinator_->beginReconciliation();
    std::weak_ptr<PenvarroDocument> weakSelf = std::static_pointer_cast<PenvarroDocument>(shared_from_this());
    platform::dispatchToMain([weakSelf] {
        if (auto document = weakSelf.lock()) {
            document->noticesOnTheirWay_.fetch_sub(1);
            document->scheduleExternalChangeCheck();
        }
    });
}

void PenvarroDocument::scheduleExternalChangeCheck() {
    std::weak_ptr<PenvarroDocument> weakSelf = self();
    coordinator_->debounce([weakSelf] {
        if (auto document = weakSelf.lock()) document->checkForExternalChange();
    });
}

void PenvarroDocument::checkForExternalChange() {
    platform::assertMainThread("PenvarroDocument::checkForExternalChange");
    if (!hasFileURL()) {
        coordinator_->endReconciliation();
        return;
    }
    if (saveGate_.busy) {
        // A save is waiting for the user; looking now could put a second question in front of
        // them or change the text under the save. The reconciliation stays on (so the save
        // writes nothing over the change) and the check runs once the save is done.
        externalCheckDeferred_ = true;
        return;
    }
    if (externalCheckRunning_) {
        // The check under way read the file before this notice: it looks again when done.
        externalCheckAgain_ = true;
        return;
    }
    const FileURL url = fileURL();
    const DiskState disk = readDiskState(url);
    // The state noted after an own write may already include another program's write made
    // right after it (or look alike within one clock tick): until a check has confirmed the
    // own write, the text on disk is compared with what was written.
    if (matchesSeenDiskState(disk) && !lastSavedContent_) {
        coordinator_->endReconciliation();
        return;
    }
    externalCheckRunning_ = true;
    platform::detach(readForExternalChangeCheck(self(), url, disk), platform::StartMode::Immediately);
}

Task<void> PenvarroDocument::readForExternalChangeCheck(std::shared_ptr<PenvarroDocument> document, FileURL url,
                                                        DiskState disk) {
    // The whole-file read runs off the main thread; the document's state is looked at again
    // only back on it.
    auto coordinator = document->coordinator_;
    const platform::FilePresenter* presenter = document.get();
    auto encoding = document->textFileSaveState_->snapshot().encoding;
    const auto seen = document->seenSignature_;
    CheckRead read;
    auto job = [coordinator, url, presenter, encoding, seen] {
        CheckRead checked;
        checked.read = coordinator->readCoordinated(url, presenter, encoding);
        struct stat info {};
        // Only a file the document has seen on disk can be taken away (a new one is not there yet).
        if (!checked.read && seen && ::lstat(url.path().c_str(), &info) != 0 && errno == ENOENT) {
            checked.missing = true;
            checked.newName = nameOfFileWithIdentity(url.deletingLastPathComponent(), *seen);
        }
        return checked;
    };
    try {
        read = co_await platform::runInBackground(std::move(job));
    } catch (const platform::CancelledError&) {
        document->externalCheckRunning_ = false;
        throw;
    }
    document->externalCheckRunning_ = false;
    if (document->externalCheckAgain_ || document->saveGate_.busy || !(document->fileURL() == url)) {
        // A newer notice, a save or a move came meanwhile: what was read may be outdated.
        document->externalCheckAgain_ = false;
        document->checkForExternalChange();
        co_return;
    }
    document->finishExternalChangeCheck(url, disk, std::move(read));
}

void PenvarroDocument::setFileMissing(bool missing, std::string newName) {
    if (!missing) newName.clear();
    if (fileMissing_ == missing && missingFileNewName_ == newName) return;
    fileMissing_ = missing;
    missingFileNewName_ = std::move(newName);
    if (onFileMissingChanged) onFileMissingChanged();
}

void PenvarroDocument::finishExternalChangeCheck(const FileURL& url, const DiskState& disk, CheckRead checked) {
    const auto& diskDate = disk.date;
    auto& read = checked.read;
    if (!read) {
        penvarroDocumentLog().error("Failed to read file for external change check: {}",
                                    platform::priv(url.lastPathComponent()));
        if (checked.missing) {
            penvarroDocumentLog().notice("{} is gone from its folder{}", platform::pub(url.lastPathComponent()),
                                         checked.newName.empty() ? std::string()
                                                                 : " (renamed to " + checked.newName + ")");
            setFileMissing(true, std::move(checked.newName));
        }
        coordinator_->endReconciliation();
        return;
    }
    setFileMissing(false);
    if (lastSavedContent_ && read->content == *lastSavedContent_ && lastSavedModDate_ &&
        *lastSavedModDate_ == diskDate) {
        lastSavedContent_.reset();
        lastSavedModDate_.reset();
        recordSeenDiskState(disk);
        coordinator_->endReconciliation();
        return;
    }
    lastSavedContent_.reset();
    lastSavedModDate_.reset();
    if (read->content == *savedContent_ || read->content == *contentBuffer_->sharedContent()) {
        // The disk holds text the document knows (perhaps in another encoding or line ending,
        // which the next save keeps); savedContent stays as it was.
        textFileSaveState_->set(read->encoding, read->lineEnding);
        recordSeenDiskState(disk);
        coordinator_->endReconciliation();
        return;
    }
    // A silent reload is only for a document without unsaved text: a buffer that differs from
    // savedContent is unsaved text even when the edited mark is not (yet) set.
    if (!isDocumentEdited() && contentMatchesSavedContent()) {
        reloadFromDisk(*read, disk, url);
        return;
    }
    if (isClosed()) {
        // No window shows the document any more (a check that was under way when it closed, or
        // deferred behind its last save): there is nobody to ask.
        coordinator_->endReconciliation();
        return;
    }
    if (conflictPromptOpen_) {
        // The open question covers this change too; its answer is checked against the disk
        // before it is applied. Saves stay held back meanwhile.
        return;
    }
    platform::detach(presentExternalChangeConflict(std::move(*read), disk, url), platform::StartMode::Immediately);
}

Task<void> PenvarroDocument::presentExternalChangeConflict(TextFileReadResult read, DiskState diskDate, FileURL url) {
    auto window = firstWindowController();
    if (!window && !prompts_->hasActiveWindow()) {
        keepLocalChanges(diskDate, url);
        co_return;
    }
    conflictPromptOpen_ = true;
    std::weak_ptr<PenvarroDocument> weakSelf = self();
    co_await runConflictPrompt(weakSelf, prompts_, std::move(window), std::move(read), diskDate, url);
}

Task<void> PenvarroDocument::runConflictPrompt(std::weak_ptr<PenvarroDocument> weakSelf,
                                               std::shared_ptr<DocumentPrompts> prompts, DocumentPrompts::Window window,
                                               TextFileReadResult read, DiskState diskDate, FileURL url) {
    const bool reload = co_await prompts->askReloadAfterExternalChange(url.lastPathComponent(), std::move(window));
    auto document = weakSelf.lock();
    if (!document) co_return;
    document->conflictPromptOpen_ = false;
    if (document->isClosed()) co_return;
    // The answer is about the text the question showed. When the document now belongs to
    // another file, or the file changed again while the question was open, that text is
    // outdated: look at the disk afresh instead (which also ends the held-back saves).
    if (!(document->fileURL() == url)) {
        document->checkForExternalChange();
        co_return;
    }
    if (!(readDiskState(url) == diskDate)) {
        document->checkForExternalChange();
        co_return;
    }
    if (reload) {
        document->reloadFromDisk(read, diskDate, url);
    } else {
        document->keepLocalChanges(diskDate, url);
    }
}

void PenvarroDocument::keepLocalChanges(const DiskState& diskDate, const FileURL& url) {
    recordSeenDiskState(diskDate);
    coordinator_->endReconciliation();
    if (onKeepLocalChangesAfterExternalConflict) onKeepLocalChangesAfterExternalConflict();
    penvarroDocumentLog().notice("Keeping local changes over external modification: {}",
                                 platform::priv(url.lastPathComponent()));
}

void PenvarroDocument::reloadFromDisk(const TextFileReadResult& read, const FileModificationDate& diskDate,
                                      const FileURL& url) {
    reloadFromDisk(read, DiskState{diskDate, platform::FileChangeMonitor::signatureOf(url)}, url);
}

void PenvarroDocument::reloadFromDisk(const TextFileReadResult& read, const DiskState& diskDate, const FileURL& url) {
    if (services_.versionHistory) services_.versionHistory->stageSnapshot(*contentBuffer_->sharedContent(), url);
    // The text now is what the file holds, link or not, and the user saw it come in.
    fileWasLink_ = isSymbolicLink(url);
    auto text = std::make_shared<const std::string>(read.content);
    replaceTextWithSaved(text);
    textFileSaveState_->set(read.encoding, read.lineEnding);
    versionStoragePolicy_ = VersionStoragePolicy::unknown();
    recordSeenDiskState(diskDate);
    coordinator_->endReconciliation();
    penvarroDocumentLog().notice("Reloaded after external modification: {}", platform::priv(url.lastPathComponent()));
    if (onExternalChange) onExternalChange(*text);
}

void PenvarroDocument::replaceTextWithSaved(std::shared_ptr<const std::string> text) {
    savedContent_ = text;
    contentBuffer_->setSharedContent(std::move(text));
    discardJournalEntry();
}

bool PenvarroDocument::SaveGateAwaiter::await_ready() const {
    if (gate->busy) return false;
    gate->busy = true;
    return true;
}

void PenvarroDocument::SaveGateAwaiter::await_suspend(std::coroutine_handle<> h) {
    gate->waiters.push_back(h);
}

void PenvarroDocument::leaveSaveGate() {
    if (!saveGate_.waiters.empty()) {
        // The gate passes straight to the next save: it stays busy.
        auto next = saveGate_.waiters.front();
        saveGate_.waiters.pop_front();
        platform::dispatchToMain([next] { next.resume(); });
        return;
    }
    saveGate_.busy = false;
    if (externalCheckDeferred_) {
        externalCheckDeferred_ = false;
        scheduleExternalChangeCheck();
    }
}

Task<DocumentSaveResult> PenvarroDocument::save(SaveReason reason) {
    auto keepAlive = self();
    co_await SaveGateAwaiter{&saveGate_};
    struct Leave {
        PenvarroDocument* document;
        ~Leave() { document->leaveSaveGate(); }
    } leave{this};
    co_return co_await performSave(reason);
}

Task<DocumentSaveResult> PenvarroDocument::performSave(SaveReason reason) {
    // A document with a file but no recorded type is still written (as plain text, like
    // writableTypes): answering "saved" without writing would let a close or quit drop the text.
    if (!hasFileURL()) co_return DocumentSaveOutcome::saved();
    if (isReadOnly()) {
        // Its bytes would not come back as they were: the file is never written.
        penvarroDocumentLog().notice("Read-only file {} left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return DocumentSaveOutcome::saved();
    }
    if (fileMissing_ && !isUserInitiated(reason)) {
        // Another program took the file away: only the user brings it back.
        penvarroDocumentLog().notice("Missing file {} left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return DocumentSaveOutcome::saved();
    }
    if (holdsRestoredText_ && reason != SaveReason::manualSave && reason != SaveReason::saveAs) {
        // The journal keeps the text; the file changes only when the user saves it.
        penvarroDocumentLog().notice("Restored unsaved text of {} left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return DocumentSaveOutcome::saved();
    }
    if (coordinator_->isReconcilingExternalChange() && !takeOverPendingNotice()) {
        co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
    }
    if (co_await reconcileDiskBeforeSave()) co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
    if (!fileWasLink_ && reason != SaveReason::manualSave && reason != SaveReason::saveAs &&
        isSymbolicLink(fileURL())) {
        // Another program put a link in the file's place (the user may have kept their text over
        // it): a save would write into whatever it points to, which only the user may choose.
        penvarroDocumentLog().notice("{} was replaced by a link; left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return platform::failure(DocumentSaveError(
            FileError(ELOOP, "write", fileURL().path())
                .withDescription("\u201C" + fileURL().lastPathComponent() +
                                 "\u201D was replaced by a link to another file. Penvarro writes to it only when you "
                                 "save it yourself.")));
    }
    if (fileMissing_ && !isUserInitiated(reason)) {
        penvarroDocumentLog().notice("Missing file {} left unwritten ({})",
                                     platform::pub(fileURL().lastPathComponent()), platform::pub(rawValue(reason)));
        co_return DocumentSaveOutcome::saved();
    }
    // Nothing to write, unless the user saves a file another program took away (to keep it).
    if (!isDocumentEdited() && contentMatchesSavedContent() && !(fileMissing_ && reason == SaveReason::manualSave)) {
        co_return DocumentSaveOutcome::saved();
    }

    const FileURL url = fileURL();
    VersionStoragePolicy answer = VersionStoragePolicy::unknown();
    if (auto versions = services_.versionHistory) {
        // Keeping the version reads (and copies) the whole file: off the main thread, so that
        // typing goes on meanwhile. The save gate keeps other saves of the document out.
        auto job = [versions, url] { return versions->appendVersion(url).policy; };
        answer = co_await platform::runInBackgroundToEnd(std::move(job));
    }
    versionStoragePolicy_ = answer.isManualSaveRequired() ? answer : VersionStoragePolicy::autosaveAllowed();
    auto decision = decideSaveAfterVersionStep(reason, answer);
    if (auto* unavailable = std::get_if<SaveBeforeVersionUnavailableReason>(&decision)) {
        co_return DocumentSaveOutcome::manualSaveRequired(*unavailable);
    }
    const SaveOperation operation = std::get<SaveOperation>(decision);

    auto written = co_await writeContentsInBackground(url, operation, reason);
    // The write let other work run: a document that now belongs to another file is not marked
    // saved for the text that went to the old one.
    if (written && !(fileURL() == url)) co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
    if (!written) {
        if (!written.error().needsEncodingConversion()) co_return platform::failure(written.error());
        // Only a save the user started may ask; an automatic one leaves the document edited.
        if (!isUserInitiated(reason)) co_return platform::failure(written.error());
        const FileEncoding failedEncoding = written.error().encodingError()->encoding();
        const bool agreed = co_await confirmConvertToUTF8(failedEncoding);
        if (!agreed) co_return platform::failure(DocumentSaveError(TextFileEncodingError::conversionCancelled()));
        textFileSaveState_->set(FileEncoding::utf8(), textFileSaveState_->snapshot().lineEnding);
        // The question let other work run: the document may now belong to another file (its
        // file was moved, or saved elsewhere), and the text must not go to the old place while
        // the document is marked saved.
        if (!(fileURL() == url)) co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
        // A change on disk may have arrived meanwhile, and it must not be overwritten unseen.
        if (coordinator_->isReconcilingExternalChange() || co_await reconcileDiskBeforeSave()) {
            co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
        }
        // The file's encoding attribute still names the old encoding and would make the next
        // read decode the UTF-8 bytes as that encoding: the write removes it.
        written = co_await writeContentsInBackground(url, operation, reason, true);
        if (!written) co_return platform::failure(written.error());
        if (!(fileURL() == url)) co_return DocumentSaveOutcome::abortedForUnreconciledDiskChange();
    }

    // The write itself noted the file's state as the program's own (taken on the writer's
    // thread right after it: a state taken now could already be another program's write).
    if (services_.versionHistory) services_.versionHistory->invalidateCache(url);
    updateChangeCount(reason == SaveReason::autosaveInPlace || reason == SaveReason::autosaveElsewhere
                          ? platform::DocumentChange::autosaved
                          : platform::DocumentChange::cleared);
    // The text just written is the buffer's last written text.
    markSavedText(std::move(*written));
    if (onSaveCompleted) onSaveCompleted();
    co_return DocumentSaveOutcome::saved();
}

void PenvarroDocument::noteOwnWrite() {
    if (monitor_) monitor_->noteOwnWrite();
}

// The folder watch names the file for events that did not change its text (events of the folder
// queued before the watch began, a sibling's save seen through the shared folder watch, a change
// of the file's permissions): such a notice must not hold a save back. The save takes the notice
// over, whether its check is still on its way, waiting or under way: reconcileDiskBeforeSave
// looks at the file as the check would, and holds the save back only when the file's text
// differs from what was last seen. A check under way read the file before the save, so it looks
// again once done (and waits for the save). An open question, an own write no check has
// confirmed yet, or a reconciliation with no notice behind it holds the save back.
bool PenvarroDocument::takeOverPendingNotice() {
    if (!hasFileURL() || conflictPromptOpen_ || lastSavedContent_) return false;
    // A reconciliation begun for any other reason holds the save back.
    if (!coordinator_->hasPendingDebounce() && !externalCheckRunning_ && noticesOnTheirWay_.load() == 0) return false;
    coordinator_->cancelPendingDebounce();
    if (externalCheckRunning_) externalCheckAgain_ = true;
    coordinator_->endReconciliation();
    return true;
}

Task<bool> PenvarroDocument::reconcileDiskBeforeSave() {
    if (!hasFileURL()) co_return false;
    const FileURL url = fileURL();
    const DiskState disk = readDiskState(url);
    if (matchesSeenDiskState(disk)) co_return false;
    // The whole-file read runs off the main thread.
    auto coordinator = coordinator_;
    const platform::FilePresenter* presenter = this;
    auto encoding = textFileSaveState_->snapshot().encoding;
    auto job = [coordinator, url, presenter, encoding] {
        return coordinator->readCoordinated(url, presenter, encoding);
    };
    auto read = co_await platform::runInBackground(std::move(job));
    if (!read) {
        // A file the document had seen and that is gone now was taken away by another program
        // (its change notice may still be on its way).
        struct stat info {};
        if (seenSignature_ && ::lstat(url.path().c_str(), &info) != 0 && errno == ENOENT) {
            auto newName = nameOfFileWithIdentity(url.deletingLastPathComponent(), *seenSignature_);
            penvarroDocumentLog().notice("{} is gone from its folder{}", platform::pub(url.lastPathComponent()),
                                         newName.empty() ? std::string() : " (renamed to " + newName + ")");
            setFileMissing(true, std::move(newName));
        }
        co_return false;
    }
    if (read->content == *savedContent_) {
        textFileSaveState_->set(read->encoding, read->lineEnding);
        recordSeenDiskState(disk);
        co_return false;
    }
    coordinator_->beginReconciliation();
    scheduleExternalChangeCheck();
    co_return true;
}

namespace {

// Whether the saving user may change the file: write permission (for root, which may write
// anything, at least one write bit). A file the user may not write is not replaced either.
bool userMayWrite(const std::string& path, const struct stat& info) {
    if (::geteuid() == 0) return (info.st_mode & 0222) != 0;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
}

} // namespace

PenvarroDocument::WriteOutcome PenvarroDocument::writeText(DocumentFileWriter& writer,
                                                           const platform::FilePresenter* presenter,
                                                           const std::shared_ptr<const std::string>& text,
                                                           const TextFileSaveStateSnapshot& state, const FileURL& url,
                                                           bool dropEncodingAttribute) {
    WriteOutcome outcome;
    // Text that needs no conversion is written as it is, without a copy.
    auto converted = convertTextForSave(*text, state.encoding, state.lineEnding);
    if (!converted) {
        outcome.error = DocumentSaveError(converted.error());
        return outcome;
    }
    const std::string_view bytes = *converted ? std::string_view(**converted) : std::string_view(*text);
    struct stat info {};
    const bool exists = ::stat(url.path().c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (exists && !userMayWrite(url.path(), info)) {
        outcome.error = DocumentSaveError(FileError(EACCES, "write", url.path()));
        return outcome;
    }
    auto writeInPlace = [&](WriteOutcome::InPlace why) {
        outcome.inPlace = why;
        auto inPlace = writer.writeInPlace(bytes, url, presenter);
        if (!inPlace) {
            outcome.inPlaceFailure = inPlace.error();
            outcome.error = DocumentSaveError(inPlace.error());
        }
    };
    if (exists && info.st_nlink > 1) {
        // A replacement would leave the file's other names with the old text.
        writeInPlace(WriteOutcome::InPlace::hardLinks);
        if (!outcome.error) outcome.writtenState = platform::FileChangeMonitor::signatureOf(url);
        return outcome;
    }
    auto replaced = writer.atomicReplacer().replaceNotingState(bytes, url, presenter);
    if (!replaced) {
        if (!DocumentFileWriter::isPermissionDenied(replaced.error())) {
            outcome.error = DocumentSaveError(replaced.error());
            return outcome;
        }
        writeInPlace(WriteOutcome::InPlace::replacementDenied);
    }
    const bool replacedWhole = static_cast<bool>(replaced);
    if (outcome.error) return outcome;
    outcome.writtenState = replacedWhole ? *replaced : platform::FileChangeMonitor::signatureOf(url);
    if (dropEncodingAttribute) {
        if (::removexattr(url.path().c_str(), kTextEncodingAttributeName) != 0 && errno != ENODATA &&
            errno != ENOTSUP) {
            penvarroDocumentLog().error("Cannot remove the stale encoding attribute of {}: errno {}",
                                        platform::pub(url.lastPathComponent()), errno);
        } else {
            // The attribute's removal changed the file's change time.
            outcome.writtenState = platform::FileChangeMonitor::signatureOf(url);
        }
    }
    return outcome;
}

platform::Result<std::shared_ptr<const std::string>, DocumentSaveError> PenvarroDocument::finishWrite(
    WriteOutcome outcome, std::shared_ptr<const std::string> text, const FileURL& url, SaveOperation operation,
    std::optional<SaveReason> reason) {
    if (outcome.inPlaceFailure) {
        reportInPlaceWriteOutcome(*outcome.inPlaceFailure, url, operation, reason, outcome.inPlace);
    }
    if (outcome.error) return platform::failure(std::move(*outcome.error));
    if (outcome.inPlace == WriteOutcome::InPlace::replacementDenied) {
        penvarroDocumentLog().error("Atomic replacement denied for {}; falling back to in-place write",
                                    platform::pub(url.lastPathComponent()));
        if (services_.captureTelemetry) {
            services_.captureTelemetry("document.save_in_place_fallback",
                                       saveTelemetryProperties(url, operation, reason, outcome.inPlace));
        }
    }
    contentBuffer_->setLastWrittenContent(text);
    return text;
}

Task<platform::Result<std::shared_ptr<const std::string>, DocumentSaveError>> PenvarroDocument::
    writeContentsInBackground(FileURL url, SaveOperation operation, std::optional<SaveReason> reason,
                              bool dropEncodingAttribute) {
    // The text and its encoding as they are when the write starts; encoding, writing and
    // syncing run off the main thread, the bookkeeping back on it.
    auto keepAlive = self();
    // The text as the buffer holds it: made into UTF-8 by the writer's thread, not here.
    auto snapshot = contentBuffer_->snapshot();
    auto state = textFileSaveState_->snapshot();
    auto writer = fileWriter_;
    const platform::FilePresenter* presenter = this;
    // Named, not a temporary of the co_await expression (which this compiler destroys twice).
    auto job = [writer, presenter, snapshot, state, url, dropEncodingAttribute] {
        auto text = snapshot.text();
        auto outcome = writeText(*writer, presenter, text, state, url, dropEncodingAttribute);
        outcome.text = std::move(text);
        return outcome;
    };
    // The main loop runs during the write: the watch must not take its events for another
    // program's until the write's own result is noted.
    const bool watched = monitor_ && monitor_->file() == url;
    if (watched) monitor_->beginOwnWrite();
    auto outcome = co_await platform::runInBackgroundToEnd(std::move(job));
    if (watched && monitor_ && monitor_->file() == url) {
        if (outcome.error) {
            monitor_->endOwnWrite();
        } else {
            monitor_->noteOwnWrite(outcome.writtenState);
        }
    }
    auto text = outcome.text;
    // When nothing changed meanwhile the buffer takes the converted text, so that comparing it
    // with the saved text is a look at one pointer, not a walk over the text.
    contentBuffer_->adoptSnapshotText(snapshot, text);
    co_return finishWrite(std::move(outcome), std::move(text), url, operation, reason);
}

Task<bool> PenvarroDocument::confirmConvertToUTF8(FileEncoding encoding) {
    auto keepAlive = self();
    auto prompts = prompts_;
    co_return co_await prompts->askConvertToUTF8(encoding.displayName(), firstWindowController());
}

platform::TelemetryProperties PenvarroDocument::saveTelemetryProperties(const FileURL& url, SaveOperation operation,
                                                                        std::optional<SaveReason> reason,
                                                                        WriteOutcome::InPlace why) const {
    platform::TelemetryProperties properties = services_.telemetryFileProperties(url);
    properties.insert_or_assign("save_operation", std::string(saveOperationText(operation)));
    if (reason) properties.insert_or_assign("save_intent", std::string(rawValue(*reason)));
    properties.insert_or_assign("fallback_reason", why == WriteOutcome::InPlace::hardLinks
                                                       ? "hard_links"
                                                       : "atomic_replacement_permission_denied");
    properties.insert_or_assign("url_scheme", url.isEmpty() ? "none" : "file");
    // Local files have no cloud-synced state here.
    properties.insert_or_assign("is_ubiquitous", false);
    return properties;
}

void PenvarroDocument::reportInPlaceWriteOutcome(const SaveError& error, const FileURL& url, SaveOperation operation,
                                                 std::optional<SaveReason> reason, WriteOutcome::InPlace why) {
    auto saveTelemetryProperties = [&](const FileURL& u, SaveOperation o, std::optional<SaveReason> r) {
        return this->saveTelemetryProperties(u, o, r, why);
    };
    auto telemetry = [&](const char* event, platform::TelemetryProperties properties) {
        if (services_.captureTelemetry) services_.captureTelemetry(event, properties);
    };
    switch (error.kind()) {
    case SaveError::Kind::saveFailedButRestoredOriginal:
        telemetry("document.save_in_place_recovered", saveTelemetryProperties(url, operation, reason));
        return;
    case SaveError::Kind::saveFailedFileUnchanged:
        telemetry("document.save_in_place_unchanged", saveTelemetryProperties(url, operation, reason));
        return;
    case SaveError::Kind::saveFailedAndFileMayBeCorrupted: {
        auto properties = saveTelemetryProperties(url, operation, reason);
        if (auto skipped = error.rollbackSkippedReason()) {
            properties.insert_or_assign("rollback_skipped_reason", std::string(rawValue(*skipped)));
        }
        telemetry("document.save_in_place_corrupted", properties);

        model::BreadcrumbData data = describePathForDiagnostics(url, "document");
        data["saveOperation"] = std::string(saveOperationText(operation));
        if (reason) data["saveIntent"] = std::string(rawValue(*reason));
        if (auto skipped = error.rollbackSkippedReason())
            data["rollbackSkippedReason"] = std::string(rawValue(*skipped));
        model::addDiagnosticsBreadcrumb("document.save", "document.save_in_place_corrupted", data);

        // The crash report gets the error's identity only: its description and underlying
        // error name the file, which never leaves the machine.
        if (services_.captureError) {
            DocumentSaveError saveError(error);
            services_.captureError(CapturedSaveError{saveError.caseName(), saveError.domain(), saveError.code()});
        }
        return;
    }
    }
}

Task<void> PenvarroDocument::presentSaveFailure(DocumentSaveError error) {
    auto keepAlive = self();
    if (!prompts_->canAsk()) co_return;
    auto prompts = prompts_;
    co_await prompts->tellSaveFailed(displayName(), error.description(), firstWindowController());
}

Task<void> PenvarroDocument::saveDocument() {
    auto keepAlive = self();
    if (!hasFileURL()) co_return;
    auto result = co_await save(SaveReason::manualSave);
    if (result || result.error().isConversionCancelled()) co_return;
    penvarroDocumentLog().error("Manual save failed: {}", platform::priv(result.error().description()));
    co_await presentSaveFailure(result.error());
}

Task<platform::Result<void, PenvarroDocument::SaveToURLError>> PenvarroDocument::saveToURL(FileURL url,
                                                                                           std::string type,
                                                                                           SaveOperation operation) {
    auto keepAlive = self();
    using R = platform::Result<void, SaveToURLError>;
    if (isInPlaceSave(url, operation)) {
        auto result = co_await save(operation == SaveOperation::autosaveInPlace ? SaveReason::autosaveInPlace
                                                                                : SaveReason::manualSave);
        if (!result) co_return R(platform::failure(SaveToURLError(result.error())));
        switch (result->kind()) {
        case DocumentSaveOutcome::Kind::saved: co_return R();
        case DocumentSaveOutcome::Kind::abortedForUnreconciledDiskChange:
            co_return R(platform::failure(SaveToURLError(SourceFileSaveError::abortedForUnreconciledDiskChange)));
        case DocumentSaveOutcome::Kind::manualSaveRequired:
            co_return R(platform::failure(SaveToURLError(SourceFileSaveError::manualSaveRequired)));
        }
        co_return R();
    }
    auto written = co_await writeContentsInBackground(url, operation, std::nullopt);
    if (!written) {
        if (operation == SaveOperation::saveAs && !written.error().isConversionCancelled()) {
            penvarroDocumentLog().error("Failed to save as: {}", platform::priv(written.error().description()));
            co_await presentSaveFailure(written.error());
        }
        co_return R(platform::failure(SaveToURLError(written.error())));
    }
    if (services_.versionHistory) services_.versionHistory->invalidateCache(url);
    if (operation == SaveOperation::saveAs) {
        setFileURL(url);
        if (!type.empty()) setFileType(type);
        updateChangeCount(platform::DocumentChange::cleared);
        noteOwnWrite();
        markSavedText(std::move(*written));
        if (onSaveCompleted) onSaveCompleted();
    }
    // A copy written elsewhere (Save To, autosave elsewhere) says nothing about the document's
    // own file: marking it saved would let unsaved edits pass as saved.
    co_return R();
}

Task<void> PenvarroDocument::canCloseDocument(DocumentCloseDelegateContext context) {
    auto keepAlive = self();
    bool shouldClose = co_await canClose();
    replyToCloseDelegate(context, shouldClose);
}

Task<bool> PenvarroDocument::canClose() {
    auto keepAlive = self();
    // An untitled document is the window's business (its untitled prompt); nothing to save here.
    if (!hasFileURL()) co_return true;
    if (!isDocumentEdited() && contentMatchesSavedContent()) co_return true;
    auto result = co_await save(SaveReason::preSwitchSync);
    if (!result) {
        if (result.error().isConversionCancelled()) co_return false;
        penvarroDocumentLog().error("Close save failed: {}", platform::priv(result.error().description()));
        co_await presentSaveFailure(result.error());
        co_return false;
    }
    switch (result->kind()) {
    case DocumentSaveOutcome::Kind::abortedForUnreconciledDiskChange: co_return false;
    case DocumentSaveOutcome::Kind::saved: co_return true;
    case DocumentSaveOutcome::Kind::manualSaveRequired:
        co_return (co_await saveFromClosePrompt()) == ClosePromptOutcome::proceed;
    }
    co_return false;
}

void PenvarroDocument::replyToCloseDelegate(const DocumentCloseDelegateContext& context, bool shouldClose) {
    if (!context.shouldClose) {
        penvarroDocumentLog().error("Close request without a reply callback");
        return;
    }
    context.shouldClose(*this, shouldClose, context.contextInfo);
}

Task<ClosePromptOutcome> PenvarroDocument::saveFromClosePrompt() {
    auto keepAlive = self();
    const ClosePromptChoice choice = co_await runClosePrompt();
    switch (choice) {
    case ClosePromptChoice::save: {
        auto result = co_await save(SaveReason::manualSave);
        if (result)
            co_return result->kind() == DocumentSaveOutcome::Kind::saved ? ClosePromptOutcome::proceed
                                                                         : ClosePromptOutcome::saveFailed;
        if (result.error().isConversionCancelled()) co_return ClosePromptOutcome::cancelled;
        penvarroDocumentLog().error("Manual save from close prompt failed: {}",
                                    platform::priv(result.error().description()));
        co_await presentSaveFailure(result.error());
        co_return ClosePromptOutcome::saveFailed;
    }
    case ClosePromptChoice::dontSave: revertToSavedContent(); co_return ClosePromptOutcome::proceed;
    case ClosePromptChoice::cancel: co_return ClosePromptOutcome::cancelled;
    }
    co_return ClosePromptOutcome::cancelled;
}

PenvarroDocument::ClosePromptTexts PenvarroDocument::makeClosePromptAlert() const {
    std::string name;
    if (hasExplicitDisplayName() && !displayName().empty()) {
        name = displayName();
    } else if (hasFileURL()) {
        name = fileURL().lastPathComponent();
    } else {
        name = "Untitled.md";
    }
    return DocumentPrompts::closePromptTexts(name);
}

Task<ClosePromptChoice> PenvarroDocument::runClosePrompt() {
    auto keepAlive = self();
    if (!prompts_->canAsk()) co_return ClosePromptChoice::cancel;
    auto prompts = prompts_;
    co_return co_await prompts->askToSaveBeforeClose(makeClosePromptAlert(), firstWindowController());
}

void PenvarroDocument::revertToSavedContent() {
    // Held here: a callback may replace the saved text while it reads this one.
    auto text = savedContent_;
    contentBuffer_->setSharedContent(text);
    updateChangeCount(platform::DocumentChange::cleared);
    discardJournalEntry();
    if (onExternalChange) onExternalChange(*text);
    if (onSaveCompleted) onSaveCompleted();
}

} // namespace penvarro::documents
