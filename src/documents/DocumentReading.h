#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "documents/DocumentNotices.h"
#include "documents/DocumentPrompts.h"
#include "documents/DocumentWindowPort.h"
#include "documents/FileError.h"
#include "documents/PenvarroDocument.h"
#include "documents/TextFileReadSharing.h"
#include "documents/UnsavedTextJournal.h"
#include "model/FileItem.h"
#include "model/FileOpenability.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"
#include "platform/Result.h"

namespace penvarro::documents {

// Reading a window's file: the read on the background pool and the text's arrival, the hold on
// the editor's edits while a text is on its way, reading the file back (Revert to Saved, the
// bar's "Discard"), and unsaved text an earlier session kept put back. Main thread.
//
// It holds the window's document controller weakly, through `Site`: a read that ends once the
// window is gone changes nothing.
class DocumentReading : public std::enable_shared_from_this<DocumentReading> {
public:
    // What the reading needs of the window's document controller.
    class Site {
    public:
        virtual ~Site() = default;
        // The window's current document, or null.
        virtual const std::shared_ptr<PenvarroDocument>& currentDocument() const = 0;
        // Shows the window's mark and subtitle for `edited`.
        virtual void setEditedIndicator(bool edited) = 0;
        // The text of `document` arrived: it becomes the window's current document.
        virtual void installReadDocument(const std::shared_ptr<PenvarroDocument>& document) = 0;
        // The file read is no text after all: the window shows it in `item`'s viewer.
        virtual void showInOtherViewer(const model::FileItem& item) = 0;
    };

    // How a file opens, as the disk tells (a stat, the first bytes); any thread.
    using FileLook = std::function<model::FileOpenability(const platform::FileURL&)>;

    // `journal` may be null (nothing is kept); `registry` and `reads` outlive the reading.
    // `look` decides, off the main thread, how a file whose name decides nothing opens
    // (model::FileOpenability::classifyURL when empty).
    DocumentReading(std::weak_ptr<Site> site, std::weak_ptr<DocumentWindowPort> window,
                    platform::DocumentRegistry& registry, TextFileReadSharing& reads,
                    std::shared_ptr<UnsavedTextJournal> journal, std::shared_ptr<DocumentPrompts> prompts,
                    std::shared_ptr<DocumentNotices> notices, FileLook look = {});
    ~DocumentReading();
    DocumentReading(const DocumentReading&) = delete;
    DocumentReading& operator=(const DocumentReading&) = delete;

    // True while the window's file is read in the background (its document becomes current
    // when the text arrives). Observable.
    bool isReadingContent() const {
        readingPoint_.access();
        return readingDocument_ != nullptr;
    }
    // True from the moment the window is asked for another document (or to read its file back)
    // until that text is there: the editor still shows the text it had, which must take no
    // edits then, since they would reach no document. Observable.
    bool holdsEdits() const {
        holdPoint_.access();
        return editsHeld_;
    }
    // True while the window's document may not be edited: its file is not text, or its bytes
    // would not survive a save (the bar says which). Observable.
    bool isTextReadOnly() const {
        readOnlyPoint_.access();
        return textReadOnly_;
    }
    // Ends when no read of the window's file runs any more (at once when none does): the text
    // arrived, the read failed, or it was dropped for another file or the window's close.
    platform::Task<void> waitForContent();

    // Holds the editor's edits while the answer lives (an open of another document runs).
    std::shared_ptr<void> holdEdits();
    // Reads `document`'s file at `url` in the background; the document is installed when its
    // text arrives, unless another read began or the window closed meanwhile. When the file's
    // name decides nothing, its first bytes are looked at first, in the background too: a file
    // that is no text is shown in its viewer (or as one the window cannot open), never read.
    void read(std::shared_ptr<PenvarroDocument> document, const platform::FileURL& url);
    // Drops a read still running: its document is closed unread and its result ignored.
    void dropRunningRead();
    // The window's document left it: its text is no longer read-only.
    void documentLeft();

    // Reads the current document's file again, on the background pool, and makes its text the
    // document's (Revert to Saved). The editor takes no edits meanwhile; a read overtaken by
    // another document or revert changes nothing. Fails with the read's error, nothing changed.
    platform::Task<platform::Result<void, FileError>> revertToSavedFile();
    // The bar's "Discard": drops text put back from an earlier session and shows the file's
    // saved text again (an untitled document becomes empty). The file is read on the
    // background pool.
    void discardRestoredText();
    // Makes the window's new untitled document hold `entry`'s kept text (the bar tells so).
    // For a file's text, `whyNotInFile` says why the file cannot take it back (empty: the file
    // no longer exists).
    void restoreUntitledText(const UnsavedTextEntry& entry, const std::string& whyNotInFile = {});

private:
    // The read of the document's file ended: its text goes into the document and the document
    // becomes current; a file that exists but could not be read is shown as one the window
    // cannot open, and the document is dropped.
    // `text` is the read text, copied off the main thread (the read may be shared).
    // `kept` is the unsaved text an earlier session kept for the file, read with it.
    void finishReading(std::shared_ptr<PenvarroDocument> document, const platform::FileURL& url,
                       const TextFileReadSharing::Outcome& outcome, std::shared_ptr<const std::string> text,
                       std::optional<UnsavedTextEntry> kept);
    // The text kept under `key` for the file at `url`, when it may be offered (any thread).
    static std::optional<UnsavedTextEntry> readKeptText(UnsavedTextJournal& journal, const std::string& key,
                                                        const platform::FileURL& url);
    // The look at a file whose name decides nothing found it is no text: the document is
    // dropped and the window shows the file as `openability` says.
    void finishInOtherViewer(const std::shared_ptr<PenvarroDocument>& document, const platform::FileURL& url,
                             model::FileOpenability openability);
    // Puts the read text into the document; false when the file exists but could not be read
    // (the document must not be used then).
    bool applyInitialContent(PenvarroDocument& document, const platform::FileURL& url,
                             const TextFileReadSharing::Outcome& outcome, std::shared_ptr<const std::string> text);
    // Takes the document out of the window and the list of open documents, and closes it.
    void discardDocument(const std::shared_ptr<PenvarroDocument>& document);
    // Wakes whoever waits for the read's end.
    void endReading();
    // Brings the edit hold in line with what runs (an open, a read, a revert); when it starts,
    // the editor turns read-only at once.
    void updateEditHold();
    // Puts back the unsaved text an earlier session kept for the file just read, unless another
    // window took it meanwhile.
    void restoreUnsavedText(PenvarroDocument& document, const platform::FileURL& url, UnsavedTextEntry entry);
    void setTextReadOnly(bool value);

    std::weak_ptr<Site> site_;
    std::weak_ptr<DocumentWindowPort> window_;
    platform::DocumentRegistry& registry_;
    TextFileReadSharing& reads_;
    std::shared_ptr<UnsavedTextJournal> journal_;
    std::shared_ptr<DocumentPrompts> prompts_;
    std::shared_ptr<DocumentNotices> notices_;
    FileLook look_;
    // The document whose file is being read, the read, and its end for those who wait for it;
    // the generation tells a read that ended after another began from the current one.
    std::shared_ptr<PenvarroDocument> readingDocument_;
    std::optional<platform::DetachedTask> readTask_;
    std::optional<platform::AsyncEvent> readEnded_;
    std::uint64_t readGeneration_ = 0;
    platform::ObservationPoint readingPoint_;
    // Opens and reverts under way; the hold they make, as last told.
    int holdDepth_ = 0;
    bool editsHeld_ = false;
    platform::ObservationPoint holdPoint_;
    bool textReadOnly_ = false;
    platform::ObservationPoint readOnlyPoint_;
};

} // namespace penvarro::documents
