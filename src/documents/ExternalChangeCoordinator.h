#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "documents/FileEncoding.h"
#include "documents/TextFileReadResult.h"
#include "platform/FileCoordination.h"
#include "platform/FileURL.h"
#include "platform/Log.h"
#include "platform/TelemetryCapture.h"

namespace penvarro::documents {

// The shared state with which a document handles changes other programs make to its file:
// the reconciliation flag that holds back saves while a change on disk is being looked at,
// its 30-second safety timeout, the debounce that turns a burst of notices into one check,
// and the coordinated read of the file. Create with std::make_shared: the timeout task holds
// the coordinator weakly.
class ExternalChangeCoordinator : public std::enable_shared_from_this<ExternalChangeCoordinator> {
public:
    using TelemetryCallback = std::function<void(const std::string& event, const platform::TelemetryProperties&)>;

    ExternalChangeCoordinator(std::chrono::milliseconds timeoutDuration, std::chrono::milliseconds debounceDuration,
                              TelemetryCallback captureTelemetry);
    ~ExternalChangeCoordinator();
    ExternalChangeCoordinator(const ExternalChangeCoordinator&) = delete;
    ExternalChangeCoordinator& operator=(const ExternalChangeCoordinator&) = delete;

    // Any thread: marks a reconciliation as begun and restarts its timeout.
    void beginReconciliation();
    // Any thread: marks it ended and cancels the timeout.
    void endReconciliation();
    // The timeout's step: clears the flag when set; answers whether it was set.
    bool expireReconciliation();
    // Read under the lock.
    bool isReconcilingExternalChange() const;

    // Main thread: runs `action` once after the debounce duration, unless another debounce or
    // cancelPendingDebounce comes first.
    void debounce(std::function<void()> action);
    // Main thread: drops the pending debounced action.
    void cancelPendingDebounce();
    bool hasPendingDebounce() const { return debounceSource_ != 0; }

    // A coordinated read of `url` that does not notify `presenter`; none when the file could
    // not be read (nothing logged) or the coordination failed (logged).
    std::optional<TextFileReadResult> readCoordinated(const platform::FileURL& url, const platform::FilePresenter* presenter,
                                                      const std::optional<FileEncoding>& fallbackEncoding);

    std::chrono::milliseconds timeoutDuration() const { return timeoutDuration_; }
    std::chrono::milliseconds debounceDuration() const { return debounceDuration_; }

private:
    struct TimeoutTask;
    void cancelTimeoutLocked();

    mutable std::mutex lock_;
    platform::Logger logger_{"com.penvarro.app", "ExternalChangeCoordinator"};
    std::chrono::milliseconds timeoutDuration_;
    std::chrono::milliseconds debounceDuration_;
    TelemetryCallback captureTelemetry_;
    bool isReconcilingExternalChange_ = false;
    std::shared_ptr<TimeoutTask> reconciliationTimeoutTask_;
    unsigned debounceSource_ = 0;
    std::shared_ptr<std::function<void()>> debounceAction_;
};

} // namespace penvarro::documents
