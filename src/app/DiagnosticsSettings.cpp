/*
 * Gathers the values compiled into this build and a snapshot of the process environment, both as
 * plain strings. The build values are assembled once, on the first call, and shared by reference
 * from then on; the environment is read afresh at each call.
 */
#include "app/DiagnosticsSettings.h"

#include <glib.h>

#include "app/DiagnosticsBuildValues.h"

namespace penvarro::app {

const DiagnosticsSettings& buildDiagnosticsSettings() {
    static const DiagnosticsSettings settings = [] {
        DiagnosticsSettings s;
        s.analyticsKey = PENVARRO_DIAG_ANALYTICS_KEY;
        s.analyticsHost = PENVARRO_DIAG_ANALYTICS_HOST;
        s.analyticsKeyPrefix = PENVARRO_DIAG_ANALYTICS_KEY_PREFIX;
        s.crashReportURL = PENVARRO_DIAG_CRASH_REPORT_URL;
        s.feedbackURL = PENVARRO_DIAG_FEEDBACK_URL;
        s.releaseFeedURL = PENVARRO_DIAG_RELEASE_FEED_URL;
        s.profilesSampleRateBeta = PENVARRO_DIAG_SAMPLE_RATE_BETA;
        s.profilesSampleRateProduction = PENVARRO_DIAG_SAMPLE_RATE_PRODUCTION;
        s.distributionChannel = PENVARRO_DIAG_DISTRIBUTION_CHANNEL;
        s.version = PENVARRO_DIAG_VERSION;
        s.build = PENVARRO_DIAG_BUILD_NUMBER;
        // Only version and build are replaced when empty; the other fields stay empty, which a
        // caller can test for, as the crash upload does with its address.
        if (s.version.empty()) s.version = "unknown";
        if (s.build.empty()) s.build = "unknown";
        return s;
    }();
    return settings;
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> environment;
    gchar** names = g_listenv();
    for (gchar** name = names; name && *name; ++name) {
        // A variable unset since the names were listed gives null and is left out.
        if (const char* value = g_getenv(*name)) environment.emplace(*name, value);
    }
    g_strfreev(names);
    return environment;
}

} // namespace penvarro::app
