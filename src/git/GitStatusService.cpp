/*
 * Keeps the Git status of one folder current and publishes it. Detection finds the repository
 * root, a refresh computes statuses in the background, and `publish` swaps in the result and tells
 * the listeners. Detection, a refresh with a known root and `stop` all raise `refreshGeneration_`,
 * and background work whose number is no longer current is dropped. A refresh needs the root, so
 * detection has to finish first; until then a refresh can only empty what was published. Looking
 * up committed text stands apart from this cycle and needs just the root.
 */
#include "git/GitStatusService.h"

#include <glib.h>

#include "documents/TextFileReader.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

namespace penvarro::git {

namespace {

const platform::Logger& gitStatusServiceLog() {
    static const platform::Logger log{"com.penvarro.app", "GitStatus"};
    return log;
}

// The path of `file` relative to the repository root, both with links resolved; nothing
// unless the file lies inside the root.
std::optional<std::string> pathInsideRepository(const platform::FileURL& root, const platform::FileURL& file) {
    // Both sides are resolved because a root reached through a link would otherwise not be a text
    // prefix of the file's real path.
    auto realRoot = resolvedPath(root.path());
    if (!realRoot) return std::nullopt;
    auto realFile = resolvedPath(file.path());
    if (!realFile) {
        // A file deleted from the working tree still has committed text.
        auto parent = resolvedPath(file.deletingLastPathComponent().path());
        if (!parent) return std::nullopt;
        // The parent "/" becomes an empty string here, so a file directly below it gives "/name"
        // and not "//name".
        realFile = (*parent == "/" ? std::string() : *parent) + "/" + file.lastPathComponent();
    }
    // The closing slash keeps sibling folders apart: with root /work/app the prefix is
    // "/work/app/", so /work/app2/x is refused while /work/app/src/x gives "src/x".
    std::string prefix = *realRoot == "/" ? std::string("/") : *realRoot + "/";
    if (realFile->size() <= prefix.size() || realFile->compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::string relative = realFile->substr(prefix.size());
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    if (relative.empty()) return std::nullopt;
    return relative;
}

} // namespace

std::shared_ptr<GitStatusService> GitStatusService::create(const platform::FileURL& location) {
    // The constructor is private, which rules out make_shared. The shared_ptr is required, as the
    // callbacks and background work depend on weak_from_this.
    return std::shared_ptr<GitStatusService>(new GitStatusService(location));
}

GitStatusService::GitStatusService(const platform::FileURL& location) : locationDirectory_(location.path(), true) {}

GitStatusService::~GitStatusService() {
    // Work still running holds a weak pointer, so after this point its lock fails and its result
    // is dropped.
    if (refreshTask_) refreshTask_->cancel();
    if (metadataWatcher_) metadataWatcher_->stop();
}

platform::Task<void> GitStatusService::detectRepository() {
    platform::assertMainThread("GitStatusService::detectRepository");
    // Raising the number also discards the result of a refresh still under way, since that result
    // may belong to the previous root. Callers that want statuses for the new root have to call
    // `refresh` afterwards.
    const std::uint64_t generation = ++refreshGeneration_;
    // Copied to a local because the service may be gone when the coroutine resumes; after the
    // await, members are reached through `self` alone.
    const platform::FileURL location = locationDirectory_;
    std::weak_ptr<GitStatusService> weak = weak_from_this();
    // The work is made before the await: g++ 12 destroys temporaries of a co_await
    // full-expression twice.
    auto detection = platform::runInBackground([location] { return GitRepositoryInfo::detect(location); });
    auto info = co_await std::move(detection);
    auto self = weak.lock();
    if (!self || self->refreshGeneration_ != generation) co_return;
    // Detecting the same root again does not wake the root's observers, but the watcher below is
    // replaced all the same.
    self->repoRoot_.setIfChanged(info ? std::optional(info->repoRoot) : std::nullopt);
    self->installMetadataWatcher(info);
    if (info) {
        gitStatusServiceLog().notice("Git repo detected: {} for location: {}", platform::priv(info->repoRoot.path()),
                                     platform::priv(location.path()));
    } else {
        gitStatusServiceLog().notice("No Git repo for location: {}", platform::priv(location.path()));
    }
}

void GitStatusService::installMetadataWatcher(const std::optional<GitRepositoryInfo>& repository) {
    // The old watcher is stopped before a new one is made, so two never report for the same
    // service. Without a repository the service ends up with none.
    if (metadataWatcher_) {
        metadataWatcher_->stop();
        metadataWatcher_->clearPendingPaths();
        metadataWatcher_.reset();
    }
    if (!repository) return;
    auto watcher = std::make_unique<GitMetadataWatcher>(*repository);
    std::weak_ptr<GitStatusService> weak = weak_from_this();
    // The service owns the watcher and the watcher owns this callback, so a strong pointer here
    // would form a cycle that keeps both alive. It is set before `start` so that no change is
    // reported to an empty callback.
    watcher->onGitMetadataChanged = [weak] {
        if (auto self = weak.lock()) self->refresh(GitStatusRefreshReason::gitMetadataChanged);
    };
    watcher->start();
    metadataWatcher_ = std::move(watcher);
}

void GitStatusService::refresh(GitStatusRefreshReason reason) {
    platform::assertMainThread("GitStatusService::refresh");
    if (!repoRoot_.peek()) {
        // Publishing raises the revision, so it is done only if something is left to empty.
        // Repeated refreshes outside a repository therefore change nothing.
        if (!fileStatuses_.peek().empty() || !createdInHead_.peek().empty() || !directoryStatusesByPath_.empty())
            publish({}, {}, {});
        return;
    }

    // Cancelling alone is not relied on: an older task that still reaches its result finds a
    // different number and drops it. With refreshes 7 and 8 started in turn, the result of 7 is
    // ignored whenever it arrives.
    const std::uint64_t generation = ++refreshGeneration_;
    if (refreshTask_) refreshTask_->cancel();
    platform::AsyncEvent done;
    // Stored before the task starts, because the task begins running inside `detach` and
    // `waitForRefreshTask` must find the event of the latest refresh.
    refreshDone_ = done;
    std::weak_ptr<GitStatusService> weak = weak_from_this();
    refreshTask_ = platform::detach(
        [weak, generation, reason, done, location = locationDirectory_,
         root = *repoRoot_.peek()]() -> platform::Task<void> {
            // Set on the early returns too, so a waiter also wakes when the result was dropped or
            // the run failed.
            platform::AsyncEventSetOnExit finish{done};
            auto work = platform::runInBackground(
                [location, root] { return computeGitStatus(location, root, currentProcessEnvironment()); });
            auto result = co_await std::move(work);
            auto self = weak.lock();
            if (!self || self->refreshGeneration_ != generation) co_return;
            if (!result) {
                // A failed run is not a clean tree: the statuses shown so far stay.
                gitStatusServiceLog().notice("Git status refresh failed, keeping revision {}: {}",
                                             self->statusRevision_.peek(), refreshReasonName(reason));
                co_return;
            }
            // Records with unknown codes do not spoil the run: they are counted in the log and the
            // rest is applied.
            if (result->unknownCodeCount > 0) {
                gitStatusServiceLog().notice("Skipped {} git status records with unknown codes",
                                             result->unknownCodeCount);
            }
            self->applyRefreshResult(std::move(*result), reason);
        },
        platform::StartMode::Immediately);
}

void GitStatusService::applyRefreshResult(GitStatusResult result, GitStatusRefreshReason reason) {
    // No generation is compared here; the refresh task has done that before it calls.
    publish(std::move(result.fileStatuses), std::move(result.directoryStatusesByPath), std::move(result.createdInHead));
    gitStatusServiceLog().notice("Git status revision {} refreshed: {}", statusRevision_.peek(),
                                 refreshReasonName(reason));
}

void GitStatusService::publish(GitFileStatusMap files, GitDirectoryStatusMap folders,
                               std::set<platform::FileURL> createdInHead, bool notifyAlways) {
    // The difference has to be taken before the old maps are replaced below. With no listeners the
    // comparison is skipped and the change stays empty, which ends the method early further down.
    auto change = listeners_.empty()
                      ? model::GitStatusChange{}
                      : statusChangeBetween(fileStatuses_.peek(), directoryStatusesByPath_, files, folders);
    if (notifyAlways) {
        fileStatuses_.set(std::move(files));
        createdInHead_.set(std::move(createdInHead));
    } else {
        fileStatuses_.setIfChanged(std::move(files));
        createdInHead_.setIfChanged(std::move(createdInHead));
    }
    directoryStatusesByPath_ = std::move(folders);
    // Raised last, after files, new files and folders are in place, because the folder map is not
    // observed and its readers go by this number. It rises even when nothing moved.
    statusRevision_.set(statusRevision_.peek() + 1);
    if (change.empty()) return;
    gitStatusServiceLog().info("Git status moved for {} files and {} folders of {}", change.files.size(),
                               change.folders.size(), platform::priv(locationDirectory_.path()));
    // A listener may release this service while it is told.
    auto self = weak_from_this().lock();
    listeners_.tell(change);
}

platform::Task<void> GitStatusService::waitForRefreshTask() {
    // A refresh started while this waits (a watcher's, say) cancels the awaited one: wait on
    // for the one that is latest when the wait ends, so the caller sees its result.
    while (refreshDone_) {
        // The caller must keep the service alive, as members are read again after the wait.
        // Example: the wait begins at generation 3, a refresh makes it 4 and cancels the first; 3
        // differs from 4, so the loop waits on the newer event.
        const std::uint64_t generation = refreshGeneration_;
        platform::AsyncEvent done = *refreshDone_;
        co_await done.wait();
        if (refreshGeneration_ == generation) break;
    }
}

void GitStatusService::stop() {
    platform::assertMainThread("GitStatusService::stop");
    if (refreshTask_) {
        refreshTask_->cancel();
        refreshTask_.reset();
    }
    if (metadataWatcher_) {
        metadataWatcher_->stop();
        metadataWatcher_->clearPendingPaths();
        metadataWatcher_.reset();
    }
    // Makes a detection or refresh still in flight drop its result, which would otherwise bring
    // statuses back after the stop.
    ++refreshGeneration_;
    // The root is cleared before publishing, so listeners told of the emptied statuses already
    // find no repository.
    repoRoot_.setIfChanged(std::nullopt);
    publish({}, {}, {}, true);
}

std::optional<GitFileStatus> GitStatusService::status(const platform::FileURL& url, bool isDirectory) const {
    if (isDirectory) {
        // Folders are looked up by path text alone, whereas files are looked up by the URL itself.
        auto it = directoryStatusesByPath_.find(url.path());
        if (it == directoryStatusesByPath_.end()) return std::nullopt;
        return it->second;
    }
    const auto& files = fileStatuses_.get();
    auto it = files.find(url);
    if (it == files.end()) return std::nullopt;
    return it->second;
}

platform::Task<std::optional<std::string>> GitStatusService::headContent(platform::FileURL file) {
    auto lookup = lookUpHeadContent(std::move(file));
    auto result = co_await std::move(lookup);
    // Only the text is passed on; a caller that must tell a missing file from a failed run uses
    // `lookUpHeadContent`.
    co_return std::move(result.text);
}

platform::Task<HeadContentLookup> GitStatusService::lookUpHeadContent(platform::FileURL file) {
    auto root = repoRoot_.peek();
    if (!root) co_return HeadContentLookup::none();
    // Root and file are captured by value, and nothing after the await touches the service.
    auto work = platform::runInBackground([root = *root, file]() -> HeadContentLookup {
        auto relative = pathInsideRepository(root, file);
        if (!relative) return HeadContentLookup::none();
        // Untranslated messages, so a path missing from HEAD is told from a broken run.
        auto environment = currentProcessEnvironment();
        // LC_ALL overrides the other locale variables, and the checks below match Git's English
        // wording.
        environment["LC_ALL"] = "C";
        auto run = runGitProcess({"show", "HEAD:" + *relative}, root, environment, kGitTimeLimitSeconds);
        if (run.output) {
            // The committed bytes are read as the working file is (the same detection, the
            // file's encoding attribute, line breaks made LF), so a file in Latin-1 or UTF-16
            // is compared with its own committed text.
            auto decoded = documents::decodeTextData(std::move(*run.output), file.lastPathComponent(),
                                                     documents::encodingFromExtendedAttribute(file.path()),
                                                     std::nullopt);
            documents::normalizeLineBreaks(decoded.text);
            return HeadContentLookup::found(std::move(decoded.text));
        }
        // Git ends with 128 on a fatal error, which covers a path missing from HEAD as well as
        // real trouble. Any other ending counts as a failure without reading the message.
        if (!run.launched || run.timedOut || run.exitStatus != 128) return HeadContentLookup::failure();
        const std::string& err = run.standardError;
        // These messages mean there is no committed text: the path is unknown, it exists on disk
        // but was not committed, or the repository has no commit yet.
        if (err.find("does not exist in 'HEAD'") != std::string::npos ||
            err.find("but not in 'HEAD'") != std::string::npos ||
            err.find("invalid object name 'HEAD'") != std::string::npos)
            return HeadContentLookup::none();
        return HeadContentLookup::failure();
    });
    auto lookup = co_await std::move(work);
    co_return lookup;
}

} // namespace penvarro::git
