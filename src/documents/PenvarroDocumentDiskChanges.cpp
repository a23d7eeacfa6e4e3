// Changes to the document's file made by other programs: noticing them, reading the file back,
// asking when the user has unsaved text, and looking at the disk before a save.

#include "documents/PenvarroDocument.h"
#include "documents/DocumentLogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/MainThread.h"

namespace penvarro::documents {

using platform::FileModificationDate;
using platform::FileURL;
using platform::SaveOperation;
using platform::Task;

namespace {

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

} // namespace penvarro::documents
