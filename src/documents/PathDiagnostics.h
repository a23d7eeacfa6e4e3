#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/DiagnosticsBreadcrumbs.h"
#include "model/FileItem.h"
#include "model/TelemetryFileProperties.h"
#include "platform/FileURL.h"
#include "platform/TemporaryDirectory.h"

namespace penvarro::documents {

// FNV-1a 64-bit of the path's UTF-8 bytes as 16 lower-case hexadecimal digits.
std::string pathFingerprint(std::string_view path);

// A path for crash reports without the path itself: prefix + "Fingerprint", prefix + "Depth"
// (number of path components) and prefix + "InHomeDirectory".
model::BreadcrumbData describePathForDiagnostics(const platform::FileURL& url, const std::string& prefix);

// Whether a folder from the file's own up to the root holds a ".git" entry (one look at the
// disk per folder level); false for a file in a temporary folder (one of `temporaryRoots`) and
// for an untitled document. Usage events say so of the file ("file_in_git_repo").
bool isFileInGitRepository(const model::FileItem& file, const std::vector<std::filesystem::path>& temporaryRoots =
                                                            platform::defaultTemporaryDirectories());

// The count buckets of usage events and breadcrumbs (one set for the program).
using model::telemetryCountBucket;

} // namespace penvarro::documents
