// The window's notice: showing and dismissing it, and what it tells of saves, the journal and
// the file just read.

#include "documents/DocumentNotices.h"
#include "documents/DocumentLogs.h"

#include "documents/PenvarroDocument.h"

namespace penvarro::documents {

using platform::FileURL;

// There is no queue: a new notice replaces the old one, and what the old one told is gone unless
// the caller carried it over, as noteRestoredText() does.
void DocumentNotices::show(DocumentNotice notice) {
    // Equality covers the kind, the text and both button flags, so observers hear of a notice only
    // when something they show has changed.
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    noticePoint_.didChange();
}

void DocumentNotices::dismiss() {
    // Callers may dismiss without asking first whether a notice is up; observers are not woken for
    // nothing.
    if (!notice_) return;
    notice_.reset();
    noticePoint_.didChange();
}

void DocumentNotices::documentLeft() {
    // The cause does not include the document's name. Without this, the next document's first
    // failure would stay untold if it had the same cause.
    toldSaveFailure_.clear();
    if (notice_ && notice_->kind != DocumentNotice::Kind::journalUnavailable) dismiss();
}

void DocumentNotices::noteBackgroundSaveFailure(const PenvarroDocument& document, const DocumentSaveError& error) {
    // The same case with another code is another cause: code 13 followed by code 28 is told twice,
    // 28 followed by 28 once.
    const std::string cause = error.caseName() + ":" + std::to_string(error.code());
    // Each retry that fails the same way stays quiet: the bar already says it.
    if (cause == toldSaveFailure_) return;
    // dismiss() leaves this as it is, so a bar the user closed does not come back with the next
    // retry that fails the same way.
    toldSaveFailure_ = cause;
    show(DocumentNotice{
        DocumentNotice::Kind::saveFailed,
        "The document \u201C" + document.displayName() + "\u201D could not be saved. " + error.description(), false});
}

void DocumentNotices::noteSaveSucceeded() {
    // Cleared even when no bar is up: after a successful save, the same cause counts as news
    // again.
    toldSaveFailure_.clear();
    // A written file ends both a failure's bar and a restore's (its text is now the file's).
    if (notice_ && notice_->kind != DocumentNotice::Kind::journalUnavailable) dismiss();
}

void DocumentNotices::noteJournalUnavailable(const std::string& reason) {
    // Nothing here resets the flag, neither dismiss() nor documentLeft(), so this is told once in
    // the lifetime of the object, whichever document is shown.
    if (toldJournalUnavailable_) return;
    toldJournalUnavailable_ = true;
    documentControllerLog().notice("Told that unsaved text cannot be kept: {}", platform::pub(reason));
    show(DocumentNotice{DocumentNotice::Kind::journalUnavailable,
                        "Penvarro cannot keep a copy of your unsaved changes in case it quits unexpectedly. " + reason +
                            " Saving works as before.",
                        false});
}

// Turns the fidelity the document holds for its file into at most one notice. Call it after the
// file was read, as both the fidelity and the save state come from the document.
void DocumentNotices::noteFileFidelity(const PenvarroDocument& document, const FileURL& url) {
    const std::string name = "\u201C" + url.lastPathComponent() + "\u201D";
    const auto& fidelity = document.fileFidelity();
    switch (fidelity.kind) {
    // Leaves the bar alone, so a notice shown earlier, such as one about a repaired write, stays
    // up.
    case TextFileFidelity::Kind::exact: return;
    case TextFileFidelity::Kind::notText:
        documentControllerLog().notice("Opened {} read-only: it is not a text file",
                                       platform::pub(url.lastPathComponent()));
        show(DocumentNotice{DocumentNotice::Kind::readOnlyFile,
                            name + " is not a text file, so it opened read-only. You can still select and copy "
                                   "its text.",
                            false});
        return;
    case TextFileFidelity::Kind::notRoundTrip: {
        const auto encoding = document.textFileSaveState().snapshot().encoding;
        documentControllerLog().notice("Opened {} read-only: its bytes do not survive a save as {}",
                                       platform::pub(url.lastPathComponent()), platform::pub(encoding.displayName()));
        // One kind, two wordings. With the lossy fallback no supported encoding fits the bytes, so
        // naming one would mislead; otherwise the encoding that would change them is named.
        show(DocumentNotice{
            DocumentNotice::Kind::readOnlyFile,
            encoding.isLossyFallback
                ? name + " holds bytes that no supported text encoding can read, so it opened read-only to keep it "
                         "intact. You can still select and copy its text."
                : name + " holds bytes that would not be saved back unchanged as " + encoding.displayName() +
                      ", so it opened read-only to keep it intact. You can still select and copy its text.",
            false});
        return;
    }
    // Unlike the two cases above, this one is a warning about the next save, not a read-only
    // notice. The ending named is the one in the save state.
    case TextFileFidelity::Kind::mixedLineEndings: {
        const auto ending = document.textFileSaveState().snapshot().lineEnding;
        documentControllerLog().notice("{} has mixed line endings; saving makes them {}",
                                       platform::pub(url.lastPathComponent()),
                                       platform::pub(lineEndingDisplayName(ending)));
        show(DocumentNotice{DocumentNotice::Kind::mixedLineEndings,
                            name + " uses more than one kind of line ending. Saving it will make them all " +
                                lineEndingDisplayName(ending) + ".",
                            false});
        return;
    }
    }
}

void DocumentNotices::noteInterruptedWriteRepaired(const FileURL& url) {
    documentControllerLog().notice("Told that {} was restored after an interrupted write",
                                   platform::pub(url.lastPathComponent()));
    // noteRestoredText() looks for this kind and puts its own message after this one, so the
    // repair is still told when kept text comes back as well.
    show(DocumentNotice{DocumentNotice::Kind::interruptedWriteRepaired,
                        "A save of \u201C" + url.lastPathComponent() +
                            "\u201D was cut short when Penvarro last ended. The file's text from before "
                            "that save was put back.",
                        false});
}

void DocumentNotices::noteFileMissingChanged(const PenvarroDocument* document) {
    // No document and a file that is back end the same way. Only a fileMissing bar is taken down;
    // a notice of another kind has its own reason to stay.
    if (!document || !document->isFileMissing()) {
        if (notice_ && notice_->kind == DocumentNotice::Kind::fileMissing) dismiss();
        return;
    }
    const std::string name = "\u201C" + document->fileURL().lastPathComponent() + "\u201D";
    // Empty when no new name is known, which covers both a deletion and a move. If a name turns up
    // later, the message differs and show() replaces the bar.
    const std::string& newName = document->missingFileNewName();
    // The last flag offers Save, the way out that both wordings name.
    show(DocumentNotice{DocumentNotice::Kind::fileMissing,
                        newName.empty()
                            ? "The file " + name + " was deleted or moved outside Penvarro. Save to keep it."
                            : "The file " + name + " was renamed to \u201C" + newName +
                                  "\u201D outside Penvarro. Save to keep it under its old name.",
                        false, true});
}

void DocumentNotices::noteRestoredText(bool fileChangedSince) {
    // What the bar told of the file itself (a write cut short that was undone, mixed line
    // endings a save makes uniform) is still true: the bar tells both.
    const bool keepsToldNotice = notice_ && (notice_->kind == DocumentNotice::Kind::interruptedWriteRepaired ||
                                             notice_->kind == DocumentNotice::Kind::mixedLineEndings);
    const std::string
        restored = fileChangedSince
                       ? "Unsaved changes from a previous session were restored. The file has changed on disk since "
                         "then; saving will replace it."
                       : "Unsaved changes from a previous session were restored.";
    // The repair is told before the restored text, as it happened first; the line ending warning
    // comes after, as it concerns a save still to come. The joined notice takes the restored kind
    // and its Discard button. The text is put together before show() replaces the notice it is
    // read from.
    show(DocumentNotice{DocumentNotice::Kind::restoredUnsavedText,
                        notice_ && keepsToldNotice ? (notice_->kind == DocumentNotice::Kind::interruptedWriteRepaired
                                                          ? notice_->message + " " + restored
                                                          : restored + " " + notice_->message)
                                                   : restored,
                        true});
}

void DocumentNotices::noteRestoredUntitledText(const UnsavedTextEntry& entry, const std::string& whyNotInFile) {
    std::string message = "Unsaved changes from a previous session were restored.";
    // Text that never had a file needs only the first sentence. For a file's text, the user must
    // learn why it now sits in an untitled document.
    if (entry.file) {
        const std::string name = "\u201C" + entry.displayName + "\u201D";
        // The reason ends the message as it stands, so it has to be a sentence with its own full
        // stop.
        message += whyNotInFile.empty() ? " Their file " + name + " no longer exists."
                                        : " Their file " + name + " cannot take them back: " + whyNotInFile;
    }
    show(DocumentNotice{DocumentNotice::Kind::restoredUnsavedText, std::move(message), true});
}

} // namespace penvarro::documents
