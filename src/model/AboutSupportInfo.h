#pragma once

#include <optional>
#include <string>

namespace penvarro::model {

// The maker's web pages shown in About and the feedback window.
struct AboutSupportLinks {
    std::string website;
    std::string xProfile;
    std::string support;
    std::string releaseNotes;
    std::string privacy;

    bool operator==(const AboutSupportLinks&) const = default;

    static const AboutSupportLinks& shared();
};

// Facts about the running program, and the diagnostics text built from them.
struct AboutSupportInfo {
    std::string appName;
    std::string version;
    std::string build;
    std::string bundleIdentifier;
    std::string distribution;
    std::string companyName;
    std::string copyright;
    AboutSupportLinks links;

    bool operator==(const AboutSupportInfo&) const = default;

    // This build's facts (read each time).
    static AboutSupportInfo current();

    // "<appName> Diagnostics", Version, Build, Bundle ID, Distribution, OS and, when given
    // and not empty, Hardware: one per line, no final line feed.
    // (`platform::SystemRelease` reads the system's facts.)
    std::string diagnosticsText(const std::string& osVersion, const std::optional<std::string>& hardware) const;
};

} // namespace penvarro::model
