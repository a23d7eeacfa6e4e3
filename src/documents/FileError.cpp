/*
 * Builds the error values that file operations return and turns them into sentences for the user.
 * Both factories go through the constructor. A text set with withDescription takes precedence over
 * the one that description() puts together from code, operation and path.
 */
#include "documents/FileError.h"

#include "platform/FileCoordination.h"

#include <cerrno>
#include <system_error>

namespace penvarro::documents {

FileError::FileError(int code, std::string operation, std::string path)
    : code_(code), operation_(std::move(operation)), path_(std::move(path)) {}

FileError FileError::fromErrno(std::string operation, std::string path) {
    // Call this right after the failed call, since any later one may change errno.
    return FileError(errno, std::move(operation), std::move(path));
}

FileError FileError::fromCoordination(const platform::FileCoordinationError& error, std::string path) {
    return FileError(error.code, "coordinate access to", std::move(path)).withDescription(error.description());
}

// Works on a copy and leaves this error as it was; an empty text brings back the generated
// sentence.
FileError FileError::withDescription(std::string description) const {
    FileError copy = *this;
    copy.description_ = std::move(description);
    return copy;
}

std::string FileError::description() const {
    if (!description_.empty()) {
        return description_;
    }
    std::string text = "Could not " + (operation_.empty() ? std::string("access") : operation_);
    if (!path_.empty()) {
        // Only the name is shown: "/home/a/notes.md" gives "notes.md".
        auto slash = path_.find_last_of('/');
        text += " \u201C" + (slash == std::string::npos ? path_ : path_.substr(slash + 1)) + "\u201D";
    }
    text += ": " + std::generic_category().message(code_) + ".";
    return text;
}

bool operator==(const FileError& a, const FileError& b) {
    return a.code_ == b.code_ && a.operation_ == b.operation_ && a.path_ == b.path_ && a.description_ == b.description_;
}

} // namespace penvarro::documents
