/*
 * Lets threads of one process take turns on files and folders, and tells the objects that show a
 * file when a coordinated write of it has ended. An access waits in acquire() until nothing in the
 * shared table conflicts with it, stays listed there while its accessor runs, and is taken out by
 * ScopedAccess, which wakes the waiting threads. A write then goes through a snapshot of the
 * registered presenters. The table and the presenter list have separate mutexes, and neither is
 * held while an accessor or a presenter callback runs.
 */
#include "platform/FileCoordination.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace penvarro::platform {

namespace {

// One running access. The thread is kept so that nested accesses of one thread can be told apart
// from rivals.
struct Access {
    std::string path;
    bool isWrite;
    std::thread::id thread;
};

// All accesses of the process in one table: coordination is rare and short, so one mutex is
// simpler than per-path structures and cheap enough.
struct AccessTable {
    std::mutex mutex;
    std::condition_variable changed;
    // A list, because each ScopedAccess keeps an iterator to its entry, which must stay valid
    // while other threads add and erase theirs.
    std::list<Access> active;
};

AccessTable& accessTable() {
    static AccessTable table;
    return table;
}

struct PresenterRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<FilePresenter>> presenters;
};

PresenterRegistry& presenterRegistry() {
    static PresenterRegistry registry;
    return registry;
}

// True when `inner` is `outer` or lies inside it (both standardised, absolute).
bool isSameOrInside(const std::string& inner, const std::string& outer) {
    if (inner.size() < outer.size() || inner.compare(0, outer.size(), outer) != 0) {
        return false;
    }
    // The root ends in the separator itself, so the check below would fail for it: with outer "/"
    // and inner "/a", inner[1] is 'a'.
    if (inner.size() == outer.size() || outer == "/") {
        return true;
    }
    // A shared prefix is not enough. For outer "/a/b", inner[4] is '/' in "/a/b/c" but 'c' in
    // "/a/bc", which is a sibling.
    return inner[outer.size()] == '/';
}

bool overlaps(const std::string& a, const std::string& b) {
    return isSameOrInside(a, b) || isSameOrInside(b, a);
}

// The caller must hold table.mutex. Entries of the calling thread are passed over, so an accessor
// that coordinates again does not wait for itself, and two reads never conflict.
bool conflicts(const AccessTable& table, const std::string& path, bool isWrite) {
    auto self = std::this_thread::get_id();
    return std::any_of(table.active.begin(), table.active.end(), [&](const Access& access) {
        return access.thread != self && (isWrite || access.isWrite) && overlaps(access.path, path);
    });
}

// Holds one entry of the access table for the life of the accessor.
class ScopedAccess {
public:
    ScopedAccess(std::list<Access>::iterator entry) : entry_(entry) {}
    ~ScopedAccess() {
        auto& table = accessTable();
        {
            std::lock_guard lock(table.mutex);
            table.active.erase(entry_);
        }
        // All waiters are woken, since one ended write may let several readers go on; each tests
        // its own conflicts again.
        table.changed.notify_all();
    }
    ScopedAccess(const ScopedAccess&) = delete;
    ScopedAccess& operator=(const ScopedAccess&) = delete;

private:
    std::list<Access>::iterator entry_;
};

} // namespace

std::string FileCoordinationError::description() const {
    switch (code) {
    case EINVAL: return "The file coordination was given no file.";
    default: return "The file coordination failed (" + std::to_string(code) + ").";
    }
}

FileCoordinator::FileCoordinator(const FilePresenter* presenter) : presenter_(presenter) {}

namespace {

// Waits for the turn of an access.
std::list<Access>::iterator acquire(const std::string& path, bool isWrite) {
    auto& table = accessTable();
    std::unique_lock lock(table.mutex);
    // The test and the insertion below happen under one lock, so two conflicting accesses cannot
    // both find the table free.
    table.changed.wait(lock, [&] { return !conflicts(table, path, isWrite); });
    table.active.push_back(Access{path, isWrite, std::this_thread::get_id()});
    return std::prev(table.active.end());
}

} // namespace

Result<void, FileCoordinationError> FileCoordinator::coordinateReading(const FileURL& url,
                                                                       FileCoordinationReadingOptions,
                                                                       const Accessor& accessor) {
    if (url.isEmpty()) {
        return failure(FileCoordinationError{EINVAL});
    }
    auto entry = acquire(url.path(), false);
    ScopedAccess access(entry);
    accessor(url);
    return {};
}

Result<void, FileCoordinationError> FileCoordinator::coordinateWriting(const FileURL& url,
                                                                       FileCoordinationWritingOptions,
                                                                       const Accessor& accessor) {
    if (url.isEmpty()) {
        return failure(FileCoordinationError{EINVAL});
    }
    auto entry = acquire(url.path(), true);
    {
        ScopedAccess access(entry);
        accessor(url);
    }
    // Told after the access ended so a presenter may read the file at once.
    for (const auto& presenter : filePresenters()) {
        if (presenter.get() == presenter_) {
            continue;
        }
        auto presented = presenter->presentedItemURL();
        // Only presenters at or below the written path hear of it: a write of "/a" reaches one
        // showing "/a/x", but a write of "/a/x" does not reach one showing "/a".
        if (!presented.isEmpty() && isSameOrInside(presented.path(), url.path())) {
            presenter->presentedItemDidChange();
        }
    }
    return {};
}

void FileCoordinator::addFilePresenter(const std::shared_ptr<FilePresenter>& presenter) {
    if (!presenter) {
        return;
    }
    // Strong references taken while looking are dropped only after the lock is released, so a
    // presenter whose last owner let go meanwhile is not destroyed under the lock.
    std::vector<std::shared_ptr<FilePresenter>> seen;
    auto& registry = presenterRegistry();
    std::lock_guard lock(registry.mutex);
    auto& list = registry.presenters;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& weak) { return weak.expired(); }), list.end());
    for (const auto& weak : list) {
        seen.push_back(weak.lock());
        if (seen.back() == presenter) {
            return;
        }
    }
    list.push_back(presenter);
}

void FileCoordinator::removeFilePresenter(const FilePresenter* presenter) {
    std::vector<std::shared_ptr<FilePresenter>> seen; // released after the lock, see above
    auto& registry = presenterRegistry();
    std::lock_guard lock(registry.mutex);
    auto& list = registry.presenters;
    // A presenter that calls this from its own destructor has already expired, so its entry goes
    // with the other expired ones and not by the pointer comparison.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& weak) {
                                  seen.push_back(weak.lock());
                                  return !seen.back() || seen.back().get() == presenter;
                              }),
               list.end());
}

// Gives strong references, so the presenters stay alive while the caller uses them without the
// lock.
std::vector<std::shared_ptr<FilePresenter>> FileCoordinator::filePresenters() {
    auto& registry = presenterRegistry();
    std::lock_guard lock(registry.mutex);
    std::vector<std::shared_ptr<FilePresenter>> result;
    for (const auto& weak : registry.presenters) {
        if (auto strong = weak.lock()) {
            result.push_back(std::move(strong));
        }
    }
    return result;
}

} // namespace penvarro::platform
