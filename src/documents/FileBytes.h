#pragma once

// Small POSIX helpers shared by the reader and the writers of document files.

#include "documents/FileError.h"
#include "platform/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace penvarro::documents {

// Reads the whole file at `path` (symbolic links followed). Fails with the errno of open/read,
// EISDIR for a folder, and EFBIG (with `tooLargeDescription` when given) when the file holds
// more than `limit` bytes.
platform::Result<std::string, FileError> readFileBytes(const std::string& path, std::uint64_t limit,
                                                       const std::string& tooLargeDescription = {});

// Writes all of `bytes` to `fd`, retrying short writes and EINTR; false with errno set on failure.
bool writeAllBytes(int fd, std::string_view bytes);

} // namespace penvarro::documents
