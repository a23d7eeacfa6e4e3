#include "filetree/LiveFileTreeLoader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <iterator>
#include <thread>
#include <utility>

#include "documents/PathDiagnostics.h"
#include "filetree/CompactSignature.h"
#include "filetree/FileTagStore.h"
#include "filetree/FileTreeLoadPool.h"
#include "platform/BackgroundWork.h"
#include "platform/Log.h"

namespace penvarro::filetree {

using model::FileNode;
using model::FileOpenability;
using model::FileTagSet;
using platform::FileURL;

std::string FileTreeLoadError::message() const {
    return std::strerror(code);
}

namespace {

const platform::Logger& liveFileTreeLoaderLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

FileNode::Date dateOf(const struct statx_timestamp& stamp) {
    return FileNode::Date(std::chrono::duration_cast<FileNode::Date::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

// The tag attribute of `name` in the open folder `dirFd`, without resolving the whole path
// again for every entry (getxattrat, Linux 6.13). Older kernels take the model's path read.
FileTagSet readTagsAt(int dirFd, const char* name, const FileURL& url) {
#ifndef SYS_getxattrat
    constexpr long getxattratNumber = 464;
#else
    constexpr long getxattratNumber = SYS_getxattrat;
#endif
    static std::atomic<bool> unavailable{false};
    if (!unavailable.load(std::memory_order_relaxed)) {
        struct {
            std::uint64_t value;
            std::uint32_t size;
            std::uint32_t flags;
        } args{};
        char buffer[256];
        args.value = reinterpret_cast<std::uintptr_t>(buffer);
        args.size = sizeof buffer;
        long length = ::syscall(getxattratNumber, dirFd, name, AT_SYMLINK_NOFOLLOW, FileTagSet::xattrName.data(), &args,
                                sizeof args);
        if (length >= 0 || errno == ENODATA) {
            FileTagSet::ResourceValues values;
            values.tagNames = length >= 0 ? FileTagSet::parseTagAttribute(
                                                std::string_view(buffer, static_cast<std::size_t>(length)))
                                          : std::vector<std::string>{};
            // The first tag that names a colour label gives the label, as the model reads it.
            int label = 0;
            for (const auto& tag : *values.tagNames) {
                for (int number = 1; number <= 7 && label == 0; ++number) {
                    if (FileTagSet::systemLabelName(number) == tag) label = number;
                }
                if (label != 0) break;
            }
            values.labelNumber = label;
            values.labelColor = model::FileTagColor::forLabelNumber(label);
            return FileTagSet::fromResourceValues(values);
        }
        if (errno == ENOSYS)
            unavailable.store(true, std::memory_order_relaxed);
        else if (errno != ERANGE)
            return FileTagSet::fromResourceValues(std::nullopt); // no user attributes here
    }
    return FileTagStore::read(url.path());
}

// What one listing needs on the worker: the options' names as views for quick lookups.
struct ListingContext {
    const FileTreeLoadOptions& options;
    FileNode::NameSet excluded;

    explicit ListingContext(const FileTreeLoadOptions& given) : options(given) {
        excluded.reserve(given.excludedNames.size());
        for (const auto& name : given.excludedNames) excluded.insert(name);
    }
};

class DirectoryHandle {
public:
    explicit DirectoryHandle(DIR* dir) : dir_(dir) {}
    ~DirectoryHandle() {
        if (dir_) ::closedir(dir_);
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// Entry count from which a folder's entries are looked at by several threads at once.
constexpr std::size_t parallelListingThreshold = 2048;
constexpr std::size_t maxListingThreads = 4;

// One entry of an open folder, or none when it is filtered out or gone.
std::optional<FileNodeSnapshot> makeSnapshot(int dirFd, const FileURL& folder, const char* entryName,
                                             const ListingContext& context) {
    const std::string_view name(entryName);
    if (context.excluded.count(name)) return std::nullopt;

    struct statx info {};
    // The entry's own type: a link is a link, whatever it points at.
    bool haveValues = ::statx(dirFd, entryName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                              STATX_TYPE | STATX_MTIME | STATX_BTIME, &info) == 0;
    if (!haveValues && errno == ENOENT) return std::nullopt; // removed since the folder was read

    FileNodeSnapshot snapshot;
    const mode_t type = haveValues ? (info.stx_mode & S_IFMT) : 0;
    snapshot.isDirectory = type == S_IFDIR;
    snapshot.url = folder.appending(name, snapshot.isDirectory);

    if (!haveValues) {
        snapshot.openability = FileOpenability::classifyWithResourceValues(snapshot.url, std::nullopt).openability;
    } else if (type == S_IFDIR || type == S_IFREG) {
        FileOpenability::ResourceValues values;
        values.isDirectory = snapshot.isDirectory;
        values.isPackage = false;
        snapshot.openability = FileOpenability::classifyWithResourceValues(snapshot.url, values).openability;
    } else {
        // Links, FIFOs, sockets and devices go by their name alone: looking inside would
        // follow the link or open the device.
        snapshot.openability = FileOpenability::fromFileName(snapshot.url).value_or(FileOpenability::external);
    }
    if (!snapshot.isDirectory && snapshot.openability == FileOpenability::external &&
        !context.options.showUnopenableFiles)
        return std::nullopt;

    if (haveValues) {
        if (info.stx_mask & STATX_MTIME) snapshot.contentModificationDate = dateOf(info.stx_mtime);
        if (info.stx_mask & STATX_BTIME) snapshot.creationDate = dateOf(info.stx_btime);
        // Links carry no user attributes here, and reading one would read its target's.
        if (type == S_IFDIR || type == S_IFREG) snapshot.fileTags = readTagsAt(dirFd, entryName, snapshot.url);
    }
    return snapshot;
}

LiveFileTreeLoader::ListingResult listFolder(const FileURL& folder, const model::SortPreference& preference,
                                             const ListingContext& context, int depth) {
    // The requested folder may be reached through a link (a pinned folder can be one); the
    // chain below it never is.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth > 0 ? O_NOFOLLOW : 0);
    int fd = ::open(folder.path().c_str(), flags);
    if (fd < 0) return platform::failure(FileTreeLoadError{errno});
    DirectoryHandle dir(::fdopendir(fd));
    if (!dir.get()) {
        int code = errno;
        ::close(fd);
        return platform::failure(FileTreeLoadError{code});
    }

    // The names first; looking at each entry is most of the work, and a large folder shares it
    // out among a few threads.
    std::vector<std::string> names;
    // Most folders hold fewer entries than this: one allocation instead of a run of regrowths.
    names.reserve(64);
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        // The program is ending: the read is abandoned at the next entry.
        if (platform::backgroundWorkStopping()) return platform::failure(FileTreeLoadError{ECANCELED});
        std::string_view name(entry->d_name);
        errno = 0;
        if (name == "." || name == "..") continue;
        if (!context.options.showHiddenFiles && name.front() == '.') continue;
        names.emplace_back(name);
    }
    if (errno != 0) return platform::failure(FileTreeLoadError{errno});

    auto snapshotRange = [&](std::size_t begin, std::size_t end) {
        LiveFileTreeLoader::Snapshots out;
        out.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            if (platform::backgroundWorkStopping()) break;
            if (auto snapshot = makeSnapshot(fd, folder, names[i].c_str(), context))
                out.push_back(std::move(*snapshot));
        }
        return out;
    };
    const std::size_t workers = names.size() < parallelListingThreshold
                                    ? 1
                                    : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1,
                                                              maxListingThreads);
    LiveFileTreeLoader::Snapshots snapshots;
    if (workers == 1) {
        snapshots = snapshotRange(0, names.size());
    } else {
        const std::size_t share = (names.size() + workers - 1) / workers;
        std::vector<std::future<LiveFileTreeLoader::Snapshots>> parts;
        for (std::size_t begin = share; begin < names.size(); begin += share) {
            parts.push_back(
                std::async(std::launch::async, snapshotRange, begin, std::min(names.size(), begin + share)));
        }
        snapshots = snapshotRange(0, std::min(names.size(), share));
        snapshots.reserve(names.size());
        for (auto& part : parts) {
            auto more = part.get();
            std::move(more.begin(), more.end(), std::back_inserter(snapshots));
        }
    }

    if (platform::backgroundWorkStopping()) return platform::failure(FileTreeLoadError{ECANCELED});
    LiveFileTreeLoader::sortSnapshots(snapshots, preference);

    if (snapshots.size() == 1 && snapshots.front().isFolder() && depth < LiveFileTreeLoader::maxChainDepth) {
        auto chain = listFolder(snapshots.front().url, preference, context, depth + 1);
        if (chain) snapshots.front().children = std::move(*chain);
    }
    for (auto& snapshot : snapshots) {
        if (snapshot.isFolder())
            snapshot.cachedDiskCompactSignature = diskCompactSignature(
                snapshot.url, context.options.showHiddenFiles, context.excluded, LiveFileTreeLoader::maxChainDepth);
    }
    return snapshots;
}

std::int64_t elapsedMilliseconds(std::chrono::steady_clock::time_point start,
                                 std::chrono::steady_clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

// Folder count at which building nodes lets the main loop run in between.
constexpr std::size_t nodeBatch = 8192;

// Lists `folder` on one of the loader threads and continues on the main thread with the
// result. A load whose task is cancelled before its turn comes is not read at all; one
// cancelled meanwhile throws CancelledError, as work run in the background does.
platform::Task<LiveFileTreeLoader::ListingResult> listOnLoaderThread(FileURL folder, model::SortPreference preference,
                                                                     FileTreeLoadOptions options,
                                                                     FileTreeLoadPool::Priority priority) {
    const auto token = co_await platform::currentToken();
    co_await platform::checkCancellation();
    auto start = [&](platform::Continuation<LiveFileTreeLoader::ListingResult> done) {
        FileTreeLoadPool::shared().submit(
            [done, token, folder, preference, options] {
                if (token.isCancelled()) {
                    done.resumeThrowing(std::make_exception_ptr(platform::CancelledError()));
                    return;
                }
                try {
                    done.resume(LiveFileTreeLoader::listDirectory(folder, preference, options));
                } catch (...) {
                    done.resumeThrowing(std::current_exception());
                }
            },
            priority);
    };
    co_return co_await platform::withContinuation<LiveFileTreeLoader::ListingResult>(std::move(start));
}

platform::Task<FileTreeLoadResult> loadChildrenWith(LiveFileTreeLoader::Clock clock, FileURL folder,
                                                    model::SortPreference preference, FileTreeLoadOptions options,
                                                    FileTreeLoadPool::Priority priority) {
    const auto start = clock();
    auto data = LiveFileTreeLoader::breadcrumbData(folder, preference, options);
    model::addDiagnosticsBreadcrumb(LiveFileTreeLoader::breadcrumbCategory, "load_children_start", data);

    auto listing = co_await listOnLoaderThread(folder, preference, options, priority);
    const std::int64_t durationMS = elapsedMilliseconds(start, clock());

    if (!listing) {
        data["errorType"] = std::string(FileTreeLoadError::typeName);
        data["durationMS"] = durationMS;
        model::addDiagnosticsBreadcrumb(LiveFileTreeLoader::breadcrumbCategory, "load_children_failed", data);
        liveFileTreeLoaderLog().error("Could not list folder {}: {}", platform::priv(folder.path()),
                                      platform::pub(listing.error().message()));
        co_return platform::failure(listing.error());
    }

    auto snapshots = std::move(listing).value();
    data["childCountBucket"] = documents::telemetryCountBucket(static_cast<std::int64_t>(snapshots.size()));
    if (durationMS >= LiveFileTreeLoader::slowLoadThreshold.count()) {
        data["durationMS"] = durationMS;
        model::addDiagnosticsBreadcrumb(LiveFileTreeLoader::breadcrumbCategory, "load_children_complete", data);
    }

    if (snapshots.size() <= nodeBatch) co_return LiveFileTreeLoader::makeNodes(std::move(snapshots));
    // A huge folder: build its nodes in batches so the window keeps drawing meanwhile.
    std::vector<FileNode::Ptr> nodes;
    nodes.reserve(snapshots.size());
    for (std::size_t begin = 0; begin < snapshots.size(); begin += nodeBatch) {
        std::size_t end = std::min(snapshots.size(), begin + nodeBatch);
        LiveFileTreeLoader::Snapshots batch(
            std::make_move_iterator(snapshots.begin() + static_cast<std::ptrdiff_t>(begin)),
            std::make_move_iterator(snapshots.begin() + static_cast<std::ptrdiff_t>(end)));
        for (auto& node : LiveFileTreeLoader::makeNodes(std::move(batch))) nodes.push_back(std::move(node));
        if (end < snapshots.size()) co_await platform::yieldOnce();
    }
    co_return nodes;
}

// The last folder of the chain of sole subfolders that starts at `node`, as loaded.
FileNode::Ptr chainTail(FileNode::Ptr node) {
    while (!node->isPackage()) {
        auto next = FileNode::singleChildDirectory(*node);
        if (!next) break;
        node = std::move(next);
    }
    return node;
}

// Tasks run side by side by whenAll (main thread).
struct TaskGroup {
    std::size_t remaining = 0;
    std::exception_ptr failure;
    std::optional<platform::Continuation<void>> done;
};

// One member of a group: a task of its own, so it runs to its end whatever becomes of the others.
platform::Task<void> runGroupMember(platform::Task<void> task, std::shared_ptr<TaskGroup> group) {
    try {
        co_await std::move(task);
    } catch (...) {
        if (!group->failure) group->failure = std::current_exception();
    }
    if (--group->remaining == 0 && group->done) group->done->resume();
}

// Runs the tasks side by side on the main thread and ends when every one has ended; then
// rethrows the first failure. Cancelling the caller cancels them all.
platform::Task<void> whenAll(std::vector<platform::Task<void>> tasks) {
    auto group = std::make_shared<TaskGroup>();
    group->remaining = tasks.size();
    std::vector<platform::CancellationToken> members;
    members.reserve(tasks.size());
    for (auto& task : tasks) {
        members.push_back(
            platform::detach(runGroupMember(std::move(task), group), platform::StartMode::Immediately).token());
    }

    const auto token = co_await platform::currentToken();
    struct Link {
        platform::CancellationToken token;
        std::uint64_t id;
        ~Link() { token.removeOnCancel(id); }
    } link{token, token.onCancel([members] {
               for (const auto& member : members) member.cancel();
           })};
    if (group->remaining > 0) {
        auto wait = [group](platform::Continuation<void> done) { group->done.emplace(std::move(done)); };
        // Waits for the members also when cancelled: nothing of theirs runs after this returns.
        co_await platform::withContinuation<void>(std::move(wait));
    }
    if (group->failure) std::rethrow_exception(group->failure);
}

struct RestoreRequest {
    LiveFileTreeLoader::Clock clock;
    std::unordered_set<FileURL> expanded;
    model::SortPreference preference;
    FileTreeLoadOptions options;
};

platform::Task<void> restoreBelow(std::shared_ptr<const RestoreRequest> request, FileNode::Ptr node);

// Reads an opened folder that is not loaded yet, then opens again what was open below it.
platform::Task<void> reopenFolder(std::shared_ptr<const RestoreRequest> request, FileNode::Ptr tail) {
    if (!tail->children) {
        auto loaded = co_await loadChildrenWith(request->clock, tail->url(), request->preference, request->options,
                                                FileTreeLoadPool::Priority::batch);
        if (loaded) tail->children = std::move(loaded).value();
    }
    co_await restoreBelow(std::move(request), std::move(tail));
}

// Opens the folders of the request's set among `node`'s children and below them. The folders
// of one level are read together, and each one's subfolders as soon as it is read; every
// folder ends up exactly as when they are read one after another.
platform::Task<void> restoreBelow(std::shared_ptr<const RestoreRequest> request, FileNode::Ptr node) {
    if (!node || !node->isFolder() || !node->children || node->children->empty()) co_return;
    std::vector<FileNode::Ptr> tails;
    for (const auto& child : *node->children) {
        if (!child || !child->isFolder()) continue;
        auto tail = chainTail(child);
        if (!request->expanded.count(child->url()) && !request->expanded.count(tail->url())) continue;
        child->isExpanded = true;
        tail->isExpanded = true;
        tails.push_back(std::move(tail));
    }
    if (tails.size() == 1) {
        co_await reopenFolder(std::move(request), std::move(tails.front()));
        co_return;
    }
    std::vector<platform::Task<void>> reopens;
    reopens.reserve(tails.size());
    for (auto& tail : tails) reopens.push_back(reopenFolder(request, std::move(tail)));
    co_await whenAll(std::move(reopens));
}

platform::Task<void> restoreExpansionWith(LiveFileTreeLoader::Clock clock, FileNode::Ptr node,
                                          std::unordered_set<FileURL> expanded, model::SortPreference preference,
                                          FileTreeLoadOptions options) {
    auto request = std::make_shared<const RestoreRequest>(
        RestoreRequest{std::move(clock), std::move(expanded), preference, std::move(options)});
    co_await restoreBelow(std::move(request), std::move(node));
}

platform::Task<std::optional<FileNode::Ptr>> refreshTreeWith(LiveFileTreeLoader::Clock clock, FileURL folder,
                                                             FileNode::Ptr previous, model::SortPreference preference,
                                                             FileTreeLoadOptions options) {
    const auto start = clock();
    std::unordered_set<FileURL> expanded;
    if (previous) LiveFileTreeLoader::collectExpandedURLs(*previous, expanded);

    auto data = LiveFileTreeLoader::breadcrumbData(folder, preference, options);
    data["expandedCountBucket"] = documents::telemetryCountBucket(static_cast<std::int64_t>(expanded.size()));
    data["previousChildCountBucket"] = documents::telemetryCountBucket(
        previous && previous->children ? static_cast<std::int64_t>(previous->children->size()) : 0);
    model::addDiagnosticsBreadcrumb(LiveFileTreeLoader::breadcrumbCategory, "refresh_tree_start", data);

    auto readTags = [path = folder.path()] { return FileTagStore::read(path); };
    auto tags = co_await platform::runInBackground(std::move(readTags));
    auto node = FileNode::make(FileURL(folder.path(), true), true, false, FileOpenability::textEditor, std::move(tags));

    auto children = co_await loadChildrenWith(clock, folder, preference, options, FileTreeLoadPool::Priority::batch);
    if (children) node->children = std::move(children).value();
    node->isExpanded = true;

    if (!expanded.empty()) co_await restoreExpansionWith(clock, node, expanded, preference, options);

    const std::int64_t durationMS = elapsedMilliseconds(start, clock());
    data["rootChildCountBucket"] = documents::telemetryCountBucket(
        node->children ? static_cast<std::int64_t>(node->children->size()) : 0);
    data["restoredExpandedState"] = !expanded.empty();
    if (durationMS >= LiveFileTreeLoader::slowLoadThreshold.count()) {
        data["durationMS"] = durationMS;
        model::addDiagnosticsBreadcrumb(LiveFileTreeLoader::breadcrumbCategory, "refresh_tree_complete", data);
    }
    co_return node;
}

} // namespace

LiveFileTreeLoader::LiveFileTreeLoader(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

platform::Task<FileTreeLoadResult> LiveFileTreeLoader::loadChildren(FileURL folder, model::SortPreference preference,
                                                                    FileTreeLoadOptions options) {
    // The work keeps its own copy of the clock: the loader may go away while a load runs.
    return loadChildrenWith(clock_, std::move(folder), preference, std::move(options),
                            FileTreeLoadPool::Priority::interactive);
}

platform::Task<std::optional<FileNode::Ptr>> LiveFileTreeLoader::refreshTree(FileURL folder, FileNode::Ptr previous,
                                                                             model::SortPreference preference,
                                                                             FileTreeLoadOptions options) {
    return refreshTreeWith(clock_, std::move(folder), std::move(previous), preference, std::move(options));
}

platform::Task<void> LiveFileTreeLoader::restoreExpansion(FileNode::Ptr node, std::unordered_set<FileURL> expanded,
                                                          model::SortPreference preference,
                                                          FileTreeLoadOptions options) {
    return restoreExpansionWith(clock_, std::move(node), std::move(expanded), preference, std::move(options));
}

LiveFileTreeLoader::ListingResult LiveFileTreeLoader::listDirectory(const FileURL& folder,
                                                                    const model::SortPreference& preference,
                                                                    const FileTreeLoadOptions& options, int depth) {
    ListingContext context(options);
    return listFolder(folder, preference, context, depth);
}

void LiveFileTreeLoader::sortSnapshots(Snapshots& snapshots, const model::SortPreference& preference) {
    if (snapshots.size() < 2) return;
    // The model's node order is the one order of the tree; it reads the snapshots in place
    // (their dates included, so it never reads the disk for them) and gives the new order.
    std::vector<FileNode::SortEntry> entries;
    entries.reserve(snapshots.size());
    for (const auto& snapshot : snapshots)
        entries.push_back(
            {&snapshot.url, snapshot.isFolder(), snapshot.contentModificationDate, snapshot.creationDate});
    const auto order = FileNode::sortOrder(entries, preference);
    Snapshots sorted;
    sorted.reserve(snapshots.size());
    for (auto index : order) sorted.push_back(std::move(snapshots[index]));
    snapshots = std::move(sorted);
}

std::vector<FileNode::Ptr> LiveFileTreeLoader::makeNodes(Snapshots&& snapshots) {
    std::vector<FileNode::Ptr> nodes;
    nodes.reserve(snapshots.size());
    for (auto& snapshot : snapshots) {
        auto node = FileNode::make(std::move(snapshot.url), snapshot.isDirectory, snapshot.isPackage,
                                   snapshot.openability, std::move(snapshot.fileTags));
        node->cachedDiskCompactSignature = std::move(snapshot.cachedDiskCompactSignature);
        node->cachedModificationDate = snapshot.contentModificationDate;
        node->cachedCreationDate = snapshot.creationDate;
        if (snapshot.children) node->children = makeNodes(std::move(*snapshot.children));
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void LiveFileTreeLoader::collectExpandedURLs(const FileNode& node, std::unordered_set<FileURL>& into) {
    if (!node.isFolder() || !node.children) return;
    if (node.isExpanded) into.insert(node.url());
    for (const auto& child : *node.children) {
        if (child) collectExpandedURLs(*child, into);
    }
}

model::BreadcrumbData LiveFileTreeLoader::breadcrumbData(const FileURL& folder, const model::SortPreference& preference,
                                                         const FileTreeLoadOptions& options) {
    auto data = documents::describePathForDiagnostics(folder, "directory");
    data["sortCriterion"] = std::string(model::rawValue(preference.criterion));
    data["sortDirection"] = std::string(model::rawValue(preference.direction));
    data["pinFoldersToTop"] = preference.pinFoldersToTop;
    data["showHiddenFiles"] = options.showHiddenFiles;
    data["showUnopenableFiles"] = options.showUnopenableFiles;
    return data;
}

} // namespace penvarro::filetree
