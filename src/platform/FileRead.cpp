#include "platform/FileRead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace penvarro::platform {

Result<std::string, int> readToEnd(int fd, std::uint64_t sizeHint, std::uint64_t limit) {
    // Never hold more than one byte beyond the limit: that byte is how a file past the limit is
    // seen, whatever its size claims (a sparse or growing file must not fill memory first).
    const std::uint64_t ceiling = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    // Sized for one read of the expected size, plus one byte to see the end without a second
    // allocation; a hint beyond reason only starts the buffer, which grows.
    constexpr std::uint64_t largestFirstBuffer = std::uint64_t{256} << 20;
    std::uint64_t first = sizeHint > 0 && sizeHint < limit ? sizeHint + 1 : 65536;
    first = std::min({first, largestFirstBuffer, ceiling});
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(std::max<std::uint64_t>(first, 1)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled >= ceiling) break;
            std::uint64_t grown = std::min<std::uint64_t>(std::uint64_t{bytes.size()} * 2, ceiling);
            bytes.resize(static_cast<std::size_t>(grown));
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

std::string openedPath(int fd) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : target.string();
}

} // namespace penvarro::platform
