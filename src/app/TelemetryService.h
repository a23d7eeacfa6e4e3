#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/DiagnosticsSettings.h"
#include "app/TelemetryConfiguration.h"
#include "platform/Defaults.h"
#include "platform/TelemetryCapture.h"

namespace penvarro::app {

// The anonymous user id: "telemetry.distinctID.v1", made (a random UUID) and stored when
// absent or empty.
std::string telemetryDistinctID(platform::Defaults& defaults);

// Sends usage events to the analytics service, one POST each, fire and forget. Events arrive
// through the platform sink from any thread, wait in one queue and are built and sent one
// after another on the main thread; several requests may be in flight at once. Nothing is
// built or sent while the configuration is off.
class TelemetryService : public std::enable_shared_from_this<TelemetryService> {
public:
    // Events waiting beyond this many are dropped (telemetry is lossy by design).
    static constexpr std::size_t kMaximumQueued = 1000;

    static std::shared_ptr<TelemetryService> create(TelemetryConfiguration configuration, platform::Defaults& defaults,
                                                    const DiagnosticsSettings& build = buildDiagnosticsSettings());

    // The program's service: configured from the build, the process environment and the
    // standard defaults.
    static TelemetryService& shared();

    // Replaces the configuration. Main thread.
    void configure(TelemetryConfiguration configuration);
    const TelemetryConfiguration& configuration() const { return configuration_; }
    const std::string& sessionID() const { return sessionID_; }

    // Makes this service the receiver of platform::captureTelemetry.
    void installSink();

    // Queues one event. Any thread; returns at once.
    void enqueue(const std::string& event, const platform::TelemetryProperties& properties);

    // Builds and sends one event now. Main thread.
    void capture(const std::string& event, const platform::TelemetryProperties& properties);

    // "product", "surface", "session_id", "app_version", "app_build", "bundle_id",
    // "distribution_channel", "os_name", "os_version", "locale".
    platform::TelemetryProperties commonProperties() const;

    // The compact JSON body of one event; none when a property is not a finite number.
    std::optional<std::string> makeBody(const std::string& event, const platform::TelemetryProperties& properties,
                                        std::chrono::system_clock::time_point time);

    // Requests sent and not yet answered.
    std::size_t inFlightCount() const { return inFlight_->load(); }

private:
    TelemetryService(TelemetryConfiguration configuration, platform::Defaults& defaults,
                     const DiagnosticsSettings& build);
    void drain();

    TelemetryConfiguration configuration_;
    std::atomic<bool> enabled_{false};
    platform::Defaults& defaults_;
    DiagnosticsSettings build_;
    std::string sessionID_;
    platform::TelemetryProperties common_;
    mutable std::mutex queueMutex_;
    std::deque<std::pair<std::string, platform::TelemetryProperties>> queue_;
    bool drainScheduled_ = false;
    std::shared_ptr<std::atomic<std::size_t>> inFlight_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// Configures the shared service from the build, the environment and the standard defaults,
// and installs its sink. Once, at start-up, before the first event.
void startTelemetry();

} // namespace penvarro::app
