/*
 * Turns inotify events from a repository's git directories into one callback after a quiet period.
 * start() picks the folders that exist and builds an event source over them; the source hands
 * batches of paths to handleEvents, which drops irrelevant ones and restarts a delay timer. When
 * the timer runs out, flushPendingChanges clears the collected paths and calls
 * onGitMetadataChanged. stop() cancels the timer and destroys the source, and both start() and the
 * destructor go through it.
 */
#include "git/GitMetadataWatcher.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "platform/FileSystemWatcher.h"
#include "platform/InotifyLayer.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

namespace penvarro::git {

namespace {

const platform::Logger& gitMetadataWatcherLog() {
    static const platform::Logger log{"com.penvarro.app", "GitMetadataWatcher"};
    return log;
}

// stat follows symbolic links, so a link to a folder counts; a path that cannot be read does not.
bool isDirectory(const platform::FileURL& url) {
    struct stat st {};
    return ::stat(url.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` relative to `base` (both normalised), or nothing when it does not lie below it.
std::optional<std::string_view> relativeTo(std::string_view path, const std::string& base) {
    // The root already ends in the separator, so the test below would look one character too far:
    // for "/a" it would find 'a' instead of '/'.
    if (base == "/") return path.substr(1);
    // The separator test keeps "/r/.github" from counting as below "/r/.git". The size test comes
    // first so that the index stays in range, and it also turns away a path equal to `base`.
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/') {
        return std::nullopt;
    }
    return path.substr(base.size() + 1);
}

} // namespace

using platform::normalizedPath;

// Watches the listed git directories and every folder below them through the shared inotify
// layer, except the object store (many folders, never relevant). Folders created later
// (rebase-merge/, refs/heads/feature/) are watched as they appear, and what they already hold
// is reported, so nothing written before their watch existed is missed.
class GitMetadataEventSource {
public:
    using Handler = std::function<void(const std::vector<std::string>&)>;

    GitMetadataEventSource(const std::vector<platform::FileURL>& roots, Handler handler)
        : handler_(std::move(handler)) {
        // The list must be complete before the first walk, because isExcluded checks a folder
        // against every root.
        for (const auto& root : roots) roots_.push_back(root.path());
        for (const auto& root : roots_) watchTree(root, nullptr);
    }

    // True when at least one folder is watched.
    bool isActive() const { return !subscriptions_.empty(); }

private:
    // The object store right below a listed directory is left out.
    bool isExcluded(const std::string& folder) const {
        for (const auto& root : roots_) {
            if (folder == root + "/objects" || folder.starts_with(root + "/objects/")) return true;
        }
        return false;
    }

    // Watches `folder` and the folders below it; with `found`, collects what they hold.
    void watchTree(const std::string& folder, std::vector<std::string>* found) {
        // The roots may overlap, such as a git directory and its logs folder; a folder reached a
        // second time is not walked again.
        if (isExcluded(folder) || subscriptions_.count(folder)) return;
        // Subscribing comes before listing, so an entry created in between is seen by at least one
        // of the two. It may be reported twice, which the receiver's set absorbs.
        auto subscription = platform::InotifyLayer::shared().watchFolderEntries(
            folder, [this](const std::vector<platform::InotifyLayer::Event>& events) { receive(events); });
        if (!subscription.isActive()) return;
        subscriptions_.emplace(folder, std::move(subscription));
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return;
        std::vector<std::string> children;
        while (auto* entry = ::readdir(dir)) {
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            std::string child = folder + "/" + std::string(name);
            struct stat st {};
            // lstat does not follow links, so a linked folder is reported as a file and a link
            // cycle cannot make the walk endless.
            bool isDir = ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            // The trailing slash marks a folder; handleEvents reads it back from the last
            // character.
            if (found) found->push_back(isDir ? child + "/" : child);
            if (isDir) children.push_back(std::move(child));
        }
        ::closedir(dir);
        // Recursing after closedir keeps a single directory handle open, however deep the tree is.
        for (const auto& child : children) watchTree(child, found);
    }

    void forgetTree(const std::string& folder) {
        auto it = subscriptions_.lower_bound(folder);
        while (it != subscriptions_.end() && (it->first == folder || it->first.starts_with(folder + "/"))) {
            it = subscriptions_.erase(it);
        }
    }

    void receive(const std::vector<platform::InotifyLayer::Event>& events) {
        std::vector<std::string> paths;
        paths.reserve(events.size());
        for (const auto& event : events) {
            paths.push_back(event.isDirectory ? event.path + "/" : event.path);
            if (!event.isDirectory) continue;
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                // What the new folder already holds joins the same batch, after the folder itself.
                watchTree(event.path, &paths);
            } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
                forgetTree(event.path);
            }
        }
        // The handler may stop the watcher and so destroy this source: call it last.
        if (!paths.empty()) handler_(paths);
    }

    Handler handler_;
    std::vector<std::string> roots_;
    std::map<std::string, platform::InotifyLayer::Subscription> subscriptions_;
};

// The shared cell holds a plain pointer to this watcher. Delayed tasks keep only a weak reference
// to the cell, so they never prolong the watcher's life.
GitMetadataWatcher::GitMetadataWatcher(GitRepositoryInfo repository)
    : repository_(std::move(repository)), self_(std::make_shared<GitMetadataWatcher*>(this)) {}

GitMetadataWatcher::~GitMetadataWatcher() {
    stop();
    *self_ = nullptr;
}

// On macOS /var, /tmp and /etc are links into /private, so one file can appear under two
// spellings; both are brought to the short one.
std::string GitMetadataWatcher::normalizedEventPath(std::string_view path) {
    std::string p = normalizedPath(path);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    for (std::string_view prefix : {"/private/var", "/private/tmp", "/private/etc"}) {
        if (p == prefix || (p.size() > prefix.size() && p.starts_with(prefix) && p[prefix.size()] == '/')) {
            // "/private" has eight characters, so "/private/var/x" becomes "/var/x".
            return p.substr(8);
        }
    }
    return p;
}

// An empty relative path stands for the directory itself. The single files must match exactly, so
// "index" counts and "index.lock" does not.
bool GitMetadataWatcher::isRelevantGitDirPath(std::optional<std::string_view> relative) {
    if (!relative) return false;
    std::string_view r = *relative;
    if (r.empty()) return true;
    for (std::string_view exact : {"index", "HEAD", "logs/HEAD", "MERGE_HEAD", "CHERRY_PICK_HEAD", "REBASE_HEAD"}) {
        if (r == exact) return true;
    }
    return r.starts_with("rebase-merge/") || r.starts_with("rebase-apply/");
}

// Local branches count at any depth, as in "refs/heads/feature/x"; "refs/tags/v1" does not.
bool GitMetadataWatcher::isRelevantCommonDirPath(std::optional<std::string_view> relative) {
    if (!relative) return false;
    std::string_view r = *relative;
    if (r.empty() || r == "packed-refs") return true;
    return r.starts_with("refs/heads/") || r.starts_with("logs/refs/heads/");
}

bool GitMetadataWatcher::isRelevant(const platform::FileURL& url) const {
    // All three paths get the same normalisation, without which the prefix comparison could fail
    // on spelling alone.
    const std::string e = normalizedEventPath(url.path());
    const std::string g = normalizedEventPath(repository_.absoluteGitDir.path());
    const std::string c = normalizedEventPath(repository_.commonGitDir.path());
    // relativeTo gives nothing for equal paths, so an event on either directory itself is settled
    // here.
    if (e == g || e == c) return true;
    if (isRelevantGitDirPath(relativeTo(e, g))) return true;
    return isRelevantCommonDirPath(relativeTo(e, c));
}

std::vector<platform::FileURL> GitMetadataWatcher::watchedDirectories() const {
    const auto& g = repository_.absoluteGitDir;
    const auto& c = repository_.commonGitDir;
    const platform::FileURL candidates[] = {
        g,
        g.appending("logs", true),
        c,
        c.appending("refs", true),
        c.appending("refs/heads", true),
        c.appending("logs", true),
        c.appending("logs/refs", true),
        c.appending("logs/refs/heads", true),
    };
    std::vector<platform::FileURL> result;
    for (const auto& candidate : candidates) {
        if (candidate.isEmpty() || !isDirectory(candidate)) continue;
        // When both directories are the same, the common directory and its logs folder repeat
        // earlier entries, leaving at most six of the eight.
        if (std::find(result.begin(), result.end(), candidate) != result.end()) continue;
        result.push_back(candidate);
    }
    return result;
}

void GitMetadataWatcher::handleEvents(const std::vector<std::string>& paths) {
    bool any = false;
    for (const auto& p : paths) {
        // back() below is undefined on an empty string.
        if (p.empty()) continue;
        platform::FileURL url(normalizedPath(p), p.back() == '/');
        if (!isRelevant(url)) continue;
        pendingPaths_.insert(std::move(url));
        any = true;
    }
    // A batch with nothing relevant leaves a running timer alone, so busy but unimportant files
    // cannot put off the callback.
    if (any) scheduleFlush();
}

void GitMetadataWatcher::scheduleFlush() {
    // Each relevant batch starts the delay anew, so a burst of writes ends in one flush after the
    // last of them.
    if (debounceTask_) debounceTask_->cancel();
    std::weak_ptr<GitMetadataWatcher*> weak = self_;
    // Copied so that the task does not touch the watcher before it has checked that it still
    // exists.
    auto delay = debounceDelay;
    debounceTask_ = platform::detach(
        [weak, delay]() -> platform::Task<void> {
            co_await platform::sleepFor(delay);
            co_await platform::checkCancellation();
            auto self = weak.lock();
            if (!self || !*self) co_return;
            (*self)->flushPendingChanges();
        },
        platform::StartMode::Immediately);
}

void GitMetadataWatcher::flushPendingChanges() {
    if (pendingPaths_.empty()) return;
    // Cleared before the callback, so paths that arrive afterwards count as a new change.
    pendingPaths_.clear();
    if (onGitMetadataChanged) onGitMetadataChanged();
}

void GitMetadataWatcher::start() {
    platform::assertMainThread("GitMetadataWatcher::start");
    stop();
    // stop() leaves collected paths in place; a restart must not carry them over.
    pendingPaths_.clear();
    auto directories = watchedDirectories();
    if (directories.empty()) return;
    // Kept in a local until it proves active, so source_ stays empty when no folder could be
    // watched.
    auto source = std::make_unique<GitMetadataEventSource>(
        directories, [this](const std::vector<std::string>& paths) { handleEvents(paths); });
    if (!source->isActive()) {
        gitMetadataWatcherLog().notice("Failed to create metadata stream for {}",
                                       platform::priv(repository_.repoRoot.path()));
        return;
    }
    source_ = std::move(source);
}

// Can be called repeatedly, also when nothing was started.
void GitMetadataWatcher::stop() {
    if (debounceTask_) {
        debounceTask_->cancel();
        debounceTask_.reset();
    }
    // The source's handler holds a raw pointer to this watcher, so the source must not outlive it.
    source_.reset();
}

} // namespace penvarro::git
