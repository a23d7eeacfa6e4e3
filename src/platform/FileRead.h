#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "platform/Result.h"

namespace penvarro::platform {

// Reads from `fd` with read() (never a mapping: a file another program truncates meanwhile
// gives short data, not a crash) until the end. `sizeHint` is the expected size (the file's
// size from fstat); a file that grows meanwhile is read on to the end. Fails with the errno of
// a failed read, or EFBIG as soon as more than `limit` bytes are seen; the buffer never grows
// beyond `limit` + 1 bytes, so a limit bounds the memory a hostile file can take. Does not
// close `fd`.
Result<std::string, int> readToEnd(int fd, std::uint64_t sizeHint,
                                   std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// What an open descriptor really is, symbolic links resolved (from /proc); empty when unknown.
std::string openedPath(int fd);

} // namespace penvarro::platform
