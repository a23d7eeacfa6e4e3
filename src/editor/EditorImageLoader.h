#pragma once

#include "editor/SchemeResponse.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace penvarro::editor {

// An image a resolver hands back: the file's bytes and the MIME type to answer with.
struct ImagePayload {
    std::string data;
    std::string mimeType;
    // What the page decodes it to, in bytes (4 a pixel); 0 when not known.
    std::uint64_t pixelBytes = 0;

    friend bool operator==(const ImagePayload&, const ImagePayload&) = default;
};

// Why a resolver could not give an image.
// tooLarge: refused for its size (more pixels than are decoded, more memory than a decoder or
// the decode budget allows).
enum class ImageLoaderError { notFound, noPermission, ioFailure, tooLarge };

// "notFound", "noPermission", "ioFailure", "tooLarge".
std::string_view imageLoaderErrorName(ImageLoaderError error);

// What a resolver yields.
using ImageLoadResult = platform::Result<ImagePayload, ImageLoaderError>;

// Serves the images a document refers to under the private scheme "image-loader". The page asks
// for "image-loader://<anything>?path=<percent-encoded path>"; the loader takes the path out,
// answers from its memory cache or runs the installed resolver on one of a few load threads
// shared by all loaders, and answers on the main thread. Answers are cached, and a request is
// answered by a load of the same cache generation that runs for it, by the URL's host and path
// (whatever else its query says): a picture asked for many times is read and decoded once.
//
// One loader per editor web view (it carries that editor's document). The holder sets the
// document and the resolver; the router feeds it requests (start) and the web view cancels its
// loads on reload, reuse and teardown (cancelAllLoads) because WebKitGTK does not say when it
// drops a request.
//
// Two forms beside the page's images: "image-loader://frame/…?path=…" are the pictures of
// sandboxed frames, resolved by loadSandboxFrameImage whatever resolver is installed (frames
// may show only inline pictures and those of the script hosts; what the ones given to them in a
// generation decode to together is bounded, and a picture past it is refused as tooLarge);
// "image-loader://<any>/reason?path=…" tells the page why the image of that path failed in this
// generation, as an HTTP status it can read: 403 refused (noPermission), 413 too large
// (tooLarge), 404 anything else.
//
// Every load remembers the cache generation it started in; clearCache and
// setCurrentDocumentURL begin a new generation, and a load that finishes in an older one is
// neither cached nor delivered (it is answered "cancelled").
//
// start/cancelAllLoads and the answers run on the main thread. The setters and clearCache
// may be called from any thread.
class EditorImageLoader {
public:
    // Turns the document URL and the requested path into an image or an error. Runs on a
    // background thread, so it must be safe to call from any thread; it is copied at the
    // start of each request, so a replaced resolver does not reach running loads.
    using Resolver = std::function<ImageLoadResult(const platform::FileURL& documentURL, const std::string& path)>;
    // Receives the answer to one request, exactly once, on the main thread.
    using Answer = std::function<void(SchemeResponse)>;
    // Identifies one request from start to its answer.
    using RequestID = std::uint64_t;

    // The scheme name, "image-loader".
    static constexpr std::string_view schemeName = "image-loader";
    // Cache limits: 100 entries, 64 MiB of image bytes.
    static constexpr std::size_t cacheCountLimit = 100;
    static constexpr std::size_t cacheCostLimit = 64 * 1024 * 1024;

    EditorImageLoader();
    // Cancels every load still running (their answers come as "cancelled").
    ~EditorImageLoader();
    EditorImageLoader(const EditorImageLoader&) = delete;
    EditorImageLoader& operator=(const EditorImageLoader&) = delete;

    // The document being edited (nullopt: none, every request fails "fileDoesNotExist").
    // Starts a new cache generation: loads already running are dropped.
    void setCurrentDocumentURL(std::optional<platform::FileURL> url);
    // The resolver (an empty function: none, every request fails "fileDoesNotExist").
    void setResolver(Resolver resolver);
    // Empties the cache and starts a new cache generation: loads already running are dropped.
    void clearCache();

    // The MIME type of an image file by its extension (case-insensitive): png, jpg/jpeg, gif,
    // webp, heic, tiff/tif, bmp, svg; else the system's type for the extension, else
    // "application/octet-stream".
    static std::string mimeTypeForFile(std::string_view path);
    // The value of the first query item named exactly "path", percent-decoded ("+" stays);
    // nullopt when there is none or it has no "=".
    static std::optional<std::string> requestedImagePath(std::string_view url);

    // Starts answering a request for `url`. Fails at once (inside this call) with badURL for a
    // request without a usable path and fileDoesNotExist without document or resolver; answers
    // a cache hit at once; otherwise runs the resolver in the background and answers later.
    // Returns the request's id (also for requests answered at once).
    RequestID start(std::string url, Answer answer);
    // Drops every running load (page reload, reuse of the editor, teardown) and answers each
    // "cancelled" at once. The resolvers are not interrupted; their results are discarded.
    void cancelAllLoads();

    // Loads started and not yet answered.
    std::size_t inFlightCount() const;
    // Entries in the cache.
    std::size_t cachedCount() const;

    struct Shared; // state shared with background loads

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace penvarro::editor
