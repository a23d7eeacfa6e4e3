#include "documents/PathDiagnostics.h"

#include <cstdint>
#include <cstdio>

#include "platform/Paths.h"

namespace penvarro::documents {

std::string pathFingerprint(std::string_view path) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

model::BreadcrumbData describePathForDiagnostics(const platform::FileURL& url, const std::string& prefix) {
    const std::string& path = url.path();
    // Like URL path components, the root "/" counts as one.
    std::int64_t depth = path.empty() ? 0 : 1;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) ++depth;
    }
    const platform::FileURL home(platform::Paths::homeDir());
    return {
        {prefix + "Fingerprint", pathFingerprint(path)},
        {prefix + "Depth", depth},
        {prefix + "InHomeDirectory", !url.isEmpty() && home.contains(url) && !(home == url)},
    };
}

std::string telemetryCountBucket(std::int64_t count) {
    if (count < 1) return "0";
    if (count < 10) return "1-9";
    if (count < 50) return "10-49";
    if (count < 100) return "50-99";
    if (count < 500) return "100-499";
    if (count < 1000) return "500-999";
    if (count < 5000) return "1000-4999";
    if (count < 10000) return "5000-9999";
    return "10000+";
}

} // namespace penvarro::documents
