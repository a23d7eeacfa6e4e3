/*
 * Gathers inotify events into a set of URLs and hands the set to onDirectoryChanged once the
 * events pause. A start subscribes to the layer, whose events go through receive(), which fills
 * pendingPaths_ and restarts the timer; when that fires, flush() delivers. debounceSource_ is
 * non-zero only while a timeout is armed, and stopping relies on it to know whether there is one
 * to remove.
 */
#include "platform/FileSystemWatcher.h"

#include <glib.h>

#include <vector>

#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"

namespace penvarro::platform {

namespace {

const Logger& fileSystemWatcherLog() {
    static const Logger log{"com.penvarro.app", "FileSystemWatcher"};
    return log;
}

} // namespace

FileSystemWatcher::FileSystemWatcher(std::chrono::milliseconds debounce, Depth depth, InotifyLayer* layer)
    : debounce_(debounce), depth_(depth), layer_(layer ? layer : &InotifyLayer::shared()) {}

FileSystemWatcher::~FileSystemWatcher() {
    // The timeout and the layer's handler both hold a bare pointer to this object, so both must be
    // gone before its members are.
    stop();
}

void FileSystemWatcher::start(const std::optional<FileURL>& directory) {
    assertMainThread("FileSystemWatcher::start");
    stop();
    if (!directory || directory->isEmpty()) return;
    const std::string& path = directory->path();
    auto handler = [this](const std::vector<InotifyLayer::Event>& events) { receive(events); };
    subscription_ = depth_ == Depth::tree ? layer_->watchTree(path, handler)
                                          : layer_->watchFolderEntries(path, handler);
    if (!subscription_.isActive()) return; // the layer logged why
    fileSystemWatcherLog().notice("Watching: {}", priv(path));
}

void FileSystemWatcher::stop() {
    if (debounceSource_) {
        g_source_remove(debounceSource_);
        debounceSource_ = 0;
    }
    subscription_.cancel();
}

void FileSystemWatcher::receive(const std::vector<InotifyLayer::Event>& events) {
    // A new file usually comes as create then close-write: skip the repeat cheaply.
    const InotifyLayer::Event* previous = nullptr;
    for (const auto& event : events) {
        // Only neighbouring events are compared; a repeat further apart is normalised again and
        // then dropped by the set.
        if (previous && previous->path == event.path && previous->isDirectory == event.isDirectory) continue;
        previous = &event;
        pendingPaths_.insert(FileURL(normalizedPath(event.path), event.isDirectory));
    }
    scheduleFlush();
}

void FileSystemWatcher::scheduleFlush() {
    if (debounceSource_) g_source_remove(debounceSource_);
    debounceSource_ = platform::addTimeout(
        "FileSystemWatcher debounce", static_cast<guint>(debounce_.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<FileSystemWatcher*>(data);
            // Cleared before the flush because this source ends on return: a handler that calls
            // stop() or start() must not find the id of the timeout now running.
            self->debounceSource_ = 0;
            self->flush();
            return G_SOURCE_REMOVE;
        },
        this, nullptr, G_PRIORITY_DEFAULT);
}

void FileSystemWatcher::flush() {
    // Taken out before the handler runs, so paths that arrive during the call start a new set.
    // With no handler set, the gathered paths are dropped here.
    auto paths = std::move(pendingPaths_);
    pendingPaths_.clear();
    if (paths.empty() || !onDirectoryChanged) return;
    // A copy, so a handler that replaces itself is safe.
    auto handler = onDirectoryChanged;
    handler(paths);
}

namespace {

// True when normalising would leave `path` as it is (the common case for event paths).
bool isNormalized(std::string_view path) {
    // Relative paths answer false even when already tidy, such as "a/b", and simply take the full
    // pass; among paths this short only "/" counts as normal.
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return path == "/";
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view piece = path.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        start = end + 1;
    }
    return true;
}

} // namespace

// For "/a/./b/../c" the kept pieces go a, then a b, then a, then a c, giving "/a/c". A leading
// ".." has nothing to remove, so "../x" becomes "x".
std::string normalizedPath(std::string_view path) {
    if (isNormalized(path)) return std::string(path);
    bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> kept;
    std::size_t pos = 0;
    // The last piece sets pos to size + 1, which ends the loop; an empty path makes one pass with
    // an empty piece.
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view piece = path.substr(pos, end - pos);
        pos = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(piece);
    }
    std::string result;
    result.reserve(path.size() + 1);
    for (const auto& piece : kept) {
        // The first piece gets a slash only when the path was absolute.
        if (!result.empty() || absolute) result += '/';
        result += piece;
    }
    if (result.empty()) return absolute ? "/" : ".";
    return result;
}

} // namespace penvarro::platform
