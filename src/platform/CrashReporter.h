#pragma once

// The crash-reporting client: which channel the program reports in, a ring of the latest
// breadcrumbs that any thread may add to, and a fatal-signal handler that writes those
// breadcrumbs, the signal and a backtrace to a report file. Reports are read (and broken ones
// removed) at the next start; sending them is the application's business. No network here.
//
//   auto& reporter = platform::CrashReporter::shared();
//   reporter.start({Paths::stateDir() / "crashes", "1.0 (42)", "production"});
//   reporter.addBreadcrumb("app.lifecycle", "did_become_active", {{"durationMS", std::int64_t(120)}});

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/RawValueEnum.h"
#include <vector>

#include <nlohmann/json.hpp>

namespace penvarro::platform {

// The value of one breadcrumb data entry (the same variant the model's breadcrumbs use).
using CrashBreadcrumbValue = std::variant<std::string, std::int64_t, bool, double>;
using CrashBreadcrumbData = std::map<std::string, CrashBreadcrumbValue>;

enum class CrashReportingChannel { production, beta };

PENVARRO_RAW_VALUES(CrashReportingChannel, {CrashReportingChannel::production, "production"},
                    {CrashReportingChannel::beta, "beta"})

// "production", "beta".
inline std::string_view crashReportingChannelRawValue(CrashReportingChannel channel) {
    return rawValue(channel);
}

// The environment variable whose exact value "beta" selects the beta channel.
inline constexpr const char* kCrashDiagnosticsChannelVariable = "PENVARRO_CRASH_DIAGNOSTICS";
// The build's settings keys of the profiling sample rates.
inline constexpr const char* kCrashProfilingBetaSampleRateKey = "PenvarroCrashProfilingBetaSampleRate";
inline constexpr const char* kCrashProfilingProductionSampleRateKey = "PenvarroCrashProfilingProductionSampleRate";

// Settings the build gives the crash reporter, by key (numbers or texts, as configured).
using CrashReportingInfo = std::map<std::string, nlohmann::json>;

struct CrashReportingConfiguration {
    CrashReportingChannel channel = CrashReportingChannel::production;
    std::string environment = "production";
    bool enableMetricKit = true;
    bool captureFailedRequests = false;
    bool profileAppStarts = false;
    float profilingSessionSampleRate = 0.05f;

    bool operator==(const CrashReportingConfiguration&) const = default;

    // Beta when `environment` holds the channel variable with exactly "beta"; production
    // otherwise. The sample rate comes from `info` (beta default 0.25, production 0.05).
    static CrashReportingConfiguration fromEnvironment(const std::map<std::string, std::string>& environment,
                                                       const CrashReportingInfo& info);

    // "channel", "metricKit", "captureFailedRequests", "profileAppStarts", "profilingSampleRate".
    CrashBreadcrumbData breadcrumbData() const;
};

// A number as it is; a text read whole as a decimal number in the C locale (no leading
// blank, nothing after it). None for anything else, or a text that does not parse.
std::optional<float> parseSampleRate(const nlohmann::json& value);

// The rate under `key` when it parses and lies in 0...1; `fallback` otherwise.
float sampleRateForKey(const CrashReportingInfo& info, const std::string& key, float fallback);

// What leaves the machine of an event: no user, and no request headers. Never drops an event.
nlohmann::json scrubCrashEvent(nlohmann::json event);

struct CrashBreadcrumb {
    double timestamp = 0; // seconds since the epoch
    std::string level;
    std::string category;
    std::string type;
    std::string message;
    nlohmann::json data; // an object
};

// A report left by a crash, read back as an event (not yet scrubbed).
struct PendingCrashReport {
    std::filesystem::path file;
    nlohmann::json event;
};

class CrashReporter {
public:
    // Breadcrumbs kept: the latest this many.
    static constexpr std::size_t kBreadcrumbCapacity = 100;
    // Bytes one breadcrumb may take when serialised; larger data is left out (and flagged).
    static constexpr std::size_t kBreadcrumbBytes = 1024;
    // Reports kept waiting in the folder; older ones are removed.
    static constexpr std::size_t kMaximumPendingReports = 10;

    struct Options {
        // Where fatal-signal reports are written (made with mode 0700).
        std::filesystem::path reportsFolder;
        // The program's version and build, written into each report.
        std::string release;
        // The configuration's environment name.
        std::string environment = "production";
        // Install the fatal-signal handler (only one reporter per process may).
        bool installSignalHandlers = true;
    };

    CrashReporter();
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // The process's reporter.
    static CrashReporter& shared();

    // Makes the folder and installs the fatal-signal handler. Main thread, once; false when
    // the folder cannot be made (breadcrumbs still work, crashes leave no report).
    bool start(Options options);
    const Options& options() const { return options_; }

    // Adds one breadcrumb. Any thread, never blocks.
    void addBreadcrumb(std::string_view category, std::string_view message, const CrashBreadcrumbData& data,
                       std::string_view level = "info", std::string_view type = "default");
    // The kept breadcrumbs, oldest first.
    std::vector<CrashBreadcrumb> breadcrumbs() const;

    // Reads the reports in `folder`. A malformed, truncated or foreign file is logged and
    // removed; beyond kMaximumPendingReports the oldest are removed too. Oldest first.
    static std::vector<PendingCrashReport> readPendingReports(const std::filesystem::path& folder);

    // Writes a report as the signal handler does (for the handler, and for tests).
    // Async-signal-safe.
    void writeSignalReport(int signal, int code, std::uintptr_t address) const noexcept;

private:
    struct Slot;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<std::uint64_t> next_{0};
    std::atomic<bool> started_{false};
    Options options_;
    // Prepared at start, read by the signal handler.
    std::string folderText_;
    std::string headerText_;
};

} // namespace penvarro::platform
