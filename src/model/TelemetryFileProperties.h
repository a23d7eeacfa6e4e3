#pragma once

// The shared helpers that keep exact numbers and paths out of usage events: count and
// duration buckets, and the properties that describe a document without naming it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/FileItem.h"
#include "model/FileOpenability.h"
#include "platform/TelemetryCapture.h"
#include "platform/TemporaryDirectory.h"

namespace penvarro::model {

// "0", "1-9", "10-49", "50-99", "100-499", "500-999", "1000-4999", "5000-9999", "10000+";
// negative counts fall in "0".
std::string telemetryCountBucket(std::int64_t count);

// "0-4s", "5-14s", "15-59s", "1-4m", "5-14m", "15-29m", "30m+"; negative durations fall in
// "0-4s".
std::string telemetryDurationBucket(std::int64_t seconds);

// "untitled", "prose", "code", "data", "image", "pdf", "text" or "other".
std::string telemetryFileKind(const FileItem& file, bool isUntitled);

// "untitled", "none", a known extension (lower case) or "other".
std::string telemetryFileExtension(const FileItem& file, bool isUntitled);

// "file_kind", "file_extension", "file_openability", "file_is_untitled", "file_is_prose" and
// "file_in_git_repo" (`inGitRepository`, which the caller looked up on the disk:
// `documents::isFileInGitRepository`).
platform::TelemetryProperties telemetryFileProperties(const FileItem& file, bool isUntitled,
                                                      std::optional<FileOpenability> openability, bool inGitRepository);

} // namespace penvarro::model
