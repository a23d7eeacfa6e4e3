/*
 * Recomputes one file's committed text and change flag whenever the provider's observed values
 * move. The observation loop calls refresh(), which numbers each request, cancels the one before
 * and fetches the text in a task. applyResult() then drops late answers by that number and
 * publishes real changes under a new revision.
 */
#include "git/FileGitState.h"

#include "platform/Log.h"
#include "platform/MainThread.h"

namespace penvarro::git {

namespace {

const platform::Logger& fileGitStateLog() {
    static const platform::Logger log{"com.penvarro.app", "FileGitState"};
    return log;
}

} // namespace

std::shared_ptr<FileGitState> FileGitState::create(const platform::FileURL& fileURL,
                                                   std::shared_ptr<GitDiffDataProviding> provider) {
    // Refresh and observation start here and not in the constructor, because weak_from_this()
    // gives nothing until a shared_ptr owns the object.
    auto state = std::shared_ptr<FileGitState>(new FileGitState(fileURL, std::move(provider)));
    state->refresh();
    state->startObserving();
    return state;
}

FileGitState::FileGitState(const platform::FileURL& fileURL, std::shared_ptr<GitDiffDataProviding> provider)
    : fileURL_(fileURL.path(), false), provider_(std::move(provider)) {}

FileGitState::~FileGitState() {
    // The task holds the state only weakly, so it can still be waiting when the state goes.
    if (currentTask_) currentTask_->cancel();
}

void FileGitState::startObserving() {
    std::weak_ptr<FileGitState> weak = weak_from_this();
    observationLoop_ = platform::ObservationLoop::make(
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            // The values are read only to be tracked: a change in one of the four leads to the
            // refresh below.
            const auto& provider = *self->provider_;
            (void)provider.statusRevision();
            (void)provider.fileStatuses();
            (void)provider.createdInHead();
            (void)provider.repoRoot();
        },
        [weak] {
            if (auto self = weak.lock()) self->refresh();
        });
}

void FileGitState::refresh() {
    platform::assertMainThread("FileGitState::refresh");
    const std::uint64_t generation = ++requestGeneration_;
    if (currentTask_) currentTask_->cancel();
    std::weak_ptr<FileGitState> weak = weak_from_this();
    currentTask_ = platform::detach(
        [weak, generation]() -> platform::Task<void> {
            // Copied out of the state so that the fetch can go on without owning it; the strong
            // reference ends with the inner block.
            std::shared_ptr<GitDiffDataProviding> provider;
            platform::FileURL file;
            bool changed = false;
            {
                auto self = weak.lock();
                if (!self) co_return;
                provider = self->provider_;
                file = self->fileURL_;
                // Both sets are read now, before the committed text is fetched.
                changed = provider->fileStatuses().contains(file) || provider->createdInHead().contains(file);
            }
            auto lookup = provider->lookUpHeadContent(file);
            auto result = co_await std::move(lookup);
            // A refresh superseded during the fetch ends here, before its result is looked at.
            co_await platform::checkCancellation();
            auto self = weak.lock();
            if (!self) co_return;
            if (result.outcome == HeadContentLookup::Outcome::failed) {
                // A failed or timed-out git show is no answer: the baseline shown stays.
                fileGitStateLog().notice("Keeping revision {} for {}: committed text could not be read",
                                         self->revision_.peek(), platform::pub(file.lastPathComponent()));
                // The generation is not marked as applied, so a first refresh that fails leaves
                // the revision at 0.
                co_return;
            }
            self->applyResult(generation, std::move(result.text), changed);
        },
        platform::StartMode::Immediately);
}

void FileGitState::applyResult(std::uint64_t generation, std::optional<std::string> head, bool changed) {
    // With generation 5 applied, a late result of generation 4 is dropped, since 5 >= 4.
    if (latestAppliedGeneration_ >= generation) return;
    const std::uint64_t previous = latestAppliedGeneration_;
    latestAppliedGeneration_ = generation;
    // The first result is published even if it equals the initial values (no text, no changes).
    // The revision thus reaches 1, and DiffService::setDiffStyle, which turns away revision 0, can
    // tell "loaded" from "not yet known".
    if (previous != 0 && head == headContent_.peek() && changed == hasUncommittedChanges_.peek()) return;
    headContent_.setIfChanged(std::move(head));
    hasUncommittedChanges_.setIfChanged(changed);
    // Moved last, so whoever reacts to the revision finds the text and the flag already in place.
    revision_.set(revision_.peek() + 1);
    fileGitStateLog().notice("FileGitState revision {} for {}: hasChanges={}", revision_.peek(),
                             platform::pub(fileURL_.lastPathComponent()), changed);
}

// Ends following but does not lock the state: a direct refresh() afterwards would start a new
// task.
void FileGitState::stop() {
    if (currentTask_) {
        currentTask_->cancel();
        currentTask_.reset();
    }
    observationLoop_.reset();
}

} // namespace penvarro::git
