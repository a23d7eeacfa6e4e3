/*
 * Maps a window's file to the view that shows it: a missing file or URL settles the answer first,
 * then the openability, and the extension only tells HTML from other text.
 */
#include "detail/DetailViewChoice.h"

#include <string>

namespace penvarro::detail {

namespace {

// Changes ASCII letters only, whatever the locale: "HTM" becomes "htm", and the bytes of a UTF-8
// letter such as "É" stay as they are.
std::string lowercased(std::string text) {
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool isHTMLURL(const platform::FileURL& url) {
    const auto extension = lowercased(url.pathExtension());
    return extension == "html" || extension == "htm";
}

} // namespace

DetailViewKind chooseDetailView(const std::optional<platform::FileURL>& url, model::FileOpenability openability) {
    if (!url) return DetailViewKind::editor;
    switch (openability.value()) {
    // The extension counts only in this case, so a .html file marked external is still unopenable.
    case model::FileOpenability::textEditor: return isHTMLURL(*url) ? DetailViewKind::html : DetailViewKind::editor;
    case model::FileOpenability::imageViewer: return DetailViewKind::image;
    case model::FileOpenability::pdfViewer: return DetailViewKind::pdf;
    case model::FileOpenability::external: return DetailViewKind::unopenable;
    }
    return DetailViewKind::editor;
}

DetailViewKind chooseDetailView(const std::optional<model::FileItem>& file) {
    if (!file) return DetailViewKind::placeholder;
    return chooseDetailView(file->url(), file->openability());
}

bool isMarkdownURL(const platform::FileURL& url) {
    const auto extension = lowercased(url.pathExtension());
    return model::FileOpenability::markdownExtensions().contains(std::string_view(extension));
}

bool isMarkdownOrUntitled(const std::optional<platform::FileURL>& url) {
    // The test for no URL comes first because the dereference needs one.
    return !url || isMarkdownURL(*url);
}

} // namespace penvarro::detail
