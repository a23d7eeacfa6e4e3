#include "model/AboutSupportInfo.h"
#include "platform/UTF8.h"

#include <sys/utsname.h>

#include <cstring>
#include <fstream>

#include <glib.h>

#ifndef PENVARRO_VERSION
#define PENVARRO_VERSION ""
#endif
#ifndef PENVARRO_BUILD_NUMBER
#define PENVARRO_BUILD_NUMBER ""
#endif

namespace penvarro::model {

const AboutSupportLinks& AboutSupportLinks::shared() {
    static const AboutSupportLinks links{"https://penvarro.com", "https://x.com/penvarro",
                                         "https://penvarro.com/support", "https://penvarro.com/releases",
                                         "https://penvarro.com/privacy"};
    return links;
}

AboutSupportInfo AboutSupportInfo::current() {
    std::string version = PENVARRO_VERSION;
    std::string build = PENVARRO_BUILD_NUMBER;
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
    if (hardware && !hardware->empty()) text += "\nHardware: " + *hardware;
    return text;
}

std::optional<std::string> AboutSupportInfo::machineArchitecture() {
    struct utsname info {};
    if (::uname(&info) != 0) return std::nullopt;
    std::string machine(info.machine, strnlen(info.machine, sizeof(info.machine)));
    if (machine.empty() || !platform::isUTF8Text(machine)) return std::nullopt;
    return machine;
}

std::optional<std::string> AboutSupportInfo::prettyNameFromOSRelease(const std::filesystem::path& file) {
    return valueFromOSRelease(file, "PRETTY_NAME");
}

std::optional<std::string> AboutSupportInfo::osReleaseValue(std::string_view key) {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (std::filesystem::exists(file)) return valueFromOSRelease(file, key);
    }
    return std::nullopt;
}

std::optional<std::string> AboutSupportInfo::valueFromOSRelease(const std::filesystem::path& file,
                                                                std::string_view key) {
    std::ifstream stream(file);
    if (!stream) return std::nullopt;
    const std::string prefix = std::string(key) + "=";
    std::string line;
    while (std::getline(stream, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // Shell-style escapes of the quoted form.
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped.push_back(value[i]);
        }
        if (unescaped.empty()) return std::nullopt;
        return unescaped;
    }
    return std::nullopt;
}

std::string AboutSupportInfo::operatingSystemVersion() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto name = prettyNameFromOSRelease(file)) return *name;
    }
    struct utsname info {};
    if (::uname(&info) == 0) return std::string(info.sysname) + " " + info.release;
    return "Linux";
}

} // namespace penvarro::model
