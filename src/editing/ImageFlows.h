#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/ImageDownload.h"
#include "editing/PinnedFolders.h"
#include "model/ImageSettings.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::editor {
class EditorWebView;
}

namespace penvarro::editing {

// The editor an image flow writes into: the real editor page in the program, a recording one
// in tests. Main thread only.
class ImageFlowEditor {
public:
    virtual ~ImageFlowEditor() = default;
    // Replaces `from`..`to` (UTF-16 offsets; both absent: the selection) with `text`. Throws
    // when the page call failed or there is no page.
    virtual platform::Task<void> insertText(std::string text, std::optional<std::int64_t> from,
                                            std::optional<std::int64_t> to) = 0;
    // The page's whole text. Throws when the call failed.
    virtual platform::Task<std::string> getEditorText() = 0;
    virtual bool desiredReadOnly() const = 0;
};

// ImageFlowEditor over a real editor web view, held weakly: once the view is gone every call
// fails.
std::shared_ptr<ImageFlowEditor> makeWebViewImageFlowEditor(const std::shared_ptr<editor::EditorWebView>& view);

// Where an image flow puts its references: the editor, the document the flow was started for
// and what the window shows now. Stored images are inserted only while the window still shows
// that document: a reference is relative to it and would be wrong anywhere else.
struct ImageFlowTarget {
    std::shared_ptr<ImageFlowEditor> editor;
    platform::FileURL documentURL;
    PinnedFolders pins;
    // The window's current document now (nullopt: none). Empty: the document never changes.
    std::function<std::optional<platform::FileURL>()> currentDocument;

    // True while the window still shows `documentURL`.
    bool stillShowsDocument() const;
};

// What a drop (or Insert Image) brings: files and web addresses, already sorted, and the
// image settings read once.
struct ImageDropRequest {
    // Where the references go (UTF-16 offset); none: each insertion replaces the selection.
    std::optional<std::int64_t> position;
    std::vector<platform::FileURL> localURLs;
    // http and https addresses only.
    std::vector<std::string> webURLs;
    model::ImageSettings::Snapshot settings;
};

// "![](" + target + ")".
std::string imageReference(const std::string& target);

// Inserts one reference per dropped image: local files (copied by the image rules, or
// referred to where they lie) together in one insertion, one per line; then each web image in
// its own insertion once it is downloaded (or referred to by its address). Main thread.
platform::Task<void> handleImageDrop(ImageDropRequest request, ImageFlowTarget target,
                                     std::shared_ptr<ImageDownloader> downloader);

// "[name](target)" for a file that is not an image: its name without the extension (escaped
// for a link's text) and its path as seen from the document (ImageStore::markdownPath).
std::string fileLinkReference(const platform::FileURL& fileURL, const platform::FileURL& documentURL);

// `links` as a drop at `position` (UTF-16 offset) into `text` inserts them: set apart by a
// space from what they would otherwise be glued to, as typing would, that is from a word or
// punctuation right before them and from a word right after them. Nothing is added where a
// space, a line's start or end, or an opening bracket or quote already separates them.
std::string separateDroppedLinks(std::string links, std::string_view text, std::int64_t position);

// Inserts a link to each dropped file that is not an image, one per line, in one insertion,
// set apart from the words around the drop's place (separateDroppedLinks). Main thread.
platform::Task<void> handleFileLinkDrop(std::optional<std::int64_t> position, std::vector<platform::FileURL> fileURLs,
                                        ImageFlowTarget target);

// The reference for a dropped web image: the stored copy when `applyToOnline` and the download
// and store succeed, else the address itself. Never empty. Main thread.
platform::Task<std::string> dropMarkdownForWebImage(std::string url, bool applyToOnline, platform::FileURL documentURL,
                                                    PinnedFolders pins, model::ImageSettings::Snapshot settings,
                                                    std::shared_ptr<ImageDownloader> downloader);

// The plain file name a web image is stored under: the address's last path component, decoded,
// reduced to its own last component; "downloaded.png" when nothing usable is left.
std::string webImageFileName(const std::string& url);

// Stores pasted PNG bytes (none: nothing usable was on the clipboard) under a "Pasted-" name
// and inserts a reference at the selection of the moment the store finishes. Main thread.
platform::Task<void> handleImagePaste(std::optional<std::string> png, ImageFlowTarget target,
                                      std::optional<model::ImageSettings::Snapshot> settings = std::nullopt);

// What a paste stores of the clipboard's picture (`offeredAsPNG`: the clipboard called it a PNG,
// else a TIFF), decided only by a decoder process's reading of it under its memory cap, off the
// main thread: a PNG is stored as its own bytes once the decoder has read it; a TIFF, or anything
// called a PNG that is none, as a PNG of the decoder's pixels. Every kind the quick scan can size
// is scanned first; a TIFF, which it cannot, goes to the decoder unscanned and the decoder's own
// pixel limit and memory cap decide. None when it is refused, logged "paste: the clipboard's
// picture was not taken: <why>". Main thread.
platform::Task<std::optional<std::string>> pastedPNG(std::string bytes, bool offeredAsPNG);

} // namespace penvarro::editing
