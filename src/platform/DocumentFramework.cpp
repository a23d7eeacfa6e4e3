/*
 * Keeps the set of open documents with their edit state and windows, and records opened files in
 * the desktop's shared recent-files list. DocumentRegistry holds documents by shared pointer,
 * while a document points back with a raw registry_ pointer and holds its window controllers
 * weakly, so closing has to undo both links. Opening reuses a document already found for the URL
 * or asks a factory for one, then queues a recent-file note for a later main-loop turn.
 * RecentDocuments loads the bookmark file afresh for each operation and keeps no list in memory
 * between calls.
 */
#include "platform/DocumentFramework.h"

#include <gio/gio.h>

#include <algorithm>
#include <utility>
#include <sys/stat.h>

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

namespace penvarro::platform {

namespace {

const Logger& documentFrameworkLog() {
    static const Logger log{"com.penvarro.app", "DocumentFramework"};
    return log;
}

} // namespace

// --- FileModificationDate ---

FileModificationDate FileModificationDate::now() {
    // This is the wall clock, comparable with file timestamps, and it can step backwards when the
    // system time is set.
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

// --- Document ---

Document::Document() = default;

Document::~Document() = default;

void Document::setFileURL(const FileURL& url) {
    fileURL_ = url;
}

// A name in displayName_ wins over the file's name, so it stays in force when the file URL
// changes.
std::string Document::displayName() const {
    if (displayName_) return *displayName_;
    if (hasFileURL()) return fileURL_.lastPathComponent();
    return "Untitled";
}

// Notifies only when the document crosses between clean and edited: two done changes take the
// count 0, 1, 2 and notify once, and cleared then notifies again. An autosave leaves the count
// alone, so an autosaved document still counts as edited.
void Document::updateChangeCount(DocumentChange change) {
    const bool wasEdited = changeCount_ != 0;
    switch (change) {
    case DocumentChange::done: ++changeCount_; break;
    case DocumentChange::cleared: changeCount_ = 0; break;
    case DocumentChange::autosaved: break;
    }
    if ((changeCount_ != 0) != wasEdited) editedPoint_.didChange();
}

// Skips controllers that have been destroyed but leaves their entries in place;
// removeWindowController prunes them. The strong references returned keep the controllers alive
// while the caller uses the list.
std::vector<std::shared_ptr<DocumentWindowController>> Document::windowControllers() const {
    std::vector<std::shared_ptr<DocumentWindowController>> result;
    for (const auto& weak : windowControllers_) {
        if (auto strong = weak.lock()) result.push_back(std::move(strong));
    }
    return result;
}

std::shared_ptr<DocumentWindowController> Document::firstWindowController() const {
    for (const auto& weak : windowControllers_) {
        if (auto strong = weak.lock()) return strong;
    }
    return nullptr;
}

void Document::addWindowController(const std::shared_ptr<DocumentWindowController>& controller) {
    if (!controller) return;
    // Adding a controller twice has no effect. An expired entry locks to null and can't match,
    // since controller is non-null here.
    for (const auto& weak : windowControllers_) {
        if (weak.lock() == controller) return;
    }
    windowControllers_.push_back(controller);
}

// Also drops every expired entry, so a null or unknown controller still tidies the list.
void Document::removeWindowController(const DocumentWindowController* controller) {
    std::erase_if(windowControllers_, [&](const std::weak_ptr<DocumentWindowController>& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == controller;
    });
}

void Document::close() {
    // The flag is set before anything is called, so a controller that calls close() again from
    // documentDidClose returns at once.
    if (closed_) return;
    closed_ = true;
    // Keep the document alive while its registry lets go of it.
    auto self = weak_from_this().lock();
    // Strong copies are taken and the member emptied before calling out, so a controller that
    // removes itself during documentDidClose can't disturb the loop.
    auto controllers = windowControllers();
    windowControllers_.clear();
    for (const auto& controller : controllers) controller->documentDidClose(*this);
    // Comes last because the registry may hold the final outside reference; from then on self
    // alone may keep this object alive.
    if (registry_) registry_->removeDocument(this);
}

// Records only the file and its type; unsaved changes and a set display name are not part of the
// state.
DocumentRestorationState Document::encodeRestorableState() const {
    return {fileURL_, fileType_};
}

// An empty field in the state leaves the document's current value as it is.
void Document::restoreState(const DocumentRestorationState& state) {
    // Through the virtual setter, so that subclasses follow the file they now present.
    if (!state.fileURL.isEmpty()) setFileURL(state.fileURL);
    if (!state.fileType.empty()) fileType_ = state.fileType;
}

// --- RecentDocuments ---

RecentDocuments::RecentDocuments(std::filesystem::path xbelFile, std::string applicationName,
                                 std::string applicationExec)
    : file_(std::move(xbelFile)), applicationName_(std::move(applicationName)),
      applicationExec_(std::move(applicationExec)) {}

// Other applications keep their entries in this file too, which is why the methods below filter by
// applicationName_.
std::filesystem::path RecentDocuments::defaultFile() {
    return Paths::xdgDataHome() / "recently-used.xbel";
}

namespace {

// Owns one in-memory copy of the list for the length of an operation. Keep it a local and don't
// copy it: two copies would free the same GBookmarkFile twice.
struct BookmarkFile {
    GBookmarkFile* file = g_bookmark_file_new();
    ~BookmarkFile() { g_bookmark_file_free(file); }
    // False when an existing file could not be read (a missing file is an empty list).
    bool load(const std::filesystem::path& path) {
        GError* error = nullptr;
        if (g_bookmark_file_load_from_file(file, path.c_str(), &error)) return true;
        bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        if (!missing) {
            documentFrameworkLog().error("Failed to read recent documents: {}", error->message);
        }
        g_error_free(error);
        return missing;
    }
    bool save(const std::filesystem::path& path) {
        std::error_code ec;
        // The error code is ignored because a folder that couldn't be made shows up as a failed,
        // logged write below.
        std::filesystem::create_directories(path.parent_path(), ec);
        GError* error = nullptr;
        // g_bookmark_file_to_file writes through a temporary file and a rename.
        if (g_bookmark_file_to_file(file, path.c_str(), &error)) return true;
        documentFrameworkLog().error("Failed to write recent documents: {}", error->message);
        g_error_free(error);
        return false;
    }
};

} // namespace

namespace {

void noteInBookmarks(GBookmarkFile* file, const FileURL& url, const std::string& applicationName,
                     const std::string& applicationExec) {
    const std::string uri = url.absoluteString();
    GDateTime* now = g_date_time_new_now_utc();
    // Has to run before the other setters: they create a missing item, and has_item would then be
    // true and the added date never set. For a known item the original date is kept.
    if (!g_bookmark_file_has_item(file, uri.c_str())) {
        g_bookmark_file_set_added_date_time(file, uri.c_str(), now);
    }
    // Guesses from the file name alone, so the file need not exist or be readable.
    char* guessed = g_content_type_guess(url.lastPathComponent().c_str(), nullptr, 0, nullptr);
    char* guessedMime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    const std::string mime = guessedMime ? guessedMime : "text/plain";
    g_free(guessedMime);
    g_free(guessed);
    g_bookmark_file_set_mime_type(file, uri.c_str(), mime.c_str());
    g_bookmark_file_set_modified_date_time(file, uri.c_str(), now);
    g_bookmark_file_set_visited_date_time(file, uri.c_str(), now);
    // Adds the application, or raises its count and stamp when it is already registered.
    g_bookmark_file_add_application(file, uri.c_str(), applicationName.c_str(), applicationExec.c_str());
    g_date_time_unref(now);
}

} // namespace

// Takes a batch so that several notes cost one load and one save. Empty URLs are dropped, and with
// none left the file isn't touched.
bool RecentDocuments::noteNewRecentDocumentURLs(const std::vector<FileURL>& urls) {
    std::vector<FileURL> notes;
    for (const auto& url : urls) {
        if (!url.isEmpty()) notes.push_back(url);
    }
    if (notes.empty()) return false;
    BookmarkFile bookmarks;
    // Stopping here matters: saving after a failed read would replace all applications' entries
    // with just these notes.
    if (!bookmarks.load(file_)) return false;
    for (const auto& url : notes) noteInBookmarks(bookmarks.file, url, applicationName_, applicationExec_);
    return bookmarks.save(file_);
}

// Returns this application's entries, latest visit first. A list that can't be read gives an empty
// result.
std::vector<FileURL> RecentDocuments::recentDocumentURLs(std::size_t limit) const {
    BookmarkFile bookmarks;
    if (!bookmarks.load(file_)) return {};
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks.file, &count);
    struct Entry {
        FileURL url;
        gint64 stamp;
    };
    std::vector<Entry> entries;
    for (gsize i = 0; i < count; ++i) {
        const char* uri = uris[i];
        if (!g_bookmark_file_has_application(bookmarks.file, uri, applicationName_.c_str(), nullptr)) continue;
        auto url = FileURL::fromURLString(uri);
        if (!url) continue;
        gint64 stamp = 0;
        // The date belongs to the bookmark file and must not be unreferenced here. An entry
        // without one keeps stamp 0 and sorts behind visits dated after 1970.
        if (GDateTime* visited = g_bookmark_file_get_visited_date_time(bookmarks.file, uri, nullptr)) {
            // Microseconds since 1970, so visits within one second still sort: 5 s and 250000 µs
            // give 5250000.
            stamp = g_date_time_to_unix(visited) * 1000000 + g_date_time_get_microsecond(visited);
        }
        entries.push_back({std::move(*url), stamp});
    }
    g_strfreev(uris);
    // Stable, so entries with equal stamps keep the order in which the bookmark file listed them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.stamp > b.stamp; });
    std::vector<FileURL> result;
    for (auto& entry : entries) {
        // The limit is applied after sorting, so it cuts off the oldest visits; a limit of 0 gives
        // an empty list.
        if (result.size() >= limit) break;
        result.push_back(std::move(entry.url));
    }
    return result;
}

// Withdraws this application from the list without disturbing other applications' entries.
bool RecentDocuments::clearRecentDocuments() {
    BookmarkFile bookmarks;
    if (!bookmarks.load(file_)) return false;
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks.file, &count);
    for (gsize i = 0; i < count; ++i) {
        const char* uri = uris[i];
        if (!g_bookmark_file_has_application(bookmarks.file, uri, applicationName_.c_str(), nullptr)) continue;
        gsize apps = 0;
        // Only the count is needed, so the names are freed at once.
        gchar** names = g_bookmark_file_get_applications(bookmarks.file, uri, &apps, nullptr);
        g_strfreev(names);
        // The has_application test above means a count of 1 is this application alone, and the
        // whole item goes. With 2 or more, only this registration is removed and the file stays
        // listed for the others.
        if (apps <= 1) {
            g_bookmark_file_remove_item(bookmarks.file, uri, nullptr);
        } else {
            g_bookmark_file_remove_application(bookmarks.file, uri, applicationName_.c_str(), nullptr);
        }
    }
    g_strfreev(uris);
    return bookmarks.save(file_);
}

// --- DocumentRegistry ---

DocumentRegistry& DocumentRegistry::shared() {
    // Allocated once and never deleted, so it stays usable during static destruction and its
    // destructor doesn't run at exit.
    static DocumentRegistry* registry = new DocumentRegistry();
    return *registry;
}

// Recent-document notes waiting for the next main-loop turn. The scheduled write holds it
// weakly, so a registry that went away in between leaves nothing to do.
struct DocumentRegistry::PendingRecentNotes {
    RecentDocuments* recent = nullptr;
    std::vector<FileURL> urls;
    bool scheduled = false;

    // May run early through writePendingRecentNotes while a main-loop callback is still queued.
    // That callback then finds an empty list and does nothing, or writes notes added since.
    void write() {
        scheduled = false;
        if (urls.empty()) return;
        // Empties the queue before writing, so notes are tried once and not repeated after a
        // failed save.
        auto notes = std::exchange(urls, {});
        recent->noteNewRecentDocumentURLs(notes);
    }
};

DocumentRegistry::DocumentRegistry() : pendingRecent_(std::make_shared<PendingRecentNotes>()) {
    // Points into this registry, so the registry must stay at its address while the notes exist.
    pendingRecent_->recent = &recent_;
}

DocumentRegistry::DocumentRegistry(RecentDocuments recent)
    : recent_(std::move(recent)), pendingRecent_(std::make_shared<PendingRecentNotes>()) {
    pendingRecent_->recent = &recent_;
}

// Gathers the notes of one main-loop turn into a single write: opening three files in a row queues
// three URLs but one callback.
void DocumentRegistry::noteNewRecentDocumentURL(const FileURL& url) {
    pendingRecent_->urls.push_back(url);
    if (pendingRecent_->scheduled) return;
    pendingRecent_->scheduled = true;
    std::weak_ptr<PendingRecentNotes> weak = pendingRecent_;
    dispatchToMain([weak] {
        if (auto pending = weak.lock()) pending->write();
    });
}

// Writes queued notes first, so a caller sees documents opened a moment ago, and clearing the list
// isn't undone by a note still waiting.
RecentDocuments& DocumentRegistry::recentDocuments() {
    writePendingRecentNotes();
    return recent_;
}

void DocumentRegistry::writePendingRecentNotes() {
    pendingRecent_->write();
}

// Documents can outlive the registry through other shared pointers. Clearing their back pointer
// keeps a later close() from calling into a destroyed registry.
DocumentRegistry::~DocumentRegistry() {
    writePendingRecentNotes();
    for (const auto& document : documents_) {
        if (document->registry_ == this) document->registry_ = nullptr;
    }
}

void DocumentRegistry::addDocument(const std::shared_ptr<Document>& document) {
    assertMainThread("DocumentRegistry::addDocument");
    if (!document) return;
    if (std::find(documents_.begin(), documents_.end(), document) != documents_.end()) return;
    // A document belongs to one registry at a time. The old one clears registry_ as it lets go, so
    // this must come before the new assignment.
    if (document->registry_ && document->registry_ != this) document->registry_->removeDocument(document.get());
    document->registry_ = this;
    documents_.push_back(document);
}

void DocumentRegistry::removeDocument(const Document* document) {
    assertMainThread("DocumentRegistry::removeDocument");
    auto it = std::find_if(documents_.begin(), documents_.end(),
                           [&](const std::shared_ptr<Document>& d) { return d.get() == document; });
    if (it == documents_.end()) return;
    // The list may hold the last reference: release it after the list is consistent.
    std::shared_ptr<Document> keep = *it;
    documents_.erase(it);
    if (keep->registry_ == this) keep->registry_ = nullptr;
}

std::shared_ptr<Document> DocumentRegistry::documentForURL(const FileURL& url) const {
    if (url.isEmpty()) return nullptr;
    for (const auto& document : documents_) {
        if (document->fileURL() == url.standardized()) return document;
    }
    return nullptr;
}

// The flag in the result is true when the document was already open. If the factory is missing or
// returns null, nothing is registered and no recent note is queued.
DocumentRegistry::OpenResult DocumentRegistry::openDocument(const FileURL& url, const DocumentFactory& factory) {
    if (auto existing = documentForURL(url)) {
        noteNewRecentDocumentURL(url);
        return {existing, true};
    }
    auto document = factory ? factory(url) : nullptr;
    if (!document) return {nullptr, false};
    // A factory that has already given the document a URL keeps its choice.
    if (!document->hasFileURL()) document->setFileURL(url);
    addDocument(document);
    noteNewRecentDocumentURL(url);
    return {document, false};
}

} // namespace penvarro::platform
