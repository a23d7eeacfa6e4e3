#pragma once

#include <cstdint>
#include <compare>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileURL.h"
#include "platform/Observation.h"

// The document skeleton: identity, edited state, window controllers, the shared document
// list and recent documents. It reads and writes nothing itself and never autosaves: the
// program decides when a document's file is read and written.

namespace penvarro::platform {

// A file's modification time as the file system keeps it (seconds and nanoseconds since
// 1970). Compared exactly: two reads of an untouched file give equal values.
struct FileModificationDate {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    // The current wall-clock time.
    static FileModificationDate now();

    friend bool operator==(const FileModificationDate&, const FileModificationDate&) = default;
    friend auto operator<=>(const FileModificationDate&, const FileModificationDate&) = default;
};

// What a save writes (the document's save operations).
enum class SaveOperation {
    save,              // the document's own file, the user's command
    saveAs,            // to a new location that becomes the document's file
    saveTo,            // a copy elsewhere; the document keeps its file
    autosaveElsewhere, // a copy kept aside
    autosaveInPlace,   // the document's own file, an automatic save
};

// How updateChangeCount changes the edited state.
enum class DocumentChange {
    done,      // the document now differs from its file
    cleared,   // the document equals its file again
    autosaved, // an automatic save happened; the edited state is left as it is
};

class Document;

// A window that shows a document. The window layer implements it; the skeleton only keeps
// the list and tells a controller when its document goes away.
class DocumentWindowController {
public:
    virtual ~DocumentWindowController() = default;
    // The document this controller shows was closed.
    virtual void documentDidClose(Document&) {}
};

// What a document saves for window restoration and gets back on the next launch.
struct DocumentRestorationState {
    FileURL fileURL;
    std::string fileType;
};

// The base of every document: a file (or none, untitled), its type, its edited state, the
// file's modification date as last seen, and the windows that show it. Main thread only.
class Document : public std::enable_shared_from_this<Document> {
public:
    Document();
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The document's file; empty for an untitled document.
    const FileURL& fileURL() const { return fileURL_; }
    virtual void setFileURL(const FileURL& url);
    bool hasFileURL() const { return !fileURL_.isEmpty(); }

    // The content type identifier ("" when unknown).
    const std::string& fileType() const { return fileType_; }
    void setFileType(std::string type) { fileType_ = std::move(type); }

    // The name shown in titles: the set one, else the file's last path component, else
    // "Untitled".
    std::string displayName() const;
    void setDisplayName(std::optional<std::string> name) { displayName_ = std::move(name); }
    // True when a display name was set explicitly.
    bool hasExplicitDisplayName() const { return displayName_.has_value(); }

    // Edited state. `done` marks the document edited, `cleared` clean; `autosaved` leaves the
    // flag unchanged (nothing in this layer autosaves on its own). The flag is observable: a
    // read under observation tracking follows it, and only a flip of the flag notifies.
    void updateChangeCount(DocumentChange change);
    bool isDocumentEdited() const {
        editedPoint_.access();
        return changeCount_ != 0;
    }

    // The file's modification date as the document last saw it (none before the first look).
    const std::optional<FileModificationDate>& fileModificationDate() const { return fileModificationDate_; }
    void setFileModificationDate(std::optional<FileModificationDate> date) { fileModificationDate_ = date; }

    // Window controllers, in the order they were added; dead ones are skipped.
    std::vector<std::shared_ptr<DocumentWindowController>> windowControllers() const;
    // The first live window controller, or null.
    std::shared_ptr<DocumentWindowController> firstWindowController() const;
    void addWindowController(const std::shared_ptr<DocumentWindowController>& controller);
    void removeWindowController(const DocumentWindowController* controller);

    // Closes the document: tells its window controllers, drops them and removes the document
    // from the registry that holds it. Subclasses extend it (and call the base). Idempotent.
    virtual void close();
    bool isClosed() const { return closed_; }

    // Window restoration: what to remember, and the hook run when a restored document is
    // given its state back.
    virtual DocumentRestorationState encodeRestorableState() const;
    virtual void restoreState(const DocumentRestorationState& state);

private:
    FileURL fileURL_;
    std::string fileType_;
    std::optional<std::string> displayName_;
    long changeCount_ = 0;
    ObservationPoint editedPoint_;
    std::optional<FileModificationDate> fileModificationDate_;
    std::vector<std::weak_ptr<DocumentWindowController>> windowControllers_;
    bool closed_ = false;
    class DocumentRegistry* registry_ = nullptr;
    friend class DocumentRegistry;
};

// Recent documents in the desktop's shared list (the XBEL file that file choosers and
// desktop shells read), written under this application's name.
class RecentDocuments {
public:
    // The list at `xbelFile`; by default $XDG_DATA_HOME/recently-used.xbel.
    explicit RecentDocuments(std::filesystem::path xbelFile = defaultFile(), std::string applicationName = "Penvarro",
                             std::string applicationExec = "penvarro %u");

    static std::filesystem::path defaultFile();

    // Adds or refreshes each URL in order (its visit time becomes now, so the last is the most
    // recent), with the type guessed from the file name, in one reading and one writing of the
    // list. False when the list could not be written; the list is left as it was then.
    bool noteNewRecentDocumentURLs(const std::vector<FileURL>& urls);
    // The files this application registered, most recent first, at most `limit`.
    std::vector<FileURL> recentDocumentURLs(std::size_t limit = 10) const;
    // Removes this application's entries (other applications' entries stay).
    bool clearRecentDocuments();

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::string applicationName_;
    std::string applicationExec_;
};

// The application's list of open documents. Main thread only.
class DocumentRegistry {
public:
    // Makes a document for a file that is not open yet; null when it cannot be made.
    using DocumentFactory = std::function<std::shared_ptr<Document>(const FileURL& url)>;

    // The one registry of the application.
    static DocumentRegistry& shared();

    DocumentRegistry();
    explicit DocumentRegistry(RecentDocuments recent);
    ~DocumentRegistry();
    DocumentRegistry(const DocumentRegistry&) = delete;
    DocumentRegistry& operator=(const DocumentRegistry&) = delete;

    // Open documents, in the order they were added.
    const std::vector<std::shared_ptr<Document>>& documents() const { return documents_; }
    // Adds a document (once).
    void addDocument(const std::shared_ptr<Document>& document);
    // Removes a document; nothing happens when it is not in the list.
    void removeDocument(const Document* document);
    // The open document whose standardised file URL equals `url`'s, or null.
    std::shared_ptr<Document> documentForURL(const FileURL& url) const;

    struct OpenResult {
        std::shared_ptr<Document> document; // null when the factory made none
        bool alreadyOpen = false;
    };
    // The open document for `url`, or a new one from the factory, added to the list and to
    // the recent documents.
    OpenResult openDocument(const FileURL& url, const DocumentFactory& factory);

    // Adds `url` to this registry's recent documents. The notes of one main-loop turn are
    // written together on a later turn: one rewrite of the shared list however many windows
    // followed a renamed folder. recentDocuments() and the destructor write what is pending.
    void noteNewRecentDocumentURL(const FileURL& url);
    RecentDocuments& recentDocuments();

private:
    struct PendingRecentNotes;
    void writePendingRecentNotes();

    std::vector<std::shared_ptr<Document>> documents_;
    RecentDocuments recent_;
    std::shared_ptr<PendingRecentNotes> pendingRecent_;
};

} // namespace penvarro::platform
