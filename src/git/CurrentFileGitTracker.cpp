/*
 * Turns the window's current file into one held registry reference and one published file state.
 * update() filters the path and passes to setUp(), which keeps the held service when it already
 * covers the file's folder, and otherwise swaps it for one acquired for that folder. A coroutine
 * then waits for the service, moves the reference to the repository's top folder and publishes the
 * state. Since the tracker can change during each wait, setupGeneration_ tells the coroutine
 * whether its set-up still counts.
 */
#include "git/CurrentFileGitTracker.h"

#include <sys/stat.h>

#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/TemporaryDirectory.h"

namespace penvarro::git {

namespace {

const platform::Logger& currentFileGitTrackerLog() {
    static const platform::Logger log{"com.penvarro.app", "CurrentFileGitTracker"};
    return log;
}

platform::FileURL folderURL(const platform::FileURL& url) {
    return platform::FileURL(url.path(), true);
}

// Follows links, so a link to a missing target counts as gone, as does a path that stat cannot
// reach.
bool exists(const platform::FileURL& file) {
    struct stat info {};
    return ::stat(file.path().c_str(), &info) == 0;
}

} // namespace

bool isWithinRepository(const std::optional<platform::FileURL>& root, const platform::FileURL& directory) {
    if (!root) return false;
    const std::string& r = root->path();
    const std::string& d = directory.path();
    if (d == r) return true;
    // The closing slash keeps siblings apart: root "/a/repo" gives "/a/repo/", which matches
    // "/a/repo/src" but not "/a/repository". The root "/" already ends in one; adding another
    // would match nothing.
    const std::string prefix = r == "/" ? r : r + "/";
    return d.size() > prefix.size() && d.compare(0, prefix.size(), prefix) == 0;
}

std::shared_ptr<CurrentFileGitTracker> CurrentFileGitTracker::create(Options options) {
    return std::shared_ptr<CurrentFileGitTracker>(new CurrentFileGitTracker(std::move(options)));
}

CurrentFileGitTracker::CurrentFileGitTracker(Options options)
    : registry_(options.registry ? *options.registry : GitServiceRegistry::shared()),
      temporaryDirectories_(options.temporaryDirectories ? std::move(*options.temporaryDirectories)
                                                         : platform::defaultTemporaryDirectories()) {}

bool CurrentFileGitTracker::isTemporary(const platform::FileURL& folder) const {
    return platform::isInTemporaryDirectory(folder.fsPath(), temporaryDirectories_);
}

void CurrentFileGitTracker::update(const std::optional<platform::FileURL>& file) {
    platform::assertMainThread("CurrentFileGitTracker::update");
    if (!file || file->isEmpty()) {
        currentFileURL_.reset();
    } else {
        platform::FileURL standardized(file->path(), false);
        // A file that is gone has nothing to compare with; the service is given back.
        if (isTemporary(standardized.deletingLastPathComponent()) || !exists(standardized))
            currentFileURL_.reset();
        else
            currentFileURL_ = standardized;
    }
    // A file rejected above ends in teardown() through this call.
    setUp();
}

void CurrentFileGitTracker::replaceState(std::shared_ptr<FileGitState> state) {
    // Others may still share the old state, so dropping the pointer alone would not end its task
    // and loop.
    if (const auto& old = state_.peek()) old->stop();
    state_.set(std::move(state));
}

void CurrentFileGitTracker::setUp() {
    if (!currentFileURL_) {
        teardown();
        return;
    }
    const platform::FileURL file = *currentFileURL_;
    const platform::FileURL dir = folderURL(file.deletingLastPathComponent());

    if (fileGitService_ &&
        (fileGitService_->locationDirectory() == dir || isWithinRepository(fileGitService_->repoRoot(), dir))) {
        // No state can be made yet. If the set-up is still waiting, it reads currentFileURL_ when
        // it resumes and so picks up this newer file.
        if (!fileGitService_->hasRepository()) return;
        const auto& state = state_.peek();
        // The same file on the same service keeps its state, and with it the revision count.
        if (state && state->fileURL() == file && state->provider().get() == fileGitService_.get()) return;
        replaceState(FileGitState::create(file, fileGitService_));
        return;
    }

    releaseAcquiredService();
    if (state_.peek()) replaceState(nullptr);
    fileGitService_ = registry_.acquire(dir);
    acquiredDirectory_ = dir;
    currentFileGitTrackerLog().debug("Git service acquired for the folder: {}", platform::priv(dir.path()));
    // Makes coroutines of earlier set-ups give up at their next check.
    const std::uint64_t generation = ++setupGeneration_;
    std::weak_ptr<CurrentFileGitTracker> weak = weak_from_this();
    // Captured apart from the tracker, so the waits need no strong reference to it; the registry
    // must outlive them.
    GitServiceRegistry* registry = &registry_;
    auto service = fileGitService_;
    platform::detach(
        [weak, registry, dir, generation, service]() -> platform::Task<void> {
            auto initialization = registry->waitForInitialization(dir);
            co_await std::move(initialization);
            {
                auto self = weak.lock();
                // Without a repository the folder's reference stays held and no state is
                // published.
                if (!self || self->setupGeneration_ != generation || !service->hasRepository()) co_return;
                auto root = folderURL(*service->repoRoot());
                if (root != dir) {
                    // Keyed by the top-level folder, every file of the repository shares one service.
                    auto rootService = self->registry_.acquire(root);
                    currentFileGitTrackerLog().debug("Git service acquired for the repository: {}",
                                                     platform::priv(root.path()));
                    // The root's reference is taken before this one is given back, and both fields
                    // then move together, so a later release names the right folder.
                    self->registry_.release(dir);
                    self->fileGitService_ = rootService;
                    self->acquiredDirectory_ = root;
                    auto rootInitialization = registry->waitForInitialization(root);
                    // Holding this across the wait would keep a closed window's tracker alive.
                    self.reset();
                    co_await std::move(rootInitialization);
                    self = weak.lock();
                    // An update or teardown may have run during the second wait, so everything is
                    // checked again.
                    if (!self || self->setupGeneration_ != generation || !rootService->hasRepository()) co_return;
                }
                if (!self->currentFileURL_) co_return;
                self->replaceState(FileGitState::create(*self->currentFileURL_, self->fileGitService_));
            }
        },
        platform::StartMode::Immediately);
}

void CurrentFileGitTracker::teardown() {
    // Comes first so that a set-up still waiting cannot publish a state or take another reference
    // after the teardown.
    ++setupGeneration_;
    releaseAcquiredService();
    if (state_.peek()) replaceState(nullptr);
    currentFileURL_.reset();
}

void CurrentFileGitTracker::releaseAcquiredService() {
    fileGitService_.reset();
    if (acquiredDirectory_) {
        auto dir = *acquiredDirectory_;
        // Cleared before the registry is called, so each acquire is matched by one release even if
        // this runs twice.
        acquiredDirectory_.reset();
        registry_.release(dir);
    }
}

} // namespace penvarro::git
