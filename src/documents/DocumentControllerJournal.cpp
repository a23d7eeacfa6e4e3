// The controller's link to the unsaved-text journal: text kept from an earlier run put back
// into its document (or an untitled one), discarded, and a journal that cannot be written.

#include "documents/DocumentController.h"
#include "documents/DocumentLogs.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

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
    document.setSaveFormat(entry.encoding, entry.lineEnding);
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
    document->setSaveFormat(entry.encoding, entry.lineEnding);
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

} // namespace penvarro::documents
