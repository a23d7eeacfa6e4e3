/*
 * Sets up crash reporting for the run and sends the reports waiting in the crash folder.
 * configureCrashReporting stores the configuration that both stop requests later read, then starts
 * the reporter and routes breadcrumbs to it. The upload is separate: it reads the folder in the
 * background, then posts the reports one at a time and deletes each file once its post succeeded.
 */
#include "app/CrashReporting.h"

#include <mutex>

#include "app/CrashReporterBreadcrumbSink.h"
#include "app/HTTPClient.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace penvarro::app {

namespace {

const platform::Logger& crashReportingLog() {
    static const platform::Logger log{"com.penvarro.app", "CrashReporter"};
    return log;
}

std::mutex configurationMutex;
// Use the reference only with configurationMutex held; the accessors below copy the value in and
// out under that lock, so no caller keeps a reference to it.
std::optional<platform::CrashReportingConfiguration>& storedConfiguration() {
    static std::optional<platform::CrashReportingConfiguration> configuration;
    return configuration;
}

} // namespace

// A rate the build left empty gets no key at all, so a reader can tell unset from configured.
platform::CrashReportingInfo crashReportingInfo(const DiagnosticsSettings& build) {
    platform::CrashReportingInfo info;
    if (!build.profilesSampleRateBeta.empty())
        info[platform::kCrashProfilingBetaSampleRateKey] = build.profilesSampleRateBeta;
    if (!build.profilesSampleRateProduction.empty())
        info[platform::kCrashProfilingProductionSampleRateKey] = build.profilesSampleRateProduction;
    return info;
}

std::filesystem::path crashReportsFolder() {
    return platform::Paths::stateDir() / "crashes";
}

std::optional<platform::CrashReportingConfiguration> currentCrashReportingConfiguration() {
    std::lock_guard lock(configurationMutex);
    return storedConfiguration();
}

void setCurrentCrashReportingConfiguration(std::optional<platform::CrashReportingConfiguration> configuration) {
    std::lock_guard lock(configurationMutex);
    storedConfiguration() = std::move(configuration);
}

void configureCrashReporting() {
    const auto config = platform::CrashReportingConfiguration::fromEnvironment(processEnvironment(),
                                                                               crashReportingInfo());
    setCurrentCrashReportingConfiguration(config);
    const auto& build = buildDiagnosticsSettings();
    auto& reporter = platform::CrashReporter::shared();
    // The second field joins version and build: version 1.4 with build 27 gives "1.4 (27)".
    reporter.start({crashReportsFolder(), build.version + " (" + build.build + ")", config.environment, true});
    // Installed before the breadcrumb below is added, otherwise that breadcrumb would not reach
    // this reporter.
    model::setDiagnosticsBreadcrumbSink(std::make_shared<CrashReporterBreadcrumbSink>(reporter));
    model::addDiagnosticsBreadcrumb("diagnostics.config", "crash_reporting_configured", config.breadcrumbData());
}

void requestLaunchProfilerStop(const std::string& reason) {
    // A copy, so the lock is not held while the breadcrumb is added; before
    // configureCrashReporting has run it is empty and the request does nothing.
    const auto config = currentCrashReportingConfiguration();
    if (!config || !config->profileAppStarts) return;
    model::addDiagnosticsBreadcrumb("diagnostics.profiling", "launch_profiler_stop_requested", {{"reason", reason}});
}

void requestProfilerStop(const std::string& reason) {
    const auto config = currentCrashReportingConfiguration();
    if (!config || !(config->profilingSessionSampleRate > 0)) return;
    model::addDiagnosticsBreadcrumb("diagnostics.profiling", "profiler_stop_requested", {{"reason", reason}});
}

// Both parameters are taken by value, so the coroutine frame owns them across each co_await.
platform::Task<std::size_t> uploadPendingCrashReports(std::filesystem::path folder, std::string address) {
    // Reading also removes broken files, so it runs whether or not anything is sent.
    // A named job: g++ 12 mishandles some temporaries inside co_await expressions.
    std::function<std::vector<platform::PendingCrashReport>()> read = [folder] {
        return platform::CrashReporter::readPendingReports(folder);
    };
    std::vector<platform::PendingCrashReport> reports = co_await platform::runInBackground(read);
    if (reports.empty() || address.empty()) co_return 0;
    // Checked once, ahead of the loop: a refused address leaves the reports just read in their
    // files.
    if (!isPermittedEndpoint(address)) {
        crashReportingLog().error("Crash reports not sent: the address is not https");
        co_return 0;
    }
    std::size_t sent = 0;
    for (auto& report : reports) {
        // Only the event is moved out; report.file is still needed for the removal below.
        const std::string body = platform::scrubCrashEvent(std::move(report.event)).dump();
        const HTTPResponse response = co_await HTTPClient::shared().postJSON(address, body);
        // With three reports and the second one failing, the first file is gone, the other two
        // stay and the answer is 1.
        if (!response.isSuccess()) {
            if (!response.error.empty())
                crashReportingLog().error("Crash report upload failed: {}", platform::pub(response.error));
            else
                crashReportingLog().error("Crash report upload failed: {}", platform::pub(response.status));
            break; // the rest waits for the next start
        }
        // The error_code overload of remove reports failure instead of throwing, so a file that
        // cannot be deleted does not end the loop; sent counts accepted posts.
        std::error_code ignored;
        std::filesystem::remove(report.file, ignored);
        ++sent;
    }
    co_return sent;
}

void startCrashReportUpload() {
    // Captures nothing: folder and address are worked out inside the task, so it depends on no
    // caller's lifetime.
    platform::detach([]() -> platform::Task<void> {
        co_await uploadPendingCrashReports(crashReportsFolder(), buildDiagnosticsSettings().crashReportURL);
    });
}

} // namespace penvarro::app
