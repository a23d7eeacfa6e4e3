#pragma once

#include <optional>
#include <string>

#include "documents/DocumentNotice.h"
#include "documents/UnsavedTextJournal.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"

namespace penvarro::documents {

class PenvarroDocument;
class DocumentSaveError;

// What the bar above a window's text tells (one notice at a time), and what it was told of the
// window's saves and unsaved-text journal, so that each cause is told once. No GTK. Main thread.
class DocumentNotices {
public:
    // What the bar tells; none when it is hidden. Observable.
    std::optional<DocumentNotice> notice() const {
        noticePoint_.access();
        return notice_;
    }
    // Shows `notice` in place of what the bar showed.
    void show(DocumentNotice notice);
    // Hides the bar.
    void dismiss();
    // The window's document left it: what the bar told of it ends (a journal that cannot be
    // written stays told).
    void documentLeft();

    // An automatic save failed: the bar says why, once per cause.
    void noteBackgroundSaveFailure(const PenvarroDocument& document, const DocumentSaveError& error);
    void noteSaveSucceeded();
    // Unsaved text could not be written to the journal: the bar says so, once.
    void noteJournalUnavailable(const std::string& reason);
    // Tells when the file just read opened read-only, or has mixed line endings.
    void noteFileFidelity(const PenvarroDocument& document, const platform::FileURL& url);
    // A save of the file cut short in an earlier session was undone before it was read.
    void noteInterruptedWriteRepaired(const platform::FileURL& url);
    // The document's file went missing or came back (`document` null: there is no document).
    void noteFileMissingChanged(const PenvarroDocument* document);
    // Text an earlier session kept was put back into the file's document; what the bar told of
    // the file itself (a write cut short that was undone, mixed line endings) is told with it.
    void noteRestoredText(bool fileChangedSince);
    // `entry`'s kept text was put back into an untitled document; for a file's text,
    // `whyNotInFile` says why the file cannot take it back (empty: the file no longer exists).
    void noteRestoredUntitledText(const UnsavedTextEntry& entry, const std::string& whyNotInFile);

private:
    std::optional<DocumentNotice> notice_;
    platform::ObservationPoint noticePoint_;
    // The cause of the failed automatic save the bar told of, until a save succeeds.
    std::string toldSaveFailure_;
    bool toldJournalUnavailable_ = false;
};

} // namespace penvarro::documents
