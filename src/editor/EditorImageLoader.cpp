#include "editor/EditorImageLoader.h"

#include "editor/EditorImageResolver.h"
#include "editor/SchemeURL.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

#include <gio/gio.h>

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
    case ImageLoaderError::ioFailure: return URLError::cannotOpenFile;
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

// The answer to "why did this image fail": HTTP 403 when it was refused, 404 for any other
// failure and for an image not known to have failed. Readable by the page's fetch.
SchemeResponse reasonResponse(std::optional<ImageLoaderError> error) {
    SchemeResponse response;
    response.isHTTP = true;
    response.status = error == ImageLoaderError::noPermission ? 403 : 404;
    response.mimeType = "text/plain";
    response.body = std::make_shared<const std::string>();
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

// The host under which sandboxed frames ask for their pictures.
constexpr std::string_view frameHost = "frame";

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

    // Main thread only: loads started and not yet answered.
    std::unordered_map<RequestID, Answer> inFlight;
    RequestID nextID = 1;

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
    std::string path;
    platform::FileURL documentURL;
    EditorImageLoader::Resolver resolver;
    std::optional<ImageLoadResult> result;
};

void runLoad(GTask* task, gpointer, gpointer taskData, GCancellable*) {
    auto* job = static_cast<LoadJob*>(taskData);
    try {
        job->result.emplace(job->resolver(job->documentURL, job->path));
    } catch (...) {
        job->result.emplace(platform::failure(ImageLoaderError::ioFailure));
    }
    g_task_return_boolean(task, TRUE);
}

void finishLoad(GObject*, GAsyncResult* asyncResult, gpointer) {
    auto* job = static_cast<LoadJob*>(g_task_get_task_data(G_TASK(asyncResult)));
    auto shared = job->loader.lock();
    if (!shared) return;
    auto it = shared->inFlight.find(job->id);
    if (it == shared->inFlight.end()) return; // cancelled: nothing is sent, nothing cached
    EditorImageLoader::Answer answer = std::move(it->second);
    shared->inFlight.erase(it);

    if (!job->result || job->result->hasError()) {
        auto error = job->result ? job->result->error() : ImageLoaderError::ioFailure;
        {
            std::unique_lock lock(shared->cacheLock);
            if (shared->generation != job->generation) {
                lock.unlock();
                answer(SchemeResponse::failure(URLError::cancelled));
                return;
            }
            shared->failures.insert(job->path, error);
        }
        editorImageLoaderLog().notice("image load failed for path {}: {}", platform::pub(job->path),
                                      platform::pub(imageLoaderErrorName(error)));
        answer(SchemeResponse::failure(urlErrorFor(error)));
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
            shared->cache.insert(job->url, {data, mimeType});
        }
    }
    if (!data) {
        answer(SchemeResponse::failure(URLError::cancelled));
        return;
    }
    answer(imageResponse(std::move(data), mimeType));
}

} // namespace

std::string_view imageLoaderErrorName(ImageLoaderError error) {
    switch (error) {
    case ImageLoaderError::notFound: return "notFound";
    case ImageLoaderError::noPermission: return "noPermission";
    case ImageLoaderError::ioFailure: return "ioFailure";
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
    std::optional<ImageCache::Entry> hit;
    {
        std::lock_guard lock(shared_->cacheLock);
        if (shared_->generation == generation) hit = shared_->cache.find(url);
    }
    if (hit) {
        answer(imageResponse(hit->data, hit->mimeType));
        return id;
    }

    auto* job = new LoadJob;
    job->loader = shared_;
    job->id = id;
    job->generation = generation;
    job->url = std::move(url);
    job->path = std::move(*path);
    job->documentURL = std::move(*documentURL);
    job->resolver = std::move(resolver);
    shared_->inFlight.emplace(id, std::move(answer));

    GTask* task = g_task_new(nullptr, nullptr, finishLoad, nullptr);
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<LoadJob*>(data); });
    g_task_run_in_thread(task, runLoad);
    g_object_unref(task);
    return id;
}

void EditorImageLoader::cancelAllLoads() {
    auto loads = std::move(shared_->inFlight);
    shared_->inFlight.clear();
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
