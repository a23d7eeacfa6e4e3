/*
 * Serves many folder subscriptions from one inotify descriptor. The main loop reads batches of
 * events, decode() maps each watch descriptor to its folder and the subscriptions holding it, and
 * the handlers are called once the lock is released. Trees are covered by walk() on a pool thread,
 * whose result returns to the main thread in finishWalk(). Both threads share the watch table and
 * the subscriptions under one mutex, and a kernel watch is kept while some subscription holds it.
 * The table uses real paths; reported() turns them back into the subscriber's spelling.
 */
#include "platform/InotifyLayer.h"

#include <glib-unix.h>
#include <glib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"

namespace penvarro::platform {

namespace {

const Logger& inotifyLayerLog() {
    static const Logger log{"com.penvarro.app", "FileSystemWatcher"};
    return log;
}

// Every watch carries the same mask, so one kernel watch serves all three kinds of
// subscription; each kind picks the events it wants.
constexpr std::uint32_t kEventMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// With an empty name the result is the folder plus one '/', which releaseSubtree() uses as a
// search prefix; the root does not get a second slash.
std::string joinPath(const std::string& folder, std::string_view name) {
    std::string result;
    result.reserve(folder.size() + 1 + name.size());
    result += folder;
    if (result.empty() || result.back() != '/') result += '/';
    result += name;
    return result;
}

// The real path of a folder, so that one folder reached under two names (a link to it) has
// one entry in the watch table whichever name each subscriber used.
std::string realFolderPath(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return folder;
    std::string result = real;
    std::free(real);
    return result;
}

bool isWithin(const std::string& path, const std::string& root) {
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) return true;
    // Beyond a plain prefix the next character must be a separator, so "/a/bc" is not within
    // "/a/b"; the root ends in its own separator and takes any longer path.
    return root == "/" || path[root.size()] == '/';
}

void eraseValue(std::vector<std::uint64_t>& values, std::uint64_t value) {
    values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

// Checks a folder before it is watched; logs one line and returns false when it cannot be.
bool checkFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        inotifyLayerLog().notice("Not watching {}: {}", priv(folder), std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        inotifyLayerLog().notice("Not watching {}: not a folder", priv(folder));
        return false;
    }
    if (::access(folder.c_str(), R_OK | X_OK) != 0) {
        inotifyLayerLog().notice("Not watching {}: {}", priv(folder), std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

// Owns the inotify descriptor, the watch table and the subscriptions. It is shared: a live
// Subscription and a walk under way each hold a reference, so it can outlive the InotifyLayer
// while one of them needs it.
class InotifyLayer::Core : public std::enable_shared_from_this<InotifyLayer::Core> {
public:
    // tree covers a folder and the folders below it, entries the names directly inside one folder,
    // itself only what happens to the folder.
    enum class Kind { tree, entries, itself };

    // Handed around by shared_ptr, so a handler that cancels its own subscription does not destroy
    // the function it is running in.
    struct Sub {
        Kind kind = Kind::tree;
        std::string root;    // as the subscriber named it: the form events are reported in
        std::string watched; // its real path: the form the watch table uses
        EventsHandler onEvents;
        FolderHandler onFolder;
        std::function<void()> onReady;
        int wd = -1; // the one watch of an entries or itself subscription
        bool ready = false;
        bool loggedLimit = false;
        bool loggedAccess = false;
    };

    // One kernel watch and the subscriptions that hold it.
    struct Dir {
        std::string path;
        // Subscription ids by kind. An id appears at most once in a list, and when all three lists
        // are empty the kernel watch can go.
        std::vector<std::uint64_t> tree, entries, itself;
        std::size_t refs() const { return tree.size() + entries.size() + itself.size(); }
    };

    struct WalkResult {
        std::vector<Event> listed;
        std::vector<int> seen;
        bool limitHit = false;
        bool accessDenied = false;
    };

    Core() {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The core stays usable with fd at -1: the watch methods test it and hand out empty
        // subscriptions.
        if (fd < 0) {
            inotifyLayerLog().error("inotify is not available: {}", std::strerror(errno));
            return;
        }
        adder = [](int fd, const char* path, std::uint32_t mask) { return inotify_add_watch(fd, path, mask); };
        source = g_unix_fd_add(fd, G_IO_IN, &Core::onReadable, this);
    }

    ~Core() {
        // The callbacks hold a bare pointer to this object and use fd, so both sources go before
        // it is closed.
        if (source) g_source_remove(source);
        if (rearmSource) g_source_remove(rearmSource);
        if (fd >= 0) ::close(fd);
    }

    static gboolean onReadable(int fd, GIOCondition, gpointer data) {
        auto* core = static_cast<Core*>(data);
        // The kernel's records are read in place through a cast, so the buffer needs their
        // alignment. Sixteen reads of 64 KiB take at most 1 MiB per turn.
        alignas(struct inotify_event) char buffer[64 * 1024];
        // A bounded number of reads per turn keeps the main loop responsive under a flood.
        for (int i = 0; i < 16; ++i) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            core->decode(buffer, static_cast<std::size_t>(n));
        }
        // Let a burst gather in the kernel queue for a moment rather than waking for every
        // event; the reports are debounced far longer than this anyway.
        core->source = 0;
        // Returning G_SOURCE_REMOVE destroys the descriptor source, so its id is already cleared;
        // otherwise the destructor would remove it a second time. The timer is now the one live
        // source until rearm().
        core->rearmSource = platform::addTimeout("InotifyLayer read pause", kReadPauseMs, &Core::rearm, core);
        return G_SOURCE_REMOVE;
    }

    static gboolean rearm(gpointer data) {
        auto* core = static_cast<Core*>(data);
        core->rearmSource = 0;
        core->source = g_unix_fd_add(core->fd, G_IO_IN, &Core::onReadable, core);
        return G_SOURCE_REMOVE;
    }

    static constexpr guint kReadPauseMs = 10;

    // --- Table maintenance (mutex held) ---

    // Adds (or finds) the watch of `path`; returns the descriptor or -1 with errno.
    int addWatch(const std::string& path, bool followLink) {
        // Folders below a walk's start are not followed through links, which keeps a tree from
        // leading outside itself or in circles.
        std::uint32_t mask = kEventMask | (followLink ? 0u : IN_DONT_FOLLOW);
        int wd = adder(fd, path.c_str(), mask);
        if (wd < 0) return -1;
        // inotify answers with the same descriptor when the folder already has a watch, so an
        // existing entry means another subscription or an earlier walk added it.
        auto [it, inserted] = byWd.try_emplace(wd);
        Dir& dir = it->second;
        if (inserted) {
            dir.path = path;
            byPath[path] = wd;
        } else if (dir.path != path) {
            // The same folder reached under a new name (it was moved): the newest name wins.
            auto old = byPath.find(dir.path);
            // Another folder may have taken the old name since; its mapping is kept.
            if (old != byPath.end() && old->second == wd) byPath.erase(old);
            dir.path = path;
            byPath[path] = wd;
        }
        return wd;
    }

    // Records `subId` as a holder of the watch `wd`.
    void hold(int wd, std::uint64_t subId, Kind kind) {
        Dir& dir = byWd[wd];
        auto& holders = kind == Kind::tree ? dir.tree : kind == Kind::entries ? dir.entries : dir.itself;
        // A folder can be walked more than once for the same subscription; a second entry would
        // deliver its events twice.
        if (std::find(holders.begin(), holders.end(), subId) == holders.end()) holders.push_back(subId);
    }

    void dropIfUnused(int wd) {
        auto it = byWd.find(wd);
        if (it == byWd.end() || it->second.refs() != 0) return;
        // The kernel answers the removal with IN_IGNORED later; by then the entry is gone and
        // decode() passes over it.
        inotify_rm_watch(fd, wd);
        forget(it);
    }

    void forget(std::unordered_map<int, Dir>::iterator it) {
        auto p = byPath.find(it->second.path);
        if (p != byPath.end() && p->second == it->first) byPath.erase(p);
        byWd.erase(it);
    }

    // Releases the tree references of `subs` on `path` and every watched folder below it.
    void releaseSubtree(const std::string& path, const std::vector<std::uint64_t>& subs) {
        // Descriptors are gathered first because dropIfUnused() erases from byPath, which would
        // break the iteration.
        std::vector<int> wds;
        if (auto exact = byPath.find(path); exact != byPath.end()) wds.push_back(exact->second);
        // The slash in the prefix keeps "/a/bc" out when "/a/b" is released. The folder itself is
        // looked up separately, since names such as "/a/b-x" sort between "/a/b" and "/a/b/".
        std::string prefix = joinPath(path, "");
        for (auto it = byPath.lower_bound(prefix); it != byPath.end() && it->first.starts_with(prefix); ++it) {
            wds.push_back(it->second);
        }
        for (int wd : wds) {
            auto it = byWd.find(wd);
            if (it == byWd.end()) continue;
            for (auto id : subs) eraseValue(it->second.tree, id);
            dropIfUnused(wd);
        }
    }

    void releaseAll(std::uint64_t subId) {
        std::vector<int> unused;
        for (auto& [wd, dir] : byWd) {
            eraseValue(dir.tree, subId);
            eraseValue(dir.entries, subId);
            eraseValue(dir.itself, subId);
            if (dir.refs() == 0) unused.push_back(wd);
        }
        for (int wd : unused) dropIfUnused(wd);
    }

    // --- Walking (worker thread) ---

    // Adds watches for `start` and every folder below it on behalf of `subIds` (those still
    // alive). Each folder is watched before it is listed, so nothing created meanwhile is lost.
    WalkResult walk(const std::string& start, const std::vector<std::uint64_t>& subIds, bool list, bool followStart) {
        WalkResult result;
        std::vector<std::string> pending{start};
        bool first = true;
        while (!pending.empty()) {
            std::string folder = std::move(pending.back());
            pending.pop_back();
            bool follow = first && followStart;
            first = false;
            {
                // The lock is taken per folder, not for the whole walk, so the main thread gets
                // its turn. Cancelled subscriptions are left out from the next folder on, and the
                // walk ends when none remain.
                std::lock_guard lock(mutex);
                std::vector<std::uint64_t> alive;
                for (auto id : subIds) {
                    if (subs.count(id)) alive.push_back(id);
                }
                if (alive.empty()) break;
                int wd = addWatch(folder, follow);
                if (wd < 0) {
                    // The walk goes on after the limit: folders that already have a watch can
                    // still be held.
                    if (errno == ENOSPC) result.limitHit = true;
                    if (errno == EACCES) result.accessDenied = true;
                    continue; // gone, not a folder any more, or no watch to be had
                }
                // Held under the same lock as the addition; otherwise a cancel in between could
                // drop the watch as unused.
                for (auto id : alive) hold(wd, id, Kind::tree);
                result.seen.push_back(wd);
            }
            int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
            if (dfd < 0) {
                if (errno == EACCES) result.accessDenied = true;
                continue;
            }
            DIR* dir = ::fdopendir(dfd);
            if (!dir) {
                ::close(dfd);
                continue;
            }
            while (struct dirent* entry = ::readdir(dir)) {
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                bool isDir = entry->d_type == DT_DIR;
                // Some file systems do not fill in d_type; then the entry is examined without
                // following it, so a link to a folder counts as a plain entry.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isDir = ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                if (!isDir && !list) continue;
                std::string child = joinPath(folder, name);
                // The mask carries no creation bit: the entry was found by listing, not reported
                // by the kernel.
                if (list) result.listed.push_back(Event{child, isDir, isDir ? std::uint32_t(IN_ISDIR) : 0u});
                if (isDir) pending.push_back(std::move(child));
            }
            ::closedir(dir);
        }
        return result;
    }

    // initial covers a new subscription's tree and makes it ready; created also lists what a new
    // folder already contained, since those entries may have come before its watch; rescan renews
    // the watches after lost events.
    enum class WalkKind { initial, created, rescan };

    void scheduleWalk(std::string start, std::vector<std::uint64_t> subIds, WalkKind kind) {
        auto self = shared_from_this();
        ++walksInFlight;
        detail::submitToPool([self, start = std::move(start), subIds = std::move(subIds), kind]() mutable {
            auto result = self->walk(start, subIds, kind == WalkKind::created, kind == WalkKind::initial);
            dispatchToMain([self, start = std::move(start), subIds = std::move(subIds), kind,
                            result = std::move(result)]() mutable {
                --self->walksInFlight;
                self->finishWalk(start, subIds, kind, std::move(result));
            });
        });
    }

    void finishWalk(const std::string& start, const std::vector<std::uint64_t>& subIds, WalkKind kind,
                    WalkResult result) {
        // Calls are collected under the lock and made after it is released, because handlers may
        // call back into the layer and the mutex is not recursive.
        std::vector<std::pair<std::uint64_t, std::vector<Event>>> deliveries;
        std::vector<std::uint64_t> readied;
        {
            std::lock_guard lock(mutex);
            for (auto id : subIds) {
                auto it = subs.find(id);
                if (it == subs.end()) continue;
                auto sub = it->second;
                if (result.limitHit && !sub->loggedLimit) {
                    sub->loggedLimit = true;
                    inotifyLayerLog().notice("Live updates are partial under {}: the inotify watch limit is reached",
                                             priv(sub->root));
                }
                if (result.accessDenied && !sub->loggedAccess) {
                    sub->loggedAccess = true;
                    inotifyLayerLog().notice("Unreadable folders under {} are not watched", priv(sub->root));
                }
                if (kind == WalkKind::rescan) pruneVanished(id, result.seen);
                if (!result.listed.empty()) {
                    std::vector<Event> mine;
                    for (const auto& event : result.listed) {
                        // One walk can serve several subscriptions with different roots, so each
                        // gets only the entries below its own, in its own spelling.
                        if (isWithin(event.path, sub->watched)) mine.push_back(reported(*sub, event));
                    }
                    if (!mine.empty()) deliveries.emplace_back(id, std::move(mine));
                }
                if (kind == WalkKind::initial && !sub->ready) {
                    sub->ready = true;
                    readied.push_back(id);
                }
            }
        }
        (void)start;
        // Handlers run without the lock and only while their subscription is alive.
        for (auto& [id, events] : deliveries) {
            if (auto sub = find(id); sub && sub->onEvents) sub->onEvents(events);
        }
        for (auto id : readied) {
            if (auto sub = find(id); sub && sub->onReady) sub->onReady();
        }
    }

    // After an overflow, folders whose removal was lost with the events are let go.
    void pruneVanished(std::uint64_t subId, const std::vector<int>& seen) {
        std::unordered_set<int> seenSet(seen.begin(), seen.end());
        std::vector<int> gone;
        for (auto& [wd, dir] : byWd) {
            if (seenSet.count(wd) || std::find(dir.tree.begin(), dir.tree.end(), subId) == dir.tree.end()) continue;
            struct stat st {};
            // A watched folder the walk did not reach may still exist, so the disk decides: only
            // paths that are no longer folders are let go, and only for this subscription.
            if (::lstat(dir.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) gone.push_back(wd);
        }
        for (int wd : gone) {
            eraseValue(byWd[wd].tree, subId);
            dropIfUnused(wd);
        }
    }

    // An event in the form its subscriber named the folder (the same path unless it came
    // through a link).
    static Event reported(const Sub& sub, Event event) {
        // With root "/link" and watched "/data/x", the path "/data/x/f" loses its first 7
        // characters and becomes "/link/f".
        if (sub.root != sub.watched && isWithin(event.path, sub.watched)) {
            event.path = sub.root + event.path.substr(sub.watched.size());
        }
        return event;
    }

    // --- Decoding (main thread) ---

    void decode(const char* buffer, std::size_t length) {
        // Events are gathered per subscription, so an event handler runs once per buffer; `order`
        // remembers who came first, which the unordered map does not.
        std::vector<std::uint64_t> order;
        std::unordered_map<std::uint64_t, std::vector<Event>> events;
        std::vector<std::pair<std::uint64_t, FolderEvent>> folderEvents;
        std::vector<std::pair<std::string, std::vector<std::uint64_t>>> newFolders;
        bool overflow = false;

        auto push = [&](std::uint64_t id, Event event) {
            auto it = subs.find(id);
            if (it == subs.end()) return;
            const Sub& sub = *it->second;
            // A shared watch may carry a name outside this tree once its folder was renamed; such
            // events are not this subscription's.
            if (sub.kind == Kind::tree && !isWithin(event.path, sub.watched)) return;
            auto [slot, inserted] = events.try_emplace(id);
            if (inserted) order.push_back(id);
            slot->second.push_back(reported(sub, std::move(event)));
        };

        {
            std::lock_guard lock(mutex);
            std::size_t offset = 0;
            while (offset + sizeof(struct inotify_event) <= length) {
                const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + offset);
                // Records vary in size: a header, then `len` bytes of name padded with NULs. A
                // 16-byte header with len 16 moves the offset by 32. Advancing before the tests
                // lets each `continue` go on to the next record.
                offset += sizeof(struct inotify_event) + ev->len;
                // An overflow record belongs to no watch, so it is tested before the table lookup.
                if (ev->mask & IN_Q_OVERFLOW) {
                    overflow = true;
                    continue;
                }
                auto it = byWd.find(ev->wd);
                if (it == byWd.end()) continue;
                if (ev->mask & IN_IGNORED) {
                    // The kernel dropped the watch (folder deleted, or our own removal).
                    forget(it);
                    continue;
                }
                Dir& dir = it->second;
                std::string_view name = ev->len ? std::string_view(ev->name, ::strnlen(ev->name, ev->len)) : "";
                // No name means the event concerns the watched folder itself, not an entry in it.
                if (name.empty()) {
                    std::uint32_t mask = ev->mask;
                    for (auto id : dir.itself) {
                        if (mask & IN_DELETE_SELF) folderEvents.emplace_back(id, FolderEvent::deleted);
                        if (mask & IN_MOVE_SELF) folderEvents.emplace_back(id, FolderEvent::moved);
                        if (mask & IN_ATTRIB) folderEvents.emplace_back(id, FolderEvent::attributesChanged);
                    }
                    // An entries subscription hears of its folder only when the folder is deleted
                    // or moved; attribute changes are left to the other two kinds.
                    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                        for (auto id : dir.entries) push(id, Event{dir.path, true, mask | IN_ISDIR});
                    }
                    // Roots are gathered first because releaseAll() edits dir.tree and can erase
                    // `dir` itself; the `continue` after it keeps `dir` from being used again.
                    std::vector<std::uint64_t> movedRoots;
                    for (auto id : dir.tree) {
                        push(id, Event{dir.path, true, mask | IN_ISDIR});
                        auto sub = subs.find(id);
                        if ((mask & IN_MOVE_SELF) && sub != subs.end() && sub->second->watched == dir.path) {
                            movedRoots.push_back(id);
                        }
                    }
                    // A tree whose root moved away is no longer at the watched path.
                    for (auto id : movedRoots) releaseAll(id);
                    continue;
                }
                std::string path = joinPath(dir.path, name);
                bool isDir = ev->mask & IN_ISDIR;
                for (auto id : dir.entries) push(id, Event{path, isDir, ev->mask});
                for (auto id : dir.tree) push(id, Event{path, isDir, ev->mask});
                if (isDir && !dir.tree.empty()) {
                    if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                        // Only noted here: the walk is scheduled once the batch is decoded. A
                        // folder renamed inside the tree has by then been released under its old
                        // name, and the walk takes it up again under the new one.
                        newFolders.emplace_back(path, dir.tree);
                    } else if (ev->mask & IN_MOVED_FROM) {
                        auto holders = dir.tree;
                        releaseSubtree(path, holders);
                    }
                }
            }
        }

        for (auto& [path, holders] : newFolders) scheduleWalk(path, holders, WalkKind::created);
        if (overflow) collectOverflow(order, events, folderEvents);
        deliver(order, events, folderEvents);
    }

    void collectOverflow(std::vector<std::uint64_t>& order,
                         std::unordered_map<std::uint64_t, std::vector<Event>>& events,
                         std::vector<std::pair<std::uint64_t, FolderEvent>>& folderEvents) {
        std::vector<std::pair<std::string, std::uint64_t>> rescans;
        {
            std::lock_guard lock(mutex);
            for (auto& [id, sub] : subs) {
                if (sub->kind == Kind::itself) {
                    folderEvents.emplace_back(id, FolderEvent::overflow);
                    continue;
                }
                auto [slot, inserted] = events.try_emplace(id);
                if (inserted) order.push_back(id);
                slot->second.push_back(Event{sub->root, true, IN_Q_OVERFLOW | IN_ISDIR});
                if (sub->kind == Kind::tree) rescans.emplace_back(sub->watched, id);
            }
        }
        inotifyLayerLog().notice("Event queue overflowed; reporting every watched root as changed");
        // Folders created while events were lost have no watch yet, so each tree is walked again.
        for (auto& [root, id] : rescans) scheduleWalk(root, {id}, WalkKind::rescan);
    }

    void deliver(const std::vector<std::uint64_t>& order, std::unordered_map<std::uint64_t, std::vector<Event>>& events,
                 const std::vector<std::pair<std::uint64_t, FolderEvent>>& folderEvents) {
        // Handlers run without the lock: they may cancel subscriptions or start new ones.
        for (auto id : order) {
            // find() returns null for a subscription that an earlier handler cancelled, and its
            // reference keeps the handler alive during the call.
            auto sub = find(id);
            if (sub && sub->onEvents) sub->onEvents(events[id]);
        }
        for (auto& [id, event] : folderEvents) {
            auto sub = find(id);
            if (sub && sub->onFolder) sub->onFolder(event);
        }
    }

    std::shared_ptr<Sub> find(std::uint64_t id) {
        // Takes the mutex itself, so it must not be called by code that already holds it.
        std::lock_guard lock(mutex);
        auto it = subs.find(id);
        return it == subs.end() ? nullptr : it->second;
    }

    // --- Subscriptions (main thread) ---

    std::uint64_t add(std::shared_ptr<Sub> sub) {
        std::lock_guard lock(mutex);
        // Ids start at 1 and are not reused; 0 marks an empty Subscription.
        std::uint64_t id = nextId++;
        subs.emplace(id, std::move(sub));
        return id;
    }

    void cancel(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = subs.find(id);
        if (it == subs.end()) return;
        auto sub = it->second;
        subs.erase(it);
        // A tree can hold many watches and needs the whole table searched; the other kinds hold at
        // most the one in wd. A wd of -1, after a failed addition, matches nothing.
        if (sub->kind == Kind::tree) {
            releaseAll(id);
        } else if (auto dir = byWd.find(sub->wd); dir != byWd.end()) {
            eraseValue(dir->second.entries, id);
            eraseValue(dir->second.itself, id);
            dropIfUnused(sub->wd);
        }
    }

    int fd = -1;
    // At most one of the two sources is set: the descriptor's, or the timer of the read pause.
    guint source = 0;
    guint rearmSource = 0;
    // Guards the table, the subscriptions and their flags, and the adder, which the main thread
    // and the walks share.
    mutable std::mutex mutex;
    WatchAdder adder;
    std::unordered_map<int, Dir> byWd;
    // Ordered, so that a folder's descendants form one range for releaseSubtree().
    std::map<std::string, int> byPath;
    std::unordered_map<std::uint64_t, std::shared_ptr<Sub>> subs;
    std::uint64_t nextId = 1;
    int walksInFlight = 0; // main thread
};

// --- Subscription ---

InotifyLayer::Subscription::Subscription(Subscription&& other) noexcept
    : core_(std::move(other.core_)), id_(std::exchange(other.id_, 0)) {}

InotifyLayer::Subscription& InotifyLayer::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        core_ = std::move(other.core_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void InotifyLayer::Subscription::cancel() {
    if (id_ == 0) return;
    if (core_) core_->cancel(id_);
    id_ = 0;
    core_.reset();
}

// An empty or cancelled subscription counts as ready, so code waiting for readiness is not held up
// by a watch that was refused. The lock is taken only after find() has released it.
bool InotifyLayer::Subscription::isReady() const {
    if (!core_ || id_ == 0) return true;
    auto sub = core_->find(id_);
    if (!sub) return true;
    std::lock_guard lock(core_->mutex);
    return sub->ready;
}

// --- InotifyLayer ---

InotifyLayer& InotifyLayer::shared() {
    static InotifyLayer* layer = new InotifyLayer(); // lives as long as the process
    return *layer;
}

InotifyLayer::InotifyLayer() : core_(std::make_shared<Core>()) {}

InotifyLayer::~InotifyLayer() = default;

// Returns before the tree is watched: the walk runs on the pool, and onReady follows on the main
// thread when it is done. A folder that fails the check gives an empty subscription, and onReady
// is not called.
InotifyLayer::Subscription InotifyLayer::watchTree(const std::string& root, EventsHandler onEvents,
                                                   std::function<void()> onReady) {
    assertMainThread("InotifyLayer::watchTree");
    if (core_->fd < 0 || !checkFolder(root)) return {};
    auto sub = std::make_shared<Core::Sub>();
    sub->kind = Core::Kind::tree;
    sub->root = root;
    sub->watched = realFolderPath(root);
    sub->onEvents = std::move(onEvents);
    sub->onReady = std::move(onReady);
    auto id = core_->add(sub);
    core_->scheduleWalk(sub->watched, {id}, Core::WalkKind::initial);
    return Subscription(core_, id);
}

namespace {
template <class Core, class Sub>
InotifyLayer::Subscription watchOne(const std::shared_ptr<Core>& core, const std::string& folder,
                                    std::shared_ptr<Sub> sub) {
    if (core->fd < 0 || !checkFolder(folder)) return {};
    sub->root = folder;
    sub->watched = realFolderPath(folder);
    // The subscription is registered first, since the watch needs an id to be held by; add() takes
    // the mutex itself, so this stays outside the locked block.
    auto id = core->add(sub);
    int wd;
    int error = 0;
    {
        std::lock_guard lock(core->mutex);
        wd = core->addWatch(sub->watched, true);
        // errno is saved before other calls can change it; it means something only when wd is
        // negative.
        error = errno;
        if (wd >= 0) core->hold(wd, id, sub->kind);
        sub->wd = wd;
        sub->ready = true;
    }
    if (wd < 0) {
        if (error == ENOSPC) {
            inotifyLayerLog().notice("Live updates are partial under {}: the inotify watch limit is reached",
                                     priv(folder));
        } else {
            inotifyLayerLog().notice("Not watching {}: {}", priv(folder), std::strerror(error));
        }
        core->cancel(id);
        return {};
    }
    return InotifyLayer::Subscription(core, id);
}
} // namespace

InotifyLayer::Subscription InotifyLayer::watchFolderEntries(const std::string& folder, EventsHandler onEvents) {
    assertMainThread("InotifyLayer::watchFolderEntries");
    auto sub = std::make_shared<Core::Sub>();
    sub->kind = Core::Kind::entries;
    sub->onEvents = std::move(onEvents);
    return watchOne(core_, folder, sub);
}

InotifyLayer::Subscription InotifyLayer::watchFolderItself(const std::string& folder, FolderHandler onEvent) {
    assertMainThread("InotifyLayer::watchFolderItself");
    auto sub = std::make_shared<Core::Sub>();
    sub->kind = Core::Kind::itself;
    sub->onFolder = std::move(onEvent);
    return watchOne(core_, folder, sub);
}

std::size_t InotifyLayer::watchCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->byWd.size();
}

std::size_t InotifyLayer::referenceCount(const std::string& folder) const {
    std::lock_guard lock(core_->mutex);
    auto it = core_->byPath.find(realFolderPath(folder));
    if (it == core_->byPath.end()) return 0;
    auto dir = core_->byWd.find(it->second);
    return dir == core_->byWd.end() ? 0 : dir->second.refs();
}

std::size_t InotifyLayer::kernelWatchCount() const {
    if (core_->fd < 0) return 0;
    // The kernel lists each watch of the descriptor as one "inotify wd:" line, which counts the
    // real watches independently of the table.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(core_->fd));
    std::size_t count = 0;
    for (std::string line; std::getline(info, line);) {
        if (line.starts_with("inotify wd:")) ++count;
    }
    return count;
}

void InotifyLayer::setWatchAdderForTesting(WatchAdder adder) {
    std::lock_guard lock(core_->mutex);
    core_->adder = std::move(adder);
}

// Runs prepared records through the same path as a real read, handlers included; the buffer needs
// the alignment of inotify_event.
void InotifyLayer::decodeEventsForTesting(const void* buffer, std::size_t length) {
    core_->decode(static_cast<const char*>(buffer), length);
}

} // namespace penvarro::platform
