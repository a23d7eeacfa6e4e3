#pragma once

// Small POSIX helpers shared by the reader and the writers of document files.

#include "documents/FileError.h"
#include "platform/FileChangeMonitor.h"
#include "platform/Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace penvarro::documents {

// Reads the whole file at `path` (symbolic links followed). Fails with the errno of open/read,
// EISDIR for a folder, and EFBIG (with `tooLargeDescription` when given) when the file holds
// more than `limit` bytes.
platform::Result<std::string, FileError> readFileBytes(const std::string& path, std::uint64_t limit,
                                                       const std::string& tooLargeDescription = {});

// The bytes of a file and the state (identity, size, times) of the very version they came
// from, taken from the descriptor that read them.
struct FileBytesAndState {
    std::string bytes;
    platform::FileChangeMonitor::Signature signature;
};

// readFileBytes, with the state of the version read: the descriptor is examined before and
// after the read, and the file is read again while the two differ (a write landed during the
// read); after a few tries the last read is taken with its later state, so a check still runs.
platform::Result<FileBytesAndState, FileError> readFileBytesAndState(const std::string& path, std::uint64_t limit,
                                                                     const std::string& tooLargeDescription = {});

// Tests only: called with the path after every whole-file read, before the bytes are handed
// back. Lets a test land another program's write right after a read.
void setAfterFileReadHookForTesting(std::function<void(const std::string& path)> hook);

// The state of an open file, as FileChangeMonitor::signatureOf gives it for a path.
platform::FileChangeMonitor::Signature signatureOfDescriptor(int fd);

// Makes the open regular file `fd` hold exactly `bytes` without emptying it first: the new
// length is reserved (fallocate; a file system without it goes on without), the bytes are
// written over the old ones from the start, the file is cut to the new length last and synced.
// On failure errno is set and `changed` tells whether any byte of the file may differ from
// before (a failure while reserving puts back the old length and leaves it false).
bool overwriteInPlace(int fd, std::string_view bytes, bool& changed);

// Writes all of `bytes` to `fd`, retrying short writes and EINTR; false with errno set on failure.
bool writeAllBytes(int fd, std::string_view bytes);

} // namespace penvarro::documents
