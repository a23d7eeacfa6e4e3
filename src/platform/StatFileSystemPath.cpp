/*
 * Wraps fstatat so that a null `path` or `st` fails with EINVAL before the system call.
 */
#include "platform/StatFileSystemPath.h"

#include <cerrno>
#include <fcntl.h>

namespace penvarro::platform {

int statFileSystemPath(const char* path, struct stat* st) {
    if (path == nullptr || st == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return ::fstatat(AT_FDCWD, path, st, 0);
}

} // namespace penvarro::platform
