#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/DiagnosticsSettings.h"
#include "platform/Defaults.h"

namespace penvarro::app {

// Whether and where usage events are sent. Equal when all three fields are equal.
struct TelemetryConfiguration {
    // The analytics project key, trimmed; empty when none is configured.
    std::string apiKey;
    // The base address of the analytics service; empty when none is configured.
    std::string host;
    bool isEnabled = false;

    bool operator==(const TelemetryConfiguration&) const = default;

    // Key: "PENVARRO_POSTHOG_PROJECT_KEY" when set (even empty), else the build's key. Host:
    // "PENVARRO_POSTHOG_HOST" when set, else the build's host; one that does not parse as an
    // allowed address counts as none. On only with a host, a key with the build's key prefix
    // and no "$(", the default "telemetry.disabled" false, and "PENVARRO_TELEMETRY_DISABLED"
    // not one of 1, true, yes, on (any case).
    static TelemetryConfiguration fromEnvironment(const DiagnosticsSettings& build,
                                                  const std::map<std::string, std::string>& environment,
                                                  const platform::Defaults& defaults);

    // The host without leading and trailing "/", then "/i/v0/e/"; none without a host.
    std::optional<std::string> endpointURL() const;
};

} // namespace penvarro::app
