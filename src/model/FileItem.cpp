/*
 * Builds and copies the value that says which file a window shows. The factories taking a URL
 * standardize it first and use that form for both id and url, so two spellings that standardize
 * alike give equal items. Construction draws a fresh reload token, which equality ignores.
 */
#include "model/FileItem.h"

namespace penvarro::model {

namespace {

FileOpenability itemOpenabilityByName(const platform::FileURL& url) {
    // What classifyURL answers without the disk; the read that opens the file decides the rest.
    if (!url.hasDirectoryPath()) {
        if (auto byName = FileOpenability::fromFileName(url)) return *byName;
    }
    // Reached for directory URLs and for names that decide nothing.
    return FileOpenability::textEditor;
}

} // namespace

FileItem FileItem::forFile(const platform::FileURL& url) {
    const auto& standardized = url.standardized();
    return FileItem(standardized.absoluteString(), standardized, itemOpenabilityByName(standardized));
}

FileItem FileItem::forSavedFile(const platform::FileURL& url) {
    const auto& standardized = url.standardized();
    return FileItem(standardized.absoluteString(), standardized, FileOpenability::textEditor);
}

FileItem FileItem::forFile(const platform::FileURL& url, FileOpenability openability) {
    const auto& standardized = url.standardized();
    return FileItem(standardized.absoluteString(), standardized, openability);
}

FileItem FileItem::untitled() {
    // The random id keeps two untitled documents unequal, as neither has a URL.
    return FileItem(UUID::random().string(), std::nullopt, FileOpenability::textEditor);
}

FileItem FileItem::withNewReloadToken() const {
    FileItem copy = *this;
    copy.reloadToken_ = UUID::random();
    return copy;
}

FileItem FileItem::relocated(const platform::FileURL& url) const {
    FileItem copy = *this;
    // The id stays as it was, so after a move it can differ from the URL's string.
    copy.url_ = url.standardized();
    copy.openability_ = itemOpenabilityByName(copy.url_.value());
    return copy;
}

bool FileItem::isHTML() const {
    if (!url_) return false;
    auto extension = url_->pathExtension();
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == "html" || extension == "htm";
}

} // namespace penvarro::model
