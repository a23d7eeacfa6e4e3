#pragma once

// The error of a file operation of the document code: an errno value, what was being done and
// the file.

#include <string>

namespace penvarro::platform {
struct FileCoordinationError;
}

namespace penvarro::documents {

class FileError {
public:
    FileError() = default;
    // `code` is an errno value; `operation` a short verb phrase ("write", "open", "rename");
    // `path` the file concerned (may be empty).
    FileError(int code, std::string operation, std::string path = {});

    // A FileError for the current errno.
    static FileError fromErrno(std::string operation, std::string path = {});
    // A FileError for a failed file coordination (operation "coordinate").
    static FileError fromCoordination(const platform::FileCoordinationError& error, std::string path = {});

    int code() const { return code_; }
    const std::string& operation() const { return operation_; }
    const std::string& path() const { return path_; }

    // Replaces the generated description with a fixed user-visible one.
    FileError withDescription(std::string description) const;

    // A sentence for the user: the fixed description when one was given, else e.g.
    // "Could not write “notes.md”: Permission denied."
    std::string description() const;

    friend bool operator==(const FileError& a, const FileError& b);

private:
    int code_ = 0;
    std::string operation_;
    std::string path_;
    std::string description_;
};

} // namespace penvarro::documents
