#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/DiagnosticsBreadcrumbs.h"
#include "platform/FileURL.h"

namespace penvarro::documents {

// FNV-1a 64-bit of the path's UTF-8 bytes as 16 lower-case hexadecimal digits.
std::string pathFingerprint(std::string_view path);

// A path for crash reports without the path itself: prefix + "Fingerprint", prefix + "Depth"
// (number of path components) and prefix + "InHomeDirectory".
model::BreadcrumbData describePathForDiagnostics(const platform::FileURL& url, const std::string& prefix);

// The bucket text telemetry and breadcrumbs use for a count, so exact sizes never leave the
// machine: "0", "1-9", "10-49", "50-99", "100-499", "500-999", "1000-4999", "5000-9999",
// "10000+". Negative counts fall in "0".
std::string telemetryCountBucket(std::int64_t count);

} // namespace penvarro::documents
