#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace penvarro::platform {

// The two small looks at a file that deciding how it opens may need: whether a path is a folder,
// and its first bytes. Each blocks on the disk briefly (one stat, or one open and a read of at
// most the buffer); safe on any thread.
class FileHeadProbe {
public:
    // Whether `path` (links followed) is a folder; nothing when it cannot be looked at.
    static std::optional<bool> isDirectory(const std::string& path);

    struct Head {
        // Bytes read into the buffer, from the start of the file.
        std::size_t length = 0;
        // Whether the file holds more than was read.
        bool fileIsLonger = false;
    };
    // Reads the start of `path` into `buffer`. Nothing unless it is a regular file that could be
    // read: a FIFO, socket or device is never read (opened without blocking and left alone).
    static std::optional<Head> readHead(const std::string& path, std::span<std::uint8_t> buffer);
};

} // namespace penvarro::platform
