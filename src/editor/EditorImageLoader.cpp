#include "editor/EditorImageLoader.h"

#include "editor/EditorImageResolver.h"
#include "editor/SchemeURL.h"
#include "platform/BackgroundWork.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <algorithm>

#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& editorImageLoaderLog() {
    static const platform::Logger log{"com.penvarro.editor", "ImageLoader"};
    return log;
}

URLError urlErrorFor(ImageLoaderError error) {
    switch (error) {
    case ImageLoaderError::notFound: return URLError::fileDoesNotExist;
    case ImageLoaderError::noPermission: return URLError::noPermissionsToReadFile;
    case ImageLoaderError::ioFailure:
    case ImageLoaderError::tooLarge: return URLError::cannotOpenFile;
    }
    return URLError::cannotOpenFile;
}

// A plain (non-HTTP) answer with the image's type and bytes.
SchemeResponse imageResponse(std::shared_ptr<const std::string> data, const std::string& mimeType) {
    SchemeResponse response;
    response.isHTTP = false;
    response.mimeType = mimeType;
    response.body = std::move(data);
    return response;
}

// Least-recently-used cache of answers by request URL, bounded by count and byte cost.
class ImageCache {
public:
    struct Entry {
        std::shared_ptr<const std::string> data;
        std::string mimeType;
        // What the page decodes it to (ImagePayload::pixelBytes).
        std::uint64_t pixelBytes = 0;
    };

    std::optional<Entry> find(const std::string& url) {
        auto it = index_.find(url);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }

    void insert(const std::string& url, Entry entry) {
        erase(url);
        size_t cost = entry.data->size();
        if (cost > EditorImageLoader::cacheCostLimit) return;
        order_.emplace_front(url, std::move(entry));
        index_[url] = order_.begin();
        cost_ += cost;
        while (order_.size() > EditorImageLoader::cacheCountLimit || cost_ > EditorImageLoader::cacheCostLimit) {
            erase(order_.back().first);
        }
    }

    void clear() {
        order_.clear();
        index_.clear();
        cost_ = 0;
    }

    size_t size() const { return order_.size(); }

private:
    void erase(const std::string& url) {
        auto it = index_.find(url);
        if (it == index_.end()) return;
        cost_ -= it->second->second.data->size();
        order_.erase(it->second);
        index_.erase(it);
    }

    std::list<std::pair<std::string, Entry>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, Entry>>::iterator> index_;
    size_t cost_ = 0;
};

// Why the images of one cache generation failed, by requested path: what a page asks after an
// image it could not show (a page cannot read the failure of an image itself). Bounded: the
// oldest half goes when it is full.
class FailureRecord {
public:
    static constexpr std::size_t limit = 512;

    void insert(const std::string& path, ImageLoaderError error) {
        if (reasons_.count(path) == 0) order_.push_back(path);
        reasons_[path] = error;
        if (order_.size() > limit) {
            for (std::size_t i = 0; i < limit / 2; ++i) reasons_.erase(order_[i]);
            order_.erase(order_.begin(), order_.begin() + limit / 2);
        }
    }
    std::optional<ImageLoaderError> find(const std::string& path) const {
        auto it = reasons_.find(path);
        if (it == reasons_.end()) return std::nullopt;
        return it->second;
    }
    void clear() {
        reasons_.clear();
        order_.clear();
    }

private:
    std::unordered_map<std::string, ImageLoaderError> reasons_;
    std::vector<std::string> order_;
};

// The answer to "why did this image fail": HTTP 403 when it was refused for where it lies, 413
// when for its size, 404 for any other failure and for an image not known to have failed.
// Readable by the page's fetch.
SchemeResponse reasonResponse(std::optional<ImageLoaderError> error) {
    SchemeResponse response;
    response.isHTTP = true;
    response.status = error == ImageLoaderError::noPermission ? 403 : error == ImageLoaderError::tooLarge ? 413 : 404;
    response.mimeType = "text/plain";
    response.body = std::make_shared<const std::string>();
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// The host under which sandboxed frames ask for their pictures.
constexpr std::string_view frameHost = "frame";

// What the pictures given to the sandboxed frames of one page may decode to together, until the
// page loads again or shows another document: a frame's script can ask for any number of
// pictures, and the page holds each one it shows. Past it a picture is refused for its size.
constexpr std::uint64_t framePictureBytes = std::uint64_t{128} << 20;

// Loads run at once, over all loaders; more wait their turn. Their decodes wait on the decode
// budget, so more threads would only wait.
constexpr int loadThreads = 4;

// The largest screen in device pixels, as the size pages are given pictures at (main thread).
void notePagePictureBox() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    GListModel* monitors = gdk_display_get_monitors(display);
    PagePictureBox box{0, 0};
    for (guint i = 0; monitors && i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, i));
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        box.width = std::max(box.width, area.width * scale);
        box.height = std::max(box.height, area.height * scale);
        g_object_unref(monitor);
    }
    setPagePictureBox(box);
}

} // namespace

struct EditorImageLoader::Shared {
    // Document and resolver, copied by each request at its start.
    std::mutex stateLock;
    std::optional<platform::FileURL> currentDocumentURL;
    Resolver resolver;

    // The cache and its generation; a load only fills the cache of the generation it began in.
    mutable std::mutex cacheLock;
    ImageCache cache;
    FailureRecord failures;
    std::uint64_t generation = 0;

    // Main thread only: loads started and not yet answered; the requests (each with its URL) of
    // this generation that a running load will answer too, by the load's key; what the pictures
    // given to the frames decode to, and the URLs they were given under, in this generation.
    std::unordered_map<RequestID, Answer> inFlight;
    std::unordered_map<std::string, std::vector<std::pair<RequestID, std::string>>> sharedLoads;
    std::uint64_t sharedGeneration = 0;
    std::uint64_t framePixels = 0;
    std::unordered_map<std::string, std::uint64_t> framePictures;
    RequestID nextID = 1;

    // Main thread: whether a frame may be given a picture that decodes to `bytes` under `url`.
    // The page keeps what it decodes by URL: the same picture under two names is held twice.
    bool admitFramePicture(const std::string& url, std::uint64_t bytes) {
        if (framePictures.count(url)) return true;
        if (framePixels + bytes > framePictureBytes) {
            editorImageLoaderLog().notice(
                "frame picture refused: the frames' pictures would decode to more than {} MiB",
                framePictureBytes >> 20);
            return false;
        }
        framePixels += bytes;
        framePictures.emplace(url, bytes);
        return true;
    }

    // Main thread: forgets the shared loads and the frames' pictures of an older generation.
    void followGeneration(std::uint64_t current) {
        if (sharedGeneration == current) return;
        sharedGeneration = current;
        sharedLoads.clear();
        framePixels = 0;
        framePictures.clear();
    }

    std::uint64_t currentGeneration() const {
        std::lock_guard lock(cacheLock);
        return generation;
    }
};

namespace {

// One background load: what it needs to run, and its result.
struct LoadJob {
    std::weak_ptr<EditorImageLoader::Shared> loader;
    EditorImageLoader::RequestID id = 0;
    std::uint64_t generation = 0;
    std::string url;
    // What the load is cached and shared under: the URL's host and the requested path.
    std::string key;
    std::string path;
    platform::FileURL documentURL;
    EditorImageLoader::Resolver resolver;
    std::optional<ImageLoadResult> result;
};

// Main thread: answers the load and every request that waited for the same picture.
void finishLoad(std::unique_ptr<LoadJob> job) {
    auto shared = job->loader.lock();
    if (!shared) return;
    // Each waiting request with the URL it asked under.
    std::vector<std::pair<EditorImageLoader::Answer, std::string>> answers;
    const auto take = [&](EditorImageLoader::RequestID id, std::string url) {
        auto it = shared->inFlight.find(id);
        if (it == shared->inFlight.end()) return; // cancelled: nothing is sent
        answers.emplace_back(std::move(it->second), std::move(url));
        shared->inFlight.erase(it);
    };
    take(job->id, job->url);
    if (shared->sharedGeneration == job->generation) {
        if (auto it = shared->sharedLoads.find(job->key); it != shared->sharedLoads.end()) {
            for (auto& [id, url] : it->second) take(id, std::move(url));
            shared->sharedLoads.erase(it);
        }
    }
    if (answers.empty()) return; // nothing cached either
    const auto answerAll = [&answers](const SchemeResponse& response) {
        for (auto& answer : answers) answer.first(response);
    };

    std::optional<ImageLoaderError> error;
    if (!job->result || job->result->hasError())
        error = job->result ? job->result->error() : ImageLoaderError::ioFailure;
    if (error) {
        {
            std::unique_lock lock(shared->cacheLock);
            if (shared->generation != job->generation) {
                lock.unlock();
                answerAll(SchemeResponse::failure(URLError::cancelled));
                return;
            }
            shared->failures.insert(job->path, *error);
        }
        editorImageLoaderLog().notice("image load failed for path {}: {}", platform::pub(job->path),
                                      platform::pub(imageLoaderErrorName(*error)));
        answerAll(SchemeResponse::failure(urlErrorFor(*error)));
        return;
    }

    auto data = std::make_shared<const std::string>(std::move(job->result->value().data));
    std::string mimeType = std::move(job->result->value().mimeType);
    {
        // Generation test and insertion under one lock, so a clearCache that runs meanwhile
        // cannot be followed by an entry of the old document.
        std::lock_guard lock(shared->cacheLock);
        if (shared->generation != job->generation) {
            // Overtaken by clearCache or a document switch: this image belongs to what was
            // shown before and must neither be cached nor shown.
            data.reset();
        } else {
            shared->cache.insert(job->key, {data, mimeType, job->result->value().pixelBytes});
        }
    }
    if (!data) {
        answerAll(SchemeResponse::failure(URLError::cancelled));
        return;
    }
    const bool frame = SchemeURL::rawHost(job->url) == frameHost;
    const std::uint64_t pixelBytes = job->result->value().pixelBytes;
    for (auto& [answer, url] : answers) {
        if (frame && !shared->admitFramePicture(url, pixelBytes)) {
            answer(SchemeResponse::failure(urlErrorFor(ImageLoaderError::tooLarge)));
            continue;
        }
        answer(imageResponse(data, mimeType));
    }
}

// On a load thread: runs the resolver, then answers on the main thread.
void runLoad(gpointer data, gpointer) {
    std::unique_ptr<LoadJob> job(static_cast<LoadJob*>(data));
    {
        platform::BackgroundJobScope scope;
        try {
            if (scope.refused())
                job->result.emplace(platform::failure(ImageLoaderError::ioFailure));
            else
                job->result.emplace(job->resolver(job->documentURL, job->path));
        } catch (...) {
            job->result.emplace(platform::failure(ImageLoaderError::ioFailure));
        }
    }
    auto* finished = job.release();
    platform::dispatchToMain([finished] { finishLoad(std::unique_ptr<LoadJob>(finished)); });
}

void submitLoad(LoadJob* job) {
    static GThreadPool* pool = g_thread_pool_new(runLoad, nullptr, loadThreads, FALSE, nullptr);
    g_thread_pool_push(pool, job, nullptr);
}

} // namespace

std::string_view imageLoaderErrorName(ImageLoaderError error) {
    switch (error) {
    case ImageLoaderError::notFound: return "notFound";
    case ImageLoaderError::noPermission: return "noPermission";
    case ImageLoaderError::ioFailure: return "ioFailure";
    case ImageLoaderError::tooLarge: return "tooLarge";
    }
    return "ioFailure";
}

EditorImageLoader::EditorImageLoader() : shared_(std::make_shared<Shared>()) {}

EditorImageLoader::~EditorImageLoader() {
    cancelAllLoads();
}

void EditorImageLoader::setCurrentDocumentURL(std::optional<platform::FileURL> url) {
    {
        std::lock_guard lock(shared_->stateLock);
        shared_->currentDocumentURL = std::move(url);
    }
    std::lock_guard lock(shared_->cacheLock);
    shared_->failures.clear();
    ++shared_->generation;
}

void EditorImageLoader::setResolver(Resolver resolver) {
    Resolver previous;
    {
        std::lock_guard lock(shared_->stateLock);
        previous = std::exchange(shared_->resolver, std::move(resolver));
    }
    // `previous` is released here, outside the lock.
}

void EditorImageLoader::clearCache() {
    std::lock_guard lock(shared_->cacheLock);
    shared_->cache.clear();
    shared_->failures.clear();
    ++shared_->generation;
}

std::string EditorImageLoader::mimeTypeForFile(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static const std::pair<const char*, const char*> table[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
        {"webp", "image/webp"}, {"heic", "image/heic"},   {"tiff", "image/tiff"}, {"tif", "image/tiff"},
        {"bmp", "image/bmp"},   {"svg", "image/svg+xml"},
    };
    for (const auto& [ext, mime] : table) {
        if (extension == ext) return mime;
    }
    // The system's type registry (shared-mime-info) by extension alone.
    std::string probe = "file." + extension;
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(probe.c_str(), nullptr, 0, &uncertain);
    std::string result = "application/octet-stream";
    if (type && !uncertain && !g_content_type_is_a(type, "inode/directory")) {
        if (gchar* mime = g_content_type_get_mime_type(type)) {
            result = mime;
            g_free(mime);
        }
    }
    g_free(type);
    return result;
}

std::optional<std::string> EditorImageLoader::requestedImagePath(std::string_view url) {
    return SchemeURL::queryItem(url, "path");
}

EditorImageLoader::RequestID EditorImageLoader::start(std::string url, Answer answer) {
    platform::assertMainThread("EditorImageLoader::start");
    RequestID id = shared_->nextID++;
    if (url.empty()) {
        answer(SchemeResponse::failure(URLError::badURL));
        return id;
    }
    // The generation is taken before the document: a switch in between then makes this load
    // stale (dropped), never a load of the old document filed under the new generation.
    std::uint64_t generation;
    {
        std::lock_guard lock(shared_->cacheLock);
        generation = shared_->generation;
    }
    std::optional<platform::FileURL> documentURL;
    Resolver resolver;
    {
        std::lock_guard lock(shared_->stateLock);
        documentURL = shared_->currentDocumentURL;
        resolver = shared_->resolver;
    }
    if (!documentURL || !resolver) {
        answer(SchemeResponse::failure(URLError::fileDoesNotExist));
        return id;
    }
    auto path = requestedImagePath(url);
    if (!path) {
        answer(SchemeResponse::failure(URLError::badURL));
        return id;
    }
    if (SchemeURL::rawPath(url) == "/reason") {
        std::lock_guard lock(shared_->cacheLock);
        answer(reasonResponse(shared_->failures.find(*path)));
        return id;
    }
    // A sandboxed frame's pictures follow the frames' rules, not the document's.
    if (SchemeURL::rawHost(url) == frameHost) {
        resolver = [](const platform::FileURL&, const std::string& framePath) {
            return loadSandboxFrameImage(framePath);
        };
    }
    // One picture, however the request spells the rest of its query: the host (a page's content
    // version, or the frames') and the path. A frame's script that asks for one picture under
    // many names gets it once.
    const std::string key = std::string(SchemeURL::rawHost(url)) + "\n" + *path;
    std::optional<ImageCache::Entry> hit;
    {
        std::lock_guard lock(shared_->cacheLock);
        if (shared_->generation == generation) hit = shared_->cache.find(key);
    }
    shared_->followGeneration(generation);
    if (hit) {
        if (SchemeURL::rawHost(url) == frameHost && !shared_->admitFramePicture(url, hit->pixelBytes)) {
            answer(SchemeResponse::failure(urlErrorFor(ImageLoaderError::tooLarge)));
            return id;
        }
        answer(imageResponse(hit->data, hit->mimeType));
        return id;
    }
    // The same picture asked for again while it loads is answered by that load.
    if (auto it = shared_->sharedLoads.find(key); it != shared_->sharedLoads.end()) {
        it->second.emplace_back(id, std::move(url));
        shared_->inFlight.emplace(id, std::move(answer));
        return id;
    }
    shared_->sharedLoads.emplace(key, std::vector<std::pair<RequestID, std::string>>{});
    notePagePictureBox();

    auto* job = new LoadJob;
    job->loader = shared_;
    job->id = id;
    job->generation = generation;
    job->url = std::move(url);
    job->key = std::move(key);
    job->path = std::move(*path);
    job->documentURL = std::move(*documentURL);
    job->resolver = std::move(resolver);
    shared_->inFlight.emplace(id, std::move(answer));
    submitLoad(job);
    return id;
}

void EditorImageLoader::cancelAllLoads() {
    auto loads = std::move(shared_->inFlight);
    shared_->inFlight.clear();
    shared_->sharedLoads.clear();
    for (auto& [id, answer] : loads) {
        answer(SchemeResponse::failure(URLError::cancelled));
    }
}

std::size_t EditorImageLoader::inFlightCount() const {
    return shared_->inFlight.size();
}

std::size_t EditorImageLoader::cachedCount() const {
    std::lock_guard lock(shared_->cacheLock);
    return shared_->cache.size();
}

} // namespace penvarro::editor
