#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/DiagnosticsSettings.h"
#include "model/DiagnosticsBreadcrumbs.h"
#include "platform/Async.h"
#include "platform/CrashReporter.h"

namespace penvarro::app {

// The build's profiling sample rates under their settings keys (only those configured).
platform::CrashReportingInfo crashReportingInfo(const DiagnosticsSettings& build = buildDiagnosticsSettings());

// Where reports of fatal signals wait: the state folder's "crashes".
std::filesystem::path crashReportsFolder();

// Chooses the channel from the environment and the build, starts the crash reporter, installs
// it as the sink of diagnostics breadcrumbs and leaves the "crash_reporting_configured"
// breadcrumb. Once, in main() before the application runs.
void configureCrashReporting();

// The configuration configureCrashReporting started with; none before.
std::optional<platform::CrashReportingConfiguration> currentCrashReportingConfiguration();
// For tests: sets (or clears) the current configuration.
void setCurrentCrashReportingConfiguration(std::optional<platform::CrashReportingConfiguration> configuration);

// There is no profiler on this platform: each request keeps its condition and breadcrumb.
// When app-start profiling is on: breadcrumb "launch_profiler_stop_requested".
void requestLaunchProfilerStop(const std::string& reason);
// When the sample rate is above 0: breadcrumb "profiler_stop_requested".
void requestProfilerStop(const std::string& reason);

// Sends the reports waiting in `folder` to `address`, each scrubbed, as one JSON POST; a
// report the address accepted (2xx) is removed, others wait for the next start. Without an
// address nothing is sent. Broken files are removed either way. Answers the count sent.
platform::Task<std::size_t> uploadPendingCrashReports(std::filesystem::path folder, std::string address);

// The start-up upload with the build's address.
void startCrashReportUpload();

} // namespace penvarro::app
