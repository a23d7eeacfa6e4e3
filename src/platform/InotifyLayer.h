#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace penvarro::platform {

// One inotify instance shared by every folder watch of the process. Watches are counted per
// folder: two watchers whose trees overlap hold one kernel watch for each shared folder, so
// many windows and pins do not exhaust the per-user watch limit.
//
// Three kinds of subscription:
// - watchTree: a folder and everything below it. The tree is walked on a worker; symbolic
//   links to folders are never entered. A folder created or moved in gets its watches at once
//   and is listed once, so files made before its watch existed are still reported. A queue
//   overflow is reported as a change of the root, and the tree is walked again.
// - watchFolderEntries: the entries of one folder, not below.
// - watchFolderItself: the folder's own deletion, move and attribute (xattr) changes.
//
// Main thread: subscribing, cancelling and every handler call happen on the GLib main
// context. The counters may be read from any thread.
class InotifyLayer {
public:
    // One change below a watched folder: the watched folder plus the entry's name, or the
    // watched folder itself for its own events. `mask` holds the inotify bits (IN_ISDIR …).
    struct Event {
        std::string path;
        bool isDirectory = false;
        std::uint32_t mask = 0;
    };
    using EventsHandler = std::function<void(const std::vector<Event>&)>;

    // What happened to a folder watched with watchFolderItself.
    enum class FolderEvent {
        deleted,           // IN_DELETE_SELF
        moved,             // IN_MOVE_SELF: the folder now has another path
        attributesChanged, // IN_ATTRIB: mode, times or extended attributes (tags)
        overflow,          // events were lost: check the folder again
    };
    using FolderHandler = std::function<void(FolderEvent)>;

    class Core;

    // A live subscription; cancelling it (or destroying it) releases its watches.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::shared_ptr<Core> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { cancel(); }

        // Stops delivery and releases the watches no other subscription holds. Idempotent.
        void cancel();
        // True until cancel().
        bool isActive() const { return id_ != 0; }
        // True once the first walk of a tree subscription has finished (always true for the
        // other kinds and for a cancelled subscription).
        bool isReady() const;
        std::uint64_t id() const { return id_; }

    private:
        std::shared_ptr<Core> core_;
        std::uint64_t id_ = 0;
    };

    // Adds one watch; returns the watch descriptor or -1 with errno (inotify_add_watch).
    using WatchAdder = std::function<int(int fd, const char* path, std::uint32_t mask)>;

    // The process's instance (created on first use, on the main thread).
    static InotifyLayer& shared();

    // A separate instance with its own inotify descriptor (tests use one each).
    InotifyLayer();
    ~InotifyLayer();
    InotifyLayer(const InotifyLayer&) = delete;
    InotifyLayer& operator=(const InotifyLayer&) = delete;

    // Watches `root` and every folder below it. `root` itself may be a symbolic link to a
    // folder (the caller asked for it by name); links below it are not followed. `onReady`
    // runs once the first walk has finished. An inactive subscription is returned (and one
    // line logged) when `root` is missing, not a folder or unreadable.
    Subscription watchTree(const std::string& root, EventsHandler onEvents, std::function<void()> onReady = {});
    // Watches the entries of `folder` (created, deleted, written, renamed, attributes).
    Subscription watchFolderEntries(const std::string& folder, EventsHandler onEvents);
    // Watches `folder` itself.
    Subscription watchFolderItself(const std::string& folder, FolderHandler onEvent);

    // Number of kernel watches held.
    std::size_t watchCount() const;
    // Number of subscriptions holding the watch of `folder` (0 when not watched).
    std::size_t referenceCount(const std::string& folder) const;
    // Number of watches the kernel holds for this instance (from /proc/self/fdinfo).
    std::size_t kernelWatchCount() const;

    // Seams for tests: the function that adds watches (to simulate ENOSPC), and the decoder
    // that reads a buffer of raw inotify events as if it came from the descriptor (to simulate
    // IN_Q_OVERFLOW).
    void setWatchAdderForTesting(WatchAdder adder);
    void decodeEventsForTesting(const void* buffer, std::size_t length);

private:
    std::shared_ptr<Core> core_;
};

} // namespace penvarro::platform
