// Changes to a document's file made by other programs: noticing them, reading the file back,
// asking when the user has unsaved text, and looking at the disk before a save.

#include "documents/ExternalChangeCoordinator.h"
#include "documents/DocumentLogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/MainThread.h"

namespace penvarro::documents {

using platform::FileModificationDate;
using platform::FileURL;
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

ExternalChangeCoordinator::DiskState ExternalChangeCoordinator::readDiskState(const FileURL& url) {
    auto signature = platform::FileChangeMonitor::signatureOf(url);
    if (!signature) return {FileModificationDate::now(), std::nullopt};
    return {FileModificationDate{signature->mtimeSec, signature->mtimeNsec}, signature};
}

ExternalChangeCoordinator::DiskState ExternalChangeCoordinator::diskStateOf(
    const platform::FileChangeMonitor::Signature& signature) {
    return {FileModificationDate{signature.mtimeSec, signature.mtimeNsec}, signature};
}

void ExternalChangeCoordinator::attach(std::weak_ptr<ExternalChangeSubject> subject,
                                       const platform::FilePresenter* presenter) {
    subject_ = std::move(subject);
    presenter_ = presenter;
}

bool ExternalChangeCoordinator::matchesSeenDiskState(const ExternalChangeSubject& subject,
                                                     const DiskState& state) const {
    const auto seen = subject.seenModificationDate();
    return seen && *seen == state.date && seenSignature_ == state.signature;
}

void ExternalChangeCoordinator::recordSeenDiskState(ExternalChangeSubject& subject, const DiskState& state) {
    subject.setSeenModificationDate(state.date);
    seenSignature_ = state.signature;
}

void ExternalChangeCoordinator::noteRead(const std::optional<FileURL>& file,
                                         const std::optional<platform::FileChangeMonitor::Signature>& version) {
    lastSavedContent_.reset();
    lastSavedModDate_.reset();
    if (!file) return;
    auto document = subject();
    if (!document) return;
    recordSeenDiskState(*document,
                        version ? diskStateOf(*version) : DiskState{readDiskState(*file).date, std::nullopt});
}

void ExternalChangeCoordinator::noteOwnWrite(std::shared_ptr<const std::string> text,
                                             const std::optional<FileURL>& url) {
    // Whenever lastSavedContent is set it equals the document's saved text.
    lastSavedContent_ = std::move(text);
    if (!url) return;
    auto state = readDiskState(*url);
    if (auto document = subject()) recordSeenDiskState(*document, state);
    lastSavedModDate_ = state.date;
}

void ExternalChangeCoordinator::noticeChange() {
    // Any thread: only the flag (under its lock) and the counter are touched here.
    noticesOnTheirWay_.fetch_add(1);
    beginReconciliation();
    std::weak_ptr<ExternalChangeCoordinator> weakSelf = weak_from_this();
    platform::dispatchToMain([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->noticesOnTheirWay_.fetch_sub(1);
            self->scheduleCheck();
        }
    });
}

void ExternalChangeCoordinator::saveEnded() {
    if (!checkDeferred_) return;
    checkDeferred_ = false;
    scheduleCheck();
}

void ExternalChangeCoordinator::scheduleCheck() {
    // A closed document has no file to look after: a notice still on its way when it closed
    // (or a check its last save held back) ends here.
    if (auto document = subject(); !document || document->documentClosed()) {
        cancelPendingDebounce();
        endReconciliation();
        return;
    }
    std::weak_ptr<ExternalChangeCoordinator> weakSelf = weak_from_this();
    debounce([weakSelf] {
        if (auto self = weakSelf.lock()) self->checkForExternalChange();
    });
}

void ExternalChangeCoordinator::checkForExternalChange() {
    platform::assertMainThread("ExternalChangeCoordinator::checkForExternalChange");
    auto document = subject();
    const auto file = document && !document->documentClosed() ? document->watchedFile() : std::nullopt;
    if (!file) {
        endReconciliation();
        return;
    }
    if (document->saveInProgress()) {
        // A save is waiting for the user; looking now could put a second question in front of
        // them or change the text under the save. The reconciliation stays on (so the save
        // writes nothing over the change) and the check runs once the save is done.
        checkDeferred_ = true;
        return;
    }
    if (checkRunning_) {
        // The check under way read the file before this notice: it looks again when done.
        checkAgain_ = true;
        return;
    }
    const FileURL url = *file;
    const DiskState disk = readDiskState(url);
    // The state noted after an own write may already include another program's write made
    // right after it (or look alike within one clock tick): until a check has confirmed the
    // own write, the text on disk is compared with what was written.
    if (matchesSeenDiskState(*document, disk) && !lastSavedContent_) {
        endReconciliation();
        return;
    }
    checkRunning_ = true;
    platform::detach(readForCheck(shared_from_this(), std::move(document), url, disk),
                     platform::StartMode::Immediately);
}

Task<void> ExternalChangeCoordinator::readForCheck(std::shared_ptr<ExternalChangeCoordinator> self,
                                                   std::shared_ptr<ExternalChangeSubject> document, FileURL url,
                                                   DiskState disk) {
    // The whole-file read runs off the main thread; the document's state is looked at again
    // only back on it.
    const platform::FilePresenter* presenter = self->presenter_;
    auto encoding = document->readingEncoding();
    const auto seen = self->seenSignature_;
    CheckRead read;
    auto job = [self, url, presenter, encoding, seen] {
        CheckRead checked;
        checked.read = self->readCoordinated(url, presenter, encoding);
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
        self->checkRunning_ = false;
        throw;
    }
    self->checkRunning_ = false;
    if (document->documentClosed()) {
        // Closed while the file was read: nothing is decided for it any more.
        self->checkAgain_ = false;
        self->endReconciliation();
        co_return;
    }
    if (self->checkAgain_ || document->saveInProgress() || !(document->watchedFile() == url)) {
        // A newer notice, a save or a move came meanwhile: what was read may be outdated.
        self->checkAgain_ = false;
        self->checkForExternalChange();
        co_return;
    }
    self->finishCheck(*document, url, disk, std::move(read));
}

void ExternalChangeCoordinator::setFileMissing(bool missing, std::string newName) {
    if (!missing) newName.clear();
    if (fileMissing_ == missing && missingFileNewName_ == newName) return;
    fileMissing_ = missing;
    missingFileNewName_ = std::move(newName);
    if (auto document = subject()) document->fileMissingChanged();
}

void ExternalChangeCoordinator::finishCheck(ExternalChangeSubject& document, const FileURL& url, const DiskState& disk,
                                            CheckRead checked) {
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
        endReconciliation();
        return;
    }
    setFileMissing(false);
    if (lastSavedContent_ && read->content == *lastSavedContent_ && lastSavedModDate_ &&
        *lastSavedModDate_ == diskDate) {
        lastSavedContent_.reset();
        lastSavedModDate_.reset();
        recordSeenDiskState(document, disk);
        endReconciliation();
        return;
    }
    lastSavedContent_.reset();
    lastSavedModDate_.reset();
    if (document.isSavedText(read->content) || document.isBufferText(read->content)) {
        // The disk holds text the document knows (perhaps in another encoding or line ending,
        // which the next save keeps); savedContent stays as it was.
        document.adoptSaveFormat(read->encoding, read->lineEnding);
        recordSeenDiskState(document, disk);
        endReconciliation();
        return;
    }
    // A silent reload is only for a document without unsaved text: a buffer that differs from
    // savedContent is unsaved text even when the edited mark is not (yet) set.
    if (!document.hasUnsavedText()) {
        reload(document, *read, disk, url);
        return;
    }
    if (document.documentClosed()) {
        // No window shows the document any more (a check that was under way when it closed, or
        // deferred behind its last save): there is nobody to ask.
        endReconciliation();
        return;
    }
    if (conflictPromptOpen_) {
        // The open question covers this change too; its answer is checked against the disk
        // before it is applied. Saves stay held back meanwhile.
        return;
    }
    platform::detach(presentConflict(std::move(*read), disk, url), platform::StartMode::Immediately);
}

Task<void> ExternalChangeCoordinator::presentConflict(TextFileReadResult read, DiskState diskDate, FileURL url) {
    auto document = subject();
    if (!document) co_return;
    auto window = document->promptWindow();
    auto prompts = document->prompts();
    if (!window && !prompts->hasActiveWindow()) {
        keepLocalChanges(*document, diskDate, url);
        co_return;
    }
    conflictPromptOpen_ = true;
    std::weak_ptr<ExternalChangeCoordinator> weakSelf = weak_from_this();
    document.reset();
    co_await runConflictPrompt(weakSelf, std::move(prompts), std::move(window), std::move(read), diskDate, url);
}

Task<void> ExternalChangeCoordinator::runConflictPrompt(std::weak_ptr<ExternalChangeCoordinator> weakSelf,
                                                        std::shared_ptr<DocumentPrompts> prompts,
                                                        DocumentPrompts::Window window, TextFileReadResult read,
                                                        DiskState diskDate, FileURL url) {
    const bool reload = co_await prompts->askReloadAfterExternalChange(url.lastPathComponent(), std::move(window));
    auto self = weakSelf.lock();
    if (!self) co_return;
    auto document = self->subject();
    if (!document) co_return;
    self->conflictPromptOpen_ = false;
    if (document->documentClosed()) co_return;
    // The answer is about the text the question showed. When the document now belongs to
    // another file, or the file changed again while the question was open, that text is
    // outdated: look at the disk afresh instead (which also ends the held-back saves).
    if (!(document->watchedFile() == url)) {
        self->checkForExternalChange();
        co_return;
    }
    if (!(readDiskState(url) == diskDate)) {
        self->checkForExternalChange();
        co_return;
    }
    if (reload) {
        self->reload(*document, read, diskDate, url);
    } else {
        self->keepLocalChanges(*document, diskDate, url);
    }
}

void ExternalChangeCoordinator::keepLocalChanges(ExternalChangeSubject& document, const DiskState& diskDate,
                                                 const FileURL& url) {
    recordSeenDiskState(document, diskDate);
    endReconciliation();
    document.keptLocalChanges();
    penvarroDocumentLog().notice("Keeping local changes over external modification: {}",
                                 platform::priv(url.lastPathComponent()));
}

void ExternalChangeCoordinator::reload(ExternalChangeSubject& document, const TextFileReadResult& read,
                                       const DiskState& diskDate, const FileURL& url) {
    document.takeTextFromDisk(read, url);
    recordSeenDiskState(document, diskDate);
    endReconciliation();
    penvarroDocumentLog().notice("Reloaded after external modification: {}", platform::priv(url.lastPathComponent()));
    document.announceReloadedText();
}

// The folder watch names the file for events that did not change its text (events of the folder
// queued before the watch began, a sibling's save seen through the shared folder watch, a change
// of the file's permissions): such a notice must not hold a save back. The save takes the notice
// over, whether its check is still on its way, waiting or under way: reconcileDiskBeforeSave
// looks at the file as the check would, and holds the save back only when the file's text
// differs from what was last seen. A check under way read the file before the save, so it looks
// again once done (and waits for the save). An open question, an own write no check has
// confirmed yet, or a reconciliation with no notice behind it holds the save back.
bool ExternalChangeCoordinator::takeOverPendingNotice() {
    auto document = subject();
    if (!document || !document->watchedFile() || conflictPromptOpen_ || lastSavedContent_) return false;
    // A reconciliation begun for any other reason holds the save back.
    if (!hasPendingDebounce() && !checkRunning_ && noticesOnTheirWay_.load() == 0) return false;
    cancelPendingDebounce();
    if (checkRunning_) checkAgain_ = true;
    endReconciliation();
    return true;
}

Task<bool> ExternalChangeCoordinator::reconcileDiskBeforeSave() {
    auto document = subject();
    const auto file = document ? document->watchedFile() : std::nullopt;
    if (!file) co_return false;
    const FileURL url = *file;
    const DiskState disk = readDiskState(url);
    if (matchesSeenDiskState(*document, disk)) co_return false;
    // The whole-file read runs off the main thread.
    auto self = shared_from_this();
    const platform::FilePresenter* presenter = presenter_;
    auto encoding = document->readingEncoding();
    auto job = [self, url, presenter, encoding] { return self->readCoordinated(url, presenter, encoding); };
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
    if (document->isSavedText(read->content)) {
        document->adoptSaveFormat(read->encoding, read->lineEnding);
        recordSeenDiskState(*document, disk);
        co_return false;
    }
    beginReconciliation();
    scheduleCheck();
    co_return true;
}

} // namespace penvarro::documents
