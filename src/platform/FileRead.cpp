#include "platform/FileRead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace penvarro::platform {

Result<std::string, int> readToEnd(int fd, std::uint64_t sizeHint, std::uint64_t limit) {
    // Sized for one read of the expected size, plus one byte to see the end without a second
    // allocation; a hint beyond the limit or beyond reason only starts the buffer, which grows.
    constexpr std::uint64_t largestFirstBuffer = std::uint64_t{256} << 20;
    std::uint64_t first = sizeHint > 0 && sizeHint < limit ? sizeHint + 1 : 65536;
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(std::min(first, largestFirstBuffer)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > limit) return failure(EFBIG);
            bytes.resize(bytes.size() * 2);
        }
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > limit) return failure(EFBIG);
    bytes.resize(filled);
    return bytes;
}

} // namespace penvarro::platform
