// The document's link to the unsaved-text journal: when its text is written there, and when
// its entry goes.

#include "documents/PenvarroDocument.h"

namespace penvarro::documents {

using platform::FileModificationDate;
using platform::FileURL;
using platform::SaveOperation;
using platform::Task;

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
    if (const auto& seen = coordinator_->seenSignature(); hasFileURL() && seen) {
        entry.base.size = seen->size;
        entry.base.mtimeSec = seen->mtimeSec;
        entry.base.mtimeNsec = seen->mtimeNsec;
    }
    auto key = entry.key();
    // An entry held under another key (the document's earlier name) is replaced by this one.
    std::string replacing = journalKey_ != key ? journalKey_ : std::string();
    journalKey_ = key;
    services_.journal->record(std::move(entry), std::move(replacing), delay);
}

} // namespace penvarro::documents
