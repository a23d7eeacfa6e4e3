#pragma once

#include <string>

#include "platform/FileCopy.h"
#include "platform/FileSystemError.h"
#include "platform/Result.h"

namespace penvarro::platform {

// Moves that never replace what is at the target. rename(2) silently replaces an existing
// file or empty folder; these fail with EEXIST instead.
class FileMove {
public:
    // Moves `from` to `to` only when nothing (not even a dangling symbolic link) is at `to`.
    // - renameat2(RENAME_NOREPLACE) where the file system has it;
    // - otherwise link + unlink for files, and for folders an lstat-checked rename (a narrow
    //   race: something created at `to` between the check and the rename of an empty folder
    //   there could be replaced; nothing better exists on such file systems);
    // - across file systems: a full copy (FileCopy), and the source is removed only after the
    //   whole copy succeeded; a failed copy leaves the source untouched and no partial copy.
    //   Large cross-device moves block: run them on a worker. `options` reach the copy.
    // On failure both sides are as they were.
    static Result<void, FileSystemError> moveNoReplace(const std::string& from, const std::string& to,
                                                       const FileCopy::Options& options = {});

    // Only the rename part: same file system only (EXDEV otherwise), never copies.
    static Result<void, FileSystemError> renameNoReplace(const std::string& from, const std::string& to);
};

// Creates an empty regular file at `path` (O_CREAT|O_EXCL|O_NOFOLLOW; EEXIST when anything,
// even a dangling link, is there).
Result<void, FileSystemError> createFileExclusively(const std::string& path, unsigned mode = 0666);
// Creates a folder at `path` (EEXIST when anything is there; parents are not created).
Result<void, FileSystemError> createFolderExclusively(const std::string& path, unsigned mode = 0777);
// True when anything, a dangling symbolic link included, occupies `path` (lstat).
bool existsNoFollow(const std::string& path);

} // namespace penvarro::platform
