#pragma once

#include "editor/EditorImageLoader.h"
#include "platform/FileURL.h"
#include "platform/Log.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace penvarro::editor {

// The program's rules for where the images of a document may come from, as the image loader's
// resolver. A path is taken relative to the document's folder unless it is absolute (or a
// file URL); the file must lie inside the document's folder (see readImageInside),
// compared with symbolic links resolved; it is read with read(), never mapped, so another
// program truncating it cannot crash the editor.
//   http(s) paths: fetched (at most maximumImageSize bytes within remoteImageDeadline), then
//   checked as a file is; one that cannot be fetched: notFound;
//   data: URLs: decoded, then checked as a file is;
//   outside the document's folder: noPermission;
//   missing, not a regular file, unreadable or larger than maximumImageSize: notFound (one
//   log line; a file over the limit is refused before anything is read);
//   declaring more than ImagePixels::maximumPixels, or of a format whose size cannot be read:
//   notFound (the page would decode it whole).
// It never yields ioFailure. Safe to call from any thread.
class EditorImageResolver {
public:
    // The largest image read: the image cache's whole budget.
    static constexpr std::uint64_t maximumImageSize = EditorImageLoader::cacheCostLimit;
    // The longest a web image's fetch may take, all of it.
    static constexpr std::chrono::seconds remoteImageDeadline{20};

    // Images may come from the document's own folder and below.
    EditorImageResolver() = default;

    // Resolves `path` for the document at `documentURL` and reads the image.
    ImageLoadResult loadEditorImage(const platform::FileURL& documentURL, const std::string& path) const;

    // This resolver as an EditorImageLoader::Resolver (a copy of it).
    EditorImageLoader::Resolver resolver() const;
};

// Reads the file `target` for the editor only when it lies inside `boundaryRoot`, both judged
// with symbolic links resolved; opened without following a last link, the descriptor checked
// again through /proc (a folder swapped for a link after the test cannot lead out), regular
// files of at most EditorImageResolver::maximumImageSize only (a larger one is refused before
// anything is read), read with read(). Outside: noPermission, logged "image outside boundary:
// target=… root=…"; missing, not a regular file, too large or unreadable: notFound, logged
// "image read failed: …: …" — both through `logger` at `level`. Safe to call from any thread.
ImageLoadResult readImageInside(const platform::FileURL& target, const platform::FileURL& boundaryRoot,
                                const platform::Logger& logger, platform::LogLevel level = platform::LogLevel::Default);

// A web (http, https) or inline (data:) image as the page may be given it: fetched or decoded,
// then checkedImage; one that cannot be fetched is notFound, logged "image read failed: …".
// Nothing for any other path (a file's). Blocks while fetching: call on a background thread.
std::optional<ImageLoadResult> loadWebOrInlineImage(const std::string& path, const platform::Logger& logger,
                                                    platform::LogLevel level = platform::LogLevel::Default);

// A picture a sandboxed frame asks for: a data: URL, or an https address on one of the frames'
// script hosts (SandboxFrameSchemeHandler::allowedHosts, redirects too), then checkedImage.
// Anything else is refused (noPermission, logged "frame picture refused: …"): frames stay off
// the rest of the network and away from the user's files. Blocks while fetching: call on a
// background thread.
ImageLoadResult loadSandboxFrameImage(const std::string& path);

// The image a page may be given: never the picture's own bytes, but the pixels a decoder process
// produced under its memory cap through the program's decode budget (platform/DecodeBudget.h: it
// blocks, so call on a worker thread), no larger than pagePictureBox() (a larger picture is scaled
// down to fit, keeping its shape; a drawing too), of an animation its first frame, as a JPEG for
// a photo, a BMP when they are opaque and else as a PNG. Every format goes so (WebP, AVIF and HEIF
// too): one the decoder cannot read is not shown. The pixel check refuses first what declares
// more than ImagePixels::maximumPixels or whose size cannot be read. `mimeType`, what the source
// says the picture is, is not trusted: the picture's bytes tell. Else tooLarge, for a picture
// refused for its size (the pixel check, the decoder's memory cap, the budget), or notFound;
// logged "image read failed: `name`: …" through `logger` at `level` (the check's reason, the
// decoder's, or "the decoder ended: …").
ImageLoadResult checkedImage(std::string data, std::string mimeType, const std::string& name,
                             const platform::Logger& logger, platform::LogLevel level = platform::LogLevel::Default);

// The largest picture a page is given, in device pixels: no page shows a picture larger than the
// largest screen shows it. The image loader sets it from the screens as it starts a load; until
// then it is 2560 × 1600.
struct PagePictureBox {
    int width = 2560;
    int height = 1600;
};
PagePictureBox pagePictureBox();
// Sets it (a size of 0 leaves it as it is). Any thread.
void setPagePictureBox(PagePictureBox box);

} // namespace penvarro::editor
