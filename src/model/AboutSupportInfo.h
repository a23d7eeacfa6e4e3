#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
    std::string diagnosticsText(const std::string& osVersion, const std::optional<std::string>& hardware) const;

    // The machine field of uname(2), e.g. "x86_64"; none when unavailable or not UTF-8.
    static std::optional<std::string> machineArchitecture();
    // The operating system's name and version: PRETTY_NAME of os-release, else the kernel's
    // name and release.
    static std::string operatingSystemVersion();
    // PRETTY_NAME of an os-release file; none when missing.
    static std::optional<std::string> prettyNameFromOSRelease(const std::filesystem::path& file);
    // The value of `key` (e.g. "NAME", "VERSION_ID") of an os-release file, unquoted; none when
    // missing or empty.
    static std::optional<std::string> valueFromOSRelease(const std::filesystem::path& file, std::string_view key);
    // The same from the system's os-release (/etc, then /usr/lib).
    static std::optional<std::string> osReleaseValue(std::string_view key);
};

} // namespace penvarro::model
