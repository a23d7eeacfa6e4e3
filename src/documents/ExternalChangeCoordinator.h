#pragma once

#include <chrono>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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
// and the coordinated read of the file. Create with std::make_shared: the timeout holds the
// coordinator weakly. The timeout and the debounce are main-loop timeouts; their actions run on
// the main thread, where the coordinator is also destroyed.
class ExternalChangeCoordinator : public std::enable_shared_from_this<ExternalChangeCoordinator> {
public:
    using TelemetryCallback = std::function<void(const std::string& event, const platform::TelemetryProperties&)>;

    ExternalChangeCoordinator(std::chrono::milliseconds timeoutDuration, std::chrono::milliseconds debounceDuration,
                              TelemetryCallback captureTelemetry);
    ~ExternalChangeCoordinator();
    ExternalChangeCoordinator(const ExternalChangeCoordinator&) = delete;
    ExternalChangeCoordinator& operator=(const ExternalChangeCoordinator&) = delete;

    // Any thread: marks a reconciliation as begun and restarts its timeout (on the main thread).
    void beginReconciliation();
    // Any thread: marks it ended; the pending timeout no longer acts.
    void endReconciliation();
    // The timeout's step: clears the flag when set; answers whether it was set.
    bool expireReconciliation();
    // Any thread.
    bool isReconcilingExternalChange() const;

    // Main thread: runs `action` once after the debounce duration, unless another debounce or
    // cancelPendingDebounce comes first.
    void debounce(std::function<void()> action);
    // Main thread: drops the pending debounced action.
    void cancelPendingDebounce();
    bool hasPendingDebounce() const { return debounceSource_ != 0; }

    // A coordinated read of `url` that does not notify `presenter`; none when the file could
    // not be read (nothing logged) or the coordination failed (logged).
    std::optional<TextFileReadResult> readCoordinated(const platform::FileURL& url,
                                                      const platform::FilePresenter* presenter,
                                                      const std::optional<FileEncoding>& fallbackEncoding);

    std::chrono::milliseconds timeoutDuration() const { return timeoutDuration_; }
    std::chrono::milliseconds debounceDuration() const { return debounceDuration_; }

private:
    void restartTimeout(std::uint64_t generation);

    std::chrono::milliseconds timeoutDuration_;
    std::chrono::milliseconds debounceDuration_;
    TelemetryCallback captureTelemetry_;
    std::atomic<bool> isReconcilingExternalChange_{false};
    // Counts begins and ends: a timeout acts only for the reconciliation that started it.
    std::atomic<std::uint64_t> generation_{0};
    unsigned timeoutSource_ = 0;
    unsigned debounceSource_ = 0;
    std::shared_ptr<std::function<void()>> debounceAction_;
};

} // namespace penvarro::documents
