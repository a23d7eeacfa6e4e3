#include "documents/PenvarroDocument.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

#include "model/UUID.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

using platform::FileModificationDate;
using platform::FileURL;
using platform::SaveOperation;
using platform::Task;

namespace {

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
    // The coordinator sees the document through its (private) subject side, held weakly.
    PenvarroDocument* made = document.get();
    std::shared_ptr<ExternalChangeSubject> subject(document, static_cast<ExternalChangeSubject*>(made));
    document->coordinator_->attach(subject, made);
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
        },
        services_.externalChangeSleep);
}

PenvarroDocument::~PenvarroDocument() {
    if (presenterRegistered_) platform::FileCoordinator::removeFilePresenter(this);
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

FileURL PenvarroDocument::presentedItemURL() const {
    std::lock_guard guard(presentedURLLock_);
    return presentedURL_;
}

void PenvarroDocument::presentedItemDidChange() {
    // Any thread: the coordinator touches only its lock-free flags here.
    coordinator_->noticeChange();
}

std::optional<FileURL> PenvarroDocument::watchedFile() const {
    if (!hasFileURL()) return std::nullopt;
    return fileURL();
}

void PenvarroDocument::fileMissingChanged() {
    if (onFileMissingChanged) onFileMissingChanged();
}

void PenvarroDocument::keptLocalChanges() {
    if (onKeepLocalChangesAfterExternalConflict) onKeepLocalChangesAfterExternalConflict();
}

void PenvarroDocument::setSaveFormat(FileEncoding encoding, LineEnding lineEnding) {
    textFileSaveState_->set(std::move(encoding), lineEnding);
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

void PenvarroDocument::markSavedText(std::shared_ptr<const std::string> text) {
    // The coordinator's own last write names the same text as savedContent.
    savedContent_ = text;
    if (hasFileURL()) fileWasLink_ = isSymbolicLink(fileURL());
    coordinator_->noteOwnWrite(std::move(text), watchedFile());
    holdsRestoredText_ = false;
    // The write put the file (back) in its place.
    coordinator_->setFileMissing(false);
    syncJournal();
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
