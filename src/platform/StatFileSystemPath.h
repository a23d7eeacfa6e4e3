#pragma once

#include <sys/stat.h>

namespace penvarro::platform {

// fstatat(AT_FDCWD, path, st, 0): follows a symbolic link. -1 when `path` is null; otherwise
// fstatat's result (0, or -1 with errno set). Safe on any thread; the change stamps of the
// version history, the file-tree loader and the PDF change monitor read the modification time
// and size from `st`.
int statFileSystemPath(const char* path, struct stat* st);

} // namespace penvarro::platform
