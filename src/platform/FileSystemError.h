#pragma once

#include <string>

namespace penvarro::platform {

// The error of a file-system call: the errno value, what was being done and the path it
// failed on. Compared by all three.
struct FileSystemError {
    int code = 0;          // errno value
    std::string operation; // short verb phrase: "move", "copy", "create", "move to the Trash"
    std::string path;      // the path the call failed on (may be empty)

    // The current errno for `operation` on `path`.
    static FileSystemError fromErrno(std::string operation, std::string path = {});

    // The system's reason ("File exists").
    std::string reason() const;
    // A sentence for the user, e.g. "Could not move “notes.md”: File exists."
    std::string description() const;

    friend bool operator==(const FileSystemError&, const FileSystemError&) = default;
};

} // namespace penvarro::platform
