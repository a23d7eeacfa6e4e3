/*
 * Settles whether usage events may be sent, with which key and to which address, from the build's
 * settings, the process environment and the stored defaults. The environment beats the build for
 * key and host, while either opt-out alone switches sending off. The result is a plain value:
 * endpointURL derives the request address from the host without looking at isEnabled, so a caller
 * has to test that flag itself.
 */
#include "app/TelemetryConfiguration.h"

#include <algorithm>
#include <cctype>

#include "app/HTTPClient.h"

namespace penvarro::app {

namespace {

// The backward search stops at begin, so text made of blanks alone gives an empty string instead
// of crossed iterators.
std::string trimmed(const std::string& text) {
    auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isBlank);
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isBlank).base();
    return std::string(begin, end);
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

TelemetryConfiguration TelemetryConfiguration::fromEnvironment(const DiagnosticsSettings& build,
                                                               const std::map<std::string, std::string>& environment,
                                                               const platform::Defaults& defaults) {
    const bool disabledByDefault = defaults.boolForKey("telemetry.disabled");

    const auto keyVariable = environment.find("PENVARRO_POSTHOG_PROJECT_KEY");
    TelemetryConfiguration config;
    config.apiKey = trimmed(keyVariable != environment.end() ? keyVariable->second : build.analyticsKey);

    const auto hostVariable = environment.find("PENVARRO_POSTHOG_HOST");
    std::string host = trimmed(hostVariable != environment.end() ? hostVariable->second : build.analyticsHost);
    // No built-in service: an address that does not parse leaves no host at all.
    config.host = isPermittedEndpoint(host) ? host : std::string();

    bool disabledByEnvironment = false;
    const auto optOut = environment.find("PENVARRO_TELEMETRY_DISABLED");
    if (optOut != environment.end()) {
        const std::string value = lowercased(optOut->second);
        disabledByEnvironment = value == "1" || value == "true" || value == "yes" || value == "on";
    }

    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    const bool keyValid = !config.apiKey.empty() && config.apiKey.rfind(build.analyticsKeyPrefix, 0) == 0 &&
                          config.apiKey.find("$(") == std::string::npos;
    config.isEnabled = keyValid && !config.host.empty() && !disabledByDefault && !disabledByEnvironment;
    return config;
}

std::optional<std::string> TelemetryConfiguration::endpointURL() const {
    if (host.empty()) return std::nullopt;
    const auto begin = host.find_first_not_of('/');
    const auto end = host.find_last_not_of('/');
    // A host of slashes alone leaves nothing to build on.
    if (begin == std::string::npos) return std::nullopt;
    std::string url = host.substr(begin, end - begin + 1) + "/i/v0/e/";
    // Tested again because the stripped and extended text is a new address, and host is a public
    // field that may not come from fromEnvironment.
    if (!isPermittedEndpoint(url)) return std::nullopt;
    return url;
}

} // namespace penvarro::app
