#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/DiagnosticsBreadcrumbs.h"
#include "model/TelemetryFileProperties.h"
#include "platform/FileURL.h"

namespace penvarro::documents {

// FNV-1a 64-bit of the path's UTF-8 bytes as 16 lower-case hexadecimal digits.
std::string pathFingerprint(std::string_view path);

// A path for crash reports without the path itself: prefix + "Fingerprint", prefix + "Depth"
// (number of path components) and prefix + "InHomeDirectory".
model::BreadcrumbData describePathForDiagnostics(const platform::FileURL& url, const std::string& prefix);

// The count buckets of usage events and breadcrumbs (one set for the program).
using model::telemetryCountBucket;

} // namespace penvarro::documents
