#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Result.h"

namespace penvarro::platform {

// Replaces small files the program owns (settings, the session, the companion's token, the
// desktop's default-application list) so that a reader, or the next start after a crash or a
// power cut, finds either the old contents or the new, never a part. Blocks on the disk.
class AtomicFileWriter {
public:
    // Which step failed, with its errno.
    struct Error {
        enum class Step { createTemporary, write, rename };
        Step step;
        int code;
    };

    // Writes `bytes` to a new temporary file beside `target` (".<name>.XXXXXX", given `mode`
    // exactly), syncs it, renames it over `target` and syncs the folder, so the rename itself
    // lasts. On failure the temporary file is gone and `target` is as it was. The folder must
    // exist.
    static Result<void, Error> replace(const std::filesystem::path& target, std::string_view bytes,
                                       unsigned mode = 0600);

    // Writes all of `bytes` to `fd`, going on after short writes and interrupted calls. False
    // with errno set when a write fails.
    static bool writeAll(int fd, std::string_view bytes);
};

} // namespace penvarro::platform
