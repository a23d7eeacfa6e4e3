// Following the window's file when it is renamed, moved or removed, and moving it to the Trash.

#include "documents/DocumentController.h"
#include "documents/DocumentLogs.h"

#include <cerrno>

namespace penvarro::documents {

using platform::FileURL;

std::optional<FileURL> DocumentController::repointedURL(const FileURL& current, const FileURL& oldURL,
                                                        const FileURL& newURL) {
    const FileURL& file = current.standardized();
    const FileURL& from = oldURL.standardized();
    const FileURL& to = newURL.standardized();
    if (file == from) return to;
    std::string prefix = from.path();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    const std::string& path = file.path();
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string rest = path.substr(prefix.size());
    if (rest.empty()) return to;
    return to.appending(rest).standardized();
}

void DocumentController::updateDocumentURL(const FileURL& oldURL, const FileURL& newURL) {
    auto window = window_.lock();
    if (!window) return;
    const auto file = window->file();
    if (!file || !file->url()) return;
    const auto repointed = repointedURL(*file->url(), oldURL, newURL);
    if (!repointed) return;
    const FileURL target = repointed->standardized();

    // Same id and reload token: the pane keeps what it shows, only the URL and the way the
    // file opens follow.
    window->setFile(file->relocated(target));
    if (reading_->isReadingContent()) {
        // The read may have missed the file at its old place: it is read again at the new one.
        openDocument(target);
    } else if (currentDocument_) {
        currentDocument_->setFileURL(target);
        currentDocument_->setFileType(documentTypeIdentifier(target));
    }
    registry().noteNewRecentDocumentURL(target);
}

std::optional<FileURL> DocumentController::currentFileURL() const {
    auto window = window_.lock();
    if (!window) return std::nullopt;
    const auto file = window->file();
    return file ? file->url() : std::nullopt;
}

bool DocumentController::currentFileIsAtOrInside(const std::vector<FileURL>& urls) const {
    auto window = window_.lock();
    if (!window) return false;
    const auto file = window->file();
    if (!file || !file->url()) return false;
    const std::string& current = file->url()->standardized().path();
    for (const auto& url : urls) {
        const std::string& folder = url.standardized().path();
        if (current == folder) return true;
        const std::string prefix = folder == "/" ? folder : folder + "/";
        if (current.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

void DocumentController::closeCurrentFileIfAffected(const std::vector<FileURL>& urls) {
    if (!currentFileIsAtOrInside(urls)) return;
    auto window = window_.lock();
    if (!window) return;
    const auto file = window->file();
    if (!file || !file->url()) return;
    // A command-line client waiting for the file is told it closed.
    if (signalFileClosed) signalFileClosed(file->url()->standardized());
    // Its file is gone: nothing to save.
    detachDocument();
    window->setFile(std::nullopt);
}

platform::Task<std::optional<FileURL>> DocumentController::moveCurrentFileToTrash() {
    auto self = shared_from_this();
    std::optional<FileURL> url;
    if (auto window = window_.lock()) {
        if (auto file = window->file()) url = file->url();
    }
    if (!url || !moveFileToTrash) co_return std::nullopt;
    auto work = moveFileToTrash(*url);
    auto trashed = co_await std::move(work);
    if (!trashed) {
        // Cancelled: the save before deleting was refused or failed, and has said so itself.
        if (trashed.error().code != ECANCELED)
            documentControllerLog().error("Move current file to Trash failed: {}", trashed.error().description());
        co_return std::nullopt;
    }
    co_return *trashed;
}

} // namespace penvarro::documents
