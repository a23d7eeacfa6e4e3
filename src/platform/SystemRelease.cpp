/*
 * Reads the system's identity from uname(2) and os-release files. The os-release lookups all end
 * in valueFromOSRelease, which scans a file line by line for one key and strips quotes and
 * escapes. Failures come back as nullopt, except that operatingSystemVersion falls through its
 * sources to a fixed string.
 */
#include "platform/SystemRelease.h"

#include <sys/utsname.h>

#include <cstring>
#include <fstream>

#include "platform/UTF8.h"

namespace penvarro::platform {

std::optional<std::string> SystemRelease::machineArchitecture() {
    struct utsname info {};
    if (::uname(&info) != 0) return std::nullopt;
    // Bounded by the array size, so the read stays inside the field even without a terminating
    // null.
    std::string machine(info.machine, strnlen(info.machine, sizeof(info.machine)));
    if (machine.empty() || !isUTF8Text(machine)) return std::nullopt;
    return machine;
}

std::optional<std::string> SystemRelease::prettyNameFromOSRelease(const std::filesystem::path& file) {
    return valueFromOSRelease(file, "PRETTY_NAME");
}

std::optional<std::string> SystemRelease::osReleaseValue(std::string_view key) {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        // The first file that exists decides, even if it lacks the key; operatingSystemVersion
        // instead goes on to the second file.
        if (std::filesystem::exists(file)) return valueFromOSRelease(file, key);
    }
    return std::nullopt;
}

std::optional<std::string> SystemRelease::valueFromOSRelease(const std::filesystem::path& file, std::string_view key) {
    std::ifstream stream(file);
    if (!stream) return std::nullopt;
    const std::string prefix = std::string(key) + "=";
    std::string line;
    while (std::getline(stream, line)) {
        // The key must start the line and be followed by "=", so "VERSION" doesn't match
        // "VERSION_ID=12".
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // Shell-style escapes of the quoted form.
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Drops the backslash and keeps the next character, so \$ becomes $; a lone backslash
            // at the end is kept.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped.push_back(value[i]);
        }
        if (unescaped.empty()) return std::nullopt;
        return unescaped;
    }
    return std::nullopt;
}

std::string SystemRelease::operatingSystemVersion() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto name = prettyNameFromOSRelease(file)) return *name;
    }
    struct utsname info {};
    if (::uname(&info) == 0) return std::string(info.sysname) + " " + info.release;
    return "Linux";
}

} // namespace penvarro::platform
