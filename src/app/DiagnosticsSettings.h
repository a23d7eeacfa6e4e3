#pragma once

#include <map>
#include <string>

namespace penvarro::app {

// What the build configured for diagnostics (cache options; all endpoints empty by default).
struct DiagnosticsSettings {
    std::string analyticsKey;
    std::string analyticsHost;
    std::string analyticsKeyPrefix;
    std::string crashReportURL;
    std::string feedbackURL;
    std::string releaseFeedURL;
    std::string profilesSampleRateBeta;
    std::string profilesSampleRateProduction;
    std::string distributionChannel;
    std::string version; // "unknown" when the build gave none
    std::string build;   // "unknown" when the build gave none
};

// This build's values.
const DiagnosticsSettings& buildDiagnosticsSettings();

// The process environment as a dictionary.
std::map<std::string, std::string> processEnvironment();

} // namespace penvarro::app
