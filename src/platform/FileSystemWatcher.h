#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/FileURL.h"
#include "platform/InotifyLayer.h"

namespace penvarro::platform {

// Something that watches a folder and reports, on the main thread, the set of file URLs that
// changed in it. Held through this interface by its clients (sidebar, Git status, previews).
class DirectoryWatching {
public:
    using ChangeHandler = std::function<void(const std::unordered_set<FileURL>&)>;

    virtual ~DirectoryWatching() = default;

    // Called with a non-empty set of changed URLs, at most once per report. None by default.
    ChangeHandler onDirectoryChanged;

    // Watches `directory` (stopping any earlier watch first); with no URL it just stops.
    virtual void start(const std::optional<FileURL>& directory) = 0;
    // Stops watching. Safe to call when stopped.
    virtual void stop() = 0;
};

// Watches a folder tree (or only a folder's own entries) through the shared InotifyLayer and
// reports changed paths after a quiet period: every event restarts the timer, so a report goes
// out `debounce` after the last event of a burst, with no upper bound on the wait. Event paths
// go through normalizedPath; folders are flagged as directory URLs. Main thread only.
//
// Paths gathered but not yet reported when the watcher is stopped or restarted stay pending
// and go out with the first report after the next start.
class FileSystemWatcher : public DirectoryWatching {
public:
    enum class Depth {
        tree,   // the folder and everything below it
        entries // the folder's own entries only
    };

    static constexpr std::chrono::milliseconds defaultDebounce{500};

    // A stopped watcher. `layer` defaults to InotifyLayer::shared().
    explicit FileSystemWatcher(std::chrono::milliseconds debounce = defaultDebounce, Depth depth = Depth::tree,
                               InotifyLayer* layer = nullptr);
    // Runs stop().
    ~FileSystemWatcher() override;
    FileSystemWatcher(const FileSystemWatcher&) = delete;
    FileSystemWatcher& operator=(const FileSystemWatcher&) = delete;

    void start(const std::optional<FileURL>& directory) override;
    void stop() override;

    // True while a folder is watched.
    bool isWatching() const { return subscription_.isActive(); }
    // True once every folder of the tree present at start has its watch (always true when
    // stopped). Events in folders not yet reached are not seen.
    bool isReady() const { return subscription_.isReady(); }
    // True while a report is scheduled.
    bool hasPendingFlush() const { return debounceSource_ != 0; }

private:
    void receive(const std::vector<InotifyLayer::Event>& events);
    void scheduleFlush();
    void flush();

    std::chrono::milliseconds debounce_;
    Depth depth_;
    InotifyLayer* layer_;
    InotifyLayer::Subscription subscription_;
    unsigned debounceSource_ = 0;
    std::unordered_set<FileURL> pendingPaths_;
};

// Lexical path normalising: "." pieces dropped, ".." removes the previous piece (or nothing
// at the start), empty pieces dropped. An absolute path stays absolute ("/" when nothing is
// left); a relative one stays relative ("." when nothing is left). Never touches the disk.
std::string normalizedPath(std::string_view path);

} // namespace penvarro::platform
