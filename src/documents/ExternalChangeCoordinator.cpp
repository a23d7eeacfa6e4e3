#include "documents/ExternalChangeCoordinator.h"

#include <glib.h>

#include <thread>

#include "documents/TextFileReader.h"
#include "platform/MainThread.h"

namespace penvarro::documents {

// One run of the reconciliation timeout. Cancelled through its own flag; the thread that
// waits holds it strongly and the coordinator weakly.
struct ExternalChangeCoordinator::TimeoutTask {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;

    void cancel() {
        {
            std::lock_guard guard(mutex);
            cancelled = true;
        }
        wake.notify_all();
    }
};

ExternalChangeCoordinator::ExternalChangeCoordinator(std::chrono::milliseconds timeoutDuration,
                                                     std::chrono::milliseconds debounceDuration,
                                                     TelemetryCallback captureTelemetry)
    : timeoutDuration_(timeoutDuration), debounceDuration_(debounceDuration),
      captureTelemetry_(std::move(captureTelemetry)) {}

ExternalChangeCoordinator::~ExternalChangeCoordinator() {
    {
        std::lock_guard guard(lock_);
        cancelTimeoutLocked();
    }
    if (debounceSource_ != 0) g_source_remove(debounceSource_);
}

void ExternalChangeCoordinator::cancelTimeoutLocked() {
    if (reconciliationTimeoutTask_) {
        reconciliationTimeoutTask_->cancel();
        reconciliationTimeoutTask_.reset();
    }
}

void ExternalChangeCoordinator::beginReconciliation() {
    std::lock_guard guard(lock_);
    isReconcilingExternalChange_ = true;
    cancelTimeoutLocked();
    auto task = std::make_shared<TimeoutTask>();
    reconciliationTimeoutTask_ = task;
    std::weak_ptr<ExternalChangeCoordinator> weakSelf = weak_from_this();
    const auto duration = timeoutDuration_;
    std::thread([task, weakSelf, duration] {
        {
            std::unique_lock wait(task->mutex);
            // The steady clock is monotonic: a change of the wall clock does not move the timeout.
            if (task->wake.wait_for(wait, duration, [&] { return task->cancelled; })) return;
        }
        auto self = weakSelf.lock();
        if (!self) return;
        bool expired = false;
        {
            std::lock_guard guard(self->lock_);
            // Only the timeout of the current reconciliation may end it: a newer begin may have
            // replaced this task between its wake-up and here.
            if (self->reconciliationTimeoutTask_ == task && self->isReconcilingExternalChange_) {
                self->isReconcilingExternalChange_ = false;
                self->reconciliationTimeoutTask_.reset();
                expired = true;
            }
        }
        if (expired && self->captureTelemetry_) {
            self->captureTelemetry_("document.external_change_reconciliation_timeout", {});
        }
    }).detach();
}

bool ExternalChangeCoordinator::expireReconciliation() {
    std::lock_guard guard(lock_);
    const bool was = isReconcilingExternalChange_;
    if (was) {
        isReconcilingExternalChange_ = false;
        reconciliationTimeoutTask_.reset();
    }
    return was;
}

void ExternalChangeCoordinator::endReconciliation() {
    std::lock_guard guard(lock_);
    isReconcilingExternalChange_ = false;
    cancelTimeoutLocked();
}

bool ExternalChangeCoordinator::isReconcilingExternalChange() const {
    std::lock_guard guard(lock_);
    return isReconcilingExternalChange_;
}

void ExternalChangeCoordinator::debounce(std::function<void()> action) {
    platform::assertMainThread("ExternalChangeCoordinator::debounce");
    cancelPendingDebounce();
    debounceAction_ = std::make_shared<std::function<void()>>(std::move(action));
    // GLib timeouts run on the monotonic clock.
    debounceSource_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(debounceDuration_.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<ExternalChangeCoordinator*>(data);
            auto action = std::move(self->debounceAction_);
            self->debounceSource_ = 0;
            // `self` may be gone once the action ran.
            if (action && *action) (*action)();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void ExternalChangeCoordinator::cancelPendingDebounce() {
    platform::assertMainThread("ExternalChangeCoordinator::cancelPendingDebounce");
    if (debounceSource_ != 0) {
        g_source_remove(debounceSource_);
        debounceSource_ = 0;
    }
    debounceAction_.reset();
}

std::optional<TextFileReadResult> ExternalChangeCoordinator::readCoordinated(
    const platform::FileURL& url, const platform::FilePresenter* presenter,
    const std::optional<FileEncoding>& fallbackEncoding) {
    std::optional<TextFileReadResult> result;
    platform::FileCoordinator coordinator(presenter);
    auto done = coordinator.coordinateReading(url, platform::FileCoordinationReadingOptions::withoutChanges,
                                              [&](const platform::FileURL& target) {
                                                  auto read = readTextFile(target, fallbackEncoding);
                                                  if (read) result = std::move(*read);
                                              });
    if (!done) {
        logger_.error("Failed to coordinate reading for autosave safety: {}", platform::priv(done.error().description()));
        return std::nullopt;
    }
    return result;
}

} // namespace penvarro::documents
