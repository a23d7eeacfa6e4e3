#pragma once

#include <functional>
#include <string>

#include "platform/Async.h"
#include "platform/FileSystemError.h"
#include "platform/Result.h"

namespace penvarro::platform {

// Copies a file, a symbolic link or a whole folder tree. Meant for a worker thread: it blocks
// on the disk for as long as the copy takes.
// - Regular files keep their mode, times, extended attributes (and owner, when run as root);
//   symbolic links are copied as links and never followed; folders are created and filled.
// - The copy is built under a hidden temporary name beside the target and renamed into place
//   only when complete, so a failed or cancelled copy leaves nothing at the target (and its
//   temporary is removed).
// - The target must not exist; a folder is never copied into itself (the target's real
//   ancestry, by device and inode, must not hold the source).
class FileCopy {
public:
    struct Options {
        // Cancelling stops the copy at the next item or chunk (error ECANCELED).
        CancellationToken token;
        // Test seam: called with each source path before it is copied; a non-zero errno
        // returned fails the copy there.
        std::function<int(const std::string& source)> faultForTesting;
    };

    // Copies `from` to `to`. Errors: the source is missing (ENOENT), the target exists (EEXIST),
    // the target lies inside the source folder (EINVAL), cancelled (ECANCELED), or the first
    // failing system call.
    static Result<void, FileSystemError> copy(const std::string& from, const std::string& to,
                                              const Options& options = {});
};

// Removes `path` and everything below it without following symbolic links. Used for the
// program's own partial copies and for the original of a completed cross-device move.
Result<void, FileSystemError> removeTree(const std::string& path);

} // namespace penvarro::platform
