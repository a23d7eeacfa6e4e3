/*
 * Runs the two waits and the coordinated read behind the handling of changes on disk.
 * beginReconciliation raises the flag on the calling thread and leaves the timeout to the main
 * thread, while endReconciliation lowers the flag from whichever thread calls it. A generation
 * number raised by both lets a late step see that it is outdated. The debounce has a counter of
 * its own, used on the main thread only, and does not touch the flag.
 */
#include "documents/ExternalChangeCoordinator.h"

#include <glib.h>

#include "documents/TextFileReader.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

namespace {

const platform::Logger& externalChangeCoordinatorLog() {
    static const platform::Logger log{"com.penvarro.app", "ExternalChangeCoordinator"};
    return log;
}

} // namespace

ExternalChangeCoordinator::ExternalChangeCoordinator(std::chrono::milliseconds timeoutDuration,
                                                     std::chrono::milliseconds debounceDuration,
                                                     TelemetryCallback captureTelemetry, Sleep sleep)
    : timeoutDuration_(timeoutDuration), debounceDuration_(debounceDuration),
      captureTelemetry_(std::move(captureTelemetry)), sleep_(std::move(sleep)) {
    // Filled in once here, so both waits can call sleep_ without testing it; calling an empty
    // std::function would throw.
    if (!sleep_) {
        // A main-loop timeout: the monotonic clock, which a change of the wall clock does not move.
        sleep_ = [](std::chrono::milliseconds duration) -> platform::Task<void> {
            co_await platform::sleepFor(duration);
        };
    }
}

ExternalChangeCoordinator::~ExternalChangeCoordinator() {
    stopTimeout();
    if (debounceTask_) debounceTask_->cancel();
}

void ExternalChangeCoordinator::beginReconciliation() {
    // Raised before the hop to the main thread, so that a save cannot slip through while that step
    // is still queued.
    isReconcilingExternalChange_.store(true);
    const auto generation = ++generation_;
    // Empty unless a shared_ptr owns the object; the timeout would then never start and the flag
    // could stay up.
    std::weak_ptr<ExternalChangeCoordinator> weakSelf = weak_from_this();
    // The timeout waits on the main thread (a notice may come from a writer's thread): its step
    // and its report run there too.
    platform::runOnMain([weakSelf, generation] {
        if (auto self = weakSelf.lock()) self->restartTimeout(generation);
    });
}

void ExternalChangeCoordinator::restartTimeout(std::uint64_t generation) {
    // A later begin or end has come since: it decides.
    if (generation_.load() != generation) return;
    // Replaces the wait of an earlier begin, so each new reconciliation gets the full duration.
    stopTimeout();
    std::weak_ptr<ExternalChangeCoordinator> weakSelf = weak_from_this();
    // The sleep function and the duration are copied into the task, because the coordinator may be
    // destroyed during the wait.
    timeoutTask_ = platform::detach(
        [weakSelf, generation, sleep = sleep_, duration = timeoutDuration_]() -> platform::Task<void> {
            auto wait = sleep(duration);
            co_await std::move(wait);
            co_await platform::checkCancellation();
            auto self = weakSelf.lock();
            if (!self) co_return;
            // Dropped before the report, so a begin or end made from the callback does not cancel
            // the task it is running in.
            self->timeoutTask_.reset();
            // Only the timeout of the current reconciliation may end it.
            if (self->generation_.load() == generation && self->isReconcilingExternalChange_.exchange(false) &&
                self->captureTelemetry_) {
                // The order of the condition matters: exchange lowers the flag even when there is
                // no callback, and its old value keeps an already ended reconciliation from being
                // reported.
                self->captureTelemetry_("document.external_change_reconciliation_timeout", {});
            }
        },
        platform::StartMode::Immediately);
}

void ExternalChangeCoordinator::stopTimeout() {
    if (!timeoutTask_) return;
    timeoutTask_->cancel();
    timeoutTask_.reset();
}

void ExternalChangeCoordinator::endReconciliation() {
    isReconcilingExternalChange_.store(false);
    ++generation_;
    // On another thread the task handle must be left alone, so the wait runs on. The raised
    // generation makes its step do nothing: a timeout started with 1 finds 2.
    if (platform::isMainThread()) stopTimeout();
}

bool ExternalChangeCoordinator::isReconcilingExternalChange() const {
    return isReconcilingExternalChange_.load();
}

void ExternalChangeCoordinator::debounce(std::function<void()> action) {
    platform::assertMainThread("ExternalChangeCoordinator::debounce");
    cancelPendingDebounce();
    // Read after the cancel above, which raises it. Three calls in quick succession get 1, 2 and
    // 3, and only the wait holding 3 runs its action, a full duration after the last call.
    const auto generation = debounceGeneration_;
    std::weak_ptr<ExternalChangeCoordinator> weakSelf = weak_from_this();
    debounceTask_ = platform::detach(
        [weakSelf, generation, action = std::move(action), sleep = sleep_,
         duration = debounceDuration_]() -> platform::Task<void> {
            auto wait = sleep(duration);
            co_await std::move(wait);
            co_await platform::checkCancellation();
            {
                // This strong reference ends with the block, so the action does not run with the
                // coordinator kept alive by its own wait.
                auto self = weakSelf.lock();
                if (!self || self->debounceGeneration_ != generation) co_return;
                // Cleared before the action runs: hasPendingDebounce() is false by then, and the
                // action can start a new debounce without cancelling its own task.
                self->debounceTask_.reset();
            }
            // The coordinator may be gone once the action ran.
            if (action) action();
        },
        platform::StartMode::Immediately);
}

void ExternalChangeCoordinator::cancelPendingDebounce() {
    platform::assertMainThread("ExternalChangeCoordinator::cancelPendingDebounce");
    ++debounceGeneration_;
    if (debounceTask_) {
        debounceTask_->cancel();
        debounceTask_.reset();
    }
}

std::optional<TextFileReadResult> ExternalChangeCoordinator::readCoordinated(
    const platform::FileURL& url, const platform::FilePresenter* presenter,
    const std::optional<FileEncoding>& fallbackEncoding) {
    // The callback fills this through a reference to the local, which relies on coordinateReading
    // running it before returning. A failed read leaves it empty while the coordination itself
    // still succeeds.
    std::optional<TextFileReadResult> result;
    platform::FileCoordinator coordinator(presenter);
    auto done = coordinator.coordinateReading(url, platform::FileCoordinationReadingOptions::withoutChanges,
                                              [&](const platform::FileURL& target) {
                                                  auto read = readTextFile(target, fallbackEncoding);
                                                  if (read) result = std::move(*read);
                                              });
    if (!done) {
        externalChangeCoordinatorLog().error("Failed to coordinate reading for autosave safety: {}",
                                             platform::priv(done.error().description()));
        return std::nullopt;
    }
    return result;
}

} // namespace penvarro::documents
