#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penvarro::platform {

// What the running system says of itself: its os-release file and uname(2). Each call reads
// them afresh.
struct SystemRelease {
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

} // namespace penvarro::platform
