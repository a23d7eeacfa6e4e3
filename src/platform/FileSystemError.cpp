/*
 * Pairs an errno value with the attempted operation and its path, and builds the user's sentence
 * from them on request.
 */
#include "platform/FileSystemError.h"

#include <cerrno>
#include <cstring>

namespace penvarro::platform {

// Reads the current errno, so call it before any cleanup that could overwrite the value.
FileSystemError FileSystemError::fromErrno(std::string operation, std::string path) {
    return FileSystemError{errno, std::move(operation), std::move(path)};
}

std::string FileSystemError::reason() const {
    return std::strerror(code);
}

std::string FileSystemError::description() const {
    std::string name = path;
    // "/a/notes.md" becomes "notes.md"; a path ending in a slash stays whole.
    if (auto slash = name.find_last_of('/'); slash != std::string::npos && slash + 1 < name.size()) {
        name = name.substr(slash + 1);
    }
    std::string text = "Could not " + operation;
    if (!name.empty()) text += " \u201C" + name + "\u201D";
    return text + ": " + reason() + ".";
}

} // namespace penvarro::platform
