/*
 * Collects the facts shown about the running program, with version and build number taken from
 * compile-time macros, and turns part of them into a plain text report for which the caller
 * supplies the system details.
 */
#include "model/AboutSupportInfo.h"

#ifndef PENVARRO_VERSION
#define PENVARRO_VERSION ""
#endif
#ifndef PENVARRO_BUILD_NUMBER
#define PENVARRO_BUILD_NUMBER ""
#endif

namespace penvarro::model {

const AboutSupportLinks& AboutSupportLinks::shared() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const AboutSupportLinks links{"https://penvarro.com", "https://x.com/penvarro",
                                         "https://penvarro.com/support", "https://penvarro.com/releases",
                                         "https://penvarro.com/privacy"};
    return links;
}

AboutSupportInfo AboutSupportInfo::current() {
    std::string version = PENVARRO_VERSION;
    std::string build = PENVARRO_BUILD_NUMBER;
    // An empty version or build number becomes "Unknown", so neither report line ends blank.
    return AboutSupportInfo{"Penvarro",
                            version.empty() ? "Unknown" : version,
                            build.empty() ? "Unknown" : build,
                            "com.penvarro.app",
                            "Direct Download",
                            "Penvarro",
                            "Copyright \u00A9 2026 Penvarro. All rights reserved.",
                            AboutSupportLinks::shared()};
}

std::string AboutSupportInfo::diagnosticsText(const std::string& osVersion,
                                              const std::optional<std::string>& hardware) const {
    std::string text = appName + " Diagnostics";
    text += "\nVersion: " + version;
    text += "\nBuild: " + build;
    text += "\nBundle ID: " + bundleIdentifier;
    text += "\nDistribution: " + distribution;
    text += "\nOS: " + osVersion;
    // Each line after the title brings its own leading line feed, so leaving this one out leaves
    // no blank line behind.
    if (hardware && !hardware->empty()) text += "\nHardware: " + *hardware;
    return text;
}

} // namespace penvarro::model
