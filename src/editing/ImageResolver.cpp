/*
 * Turns the image references of a Markdown document into files and loads them for the editor page
 * within a folder boundary. A request goes from the resolver lambda to loadEditorImage, which
 * offers it to the web and inline loader, then resolves it to a path and reads that path inside
 * the allowed root. The pins come from a shared snapshot that updatePinnedFolders swaps, so a
 * change takes effect at the next request without building a new resolver.
 */
#include "editing/ImageResolver.h"

#include "editing/SpacesAndTabs.h"
#include "editor/EditorImageResolver.h"
#include "platform/Log.h"

namespace penvarro::editing {

namespace {

const platform::Logger& imageResolverLog() {
    static const platform::Logger log{"com.penvarro.app", "ImageResolver"};
    return log;
}

// Folds only ASCII letters of `text`, whatever the locale. `prefix` is compared as it stands, so
// callers must pass it in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

} // namespace

std::optional<platform::FileURL> resolveImageReference(std::string_view reference,
                                                       const platform::FileURL& documentURL) {
    const std::string_view text = trimSpacesAndTabs(reference);
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;

    if (startsWithNoCase(text, "file://")) {
        // Only this machine's files: a named host other than localhost points nowhere.
        const std::string_view rest = text.substr(7);
        const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
        if (!host.empty() && !equalsNoCase(host, "localhost")) return std::nullopt;
        std::string url(text);
        if (!host.empty()) url.replace(7, host.size(), "localhost"); // LOCALHOST too
        if (auto parsed = platform::FileURL::fromURLString(url)) return parsed;
    }

    const auto decoded = platform::percentDecode(text);
    const std::string path = decoded ? *decoded : std::string(text);
    // Tested again because decoding can create a NUL: "%00" passes the first test as three plain
    // characters.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    if (!path.empty() && path.front() == '/') return platform::FileURL(std::filesystem::path(path));
    if (documentURL.isEmpty()) return std::nullopt;
    return documentURL.deletingLastPathComponent().appending(path);
}

editor::ImageLoadResult loadEditorImage(const platform::FileURL& documentURL, const std::string& path,
                                        const PinnedFolders& pins) {
    // Web and inline images pass the same pixel check as files.
    if (auto image = editor::loadWebOrInlineImage(path, imageResolverLog())) return *image;
    const auto target = resolveImageReference(path, documentURL);
    if (!target) return platform::failure(editor::ImageLoaderError::notFound);
    // The boundary belongs to the document, not to the image it asks for.
    const auto pin = findPinnedFolderContaining(documentURL, pins);
    const platform::FileURL root = pin ? *pin : documentURL.deletingLastPathComponent();
    return editor::readImageInside(*target, root, imageResolverLog());
}

editor::EditorImageLoader::Resolver makeEditorImageResolver(std::shared_ptr<const PinnedFoldersSnapshot> snapshot) {
    return [snapshot = std::move(snapshot)](const platform::FileURL& documentURL, const std::string& path) {
        // This shared pointer keeps one set of pins alive for the whole load, even if the snapshot
        // is replaced meanwhile. Without a snapshot the set is empty, which leaves the document's
        // own folder as the boundary.
        const auto pins = snapshot ? snapshot->current() : std::make_shared<const PinnedFolders>();
        return loadEditorImage(documentURL, path, *pins);
    };
}

void updatePinnedFolders(PinnedFoldersSnapshot& snapshot, PinnedFolders folders, editor::EditorImageLoader& loader,
                         const editor::WebModuleBridge* page) {
    // Compared first, since the next line moves `folders` away. The cache is emptied after the
    // swap and before the page reloads, so the reload cannot be answered with results from the old
    // boundary.
    const bool changed = *snapshot.current() != folders;
    snapshot.replace(std::move(folders));
    loader.clearCache();
    if (changed && page) page->reloadImages();
}

} // namespace penvarro::editing
