/*
 * Turns a path's tag attribute into model values and back through direct xattr system calls,
 * keeping no state between calls; reading and writing share one comma-separated text under the
 * model's attribute name.
 */
#include "filetree/FileTagStore.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace penvarro::filetree {

using model::FileTagSet;

std::optional<FileTagSet::ResourceValues> FileTagStore::readResourceValues(const std::string& path) {
    const std::string attribute(FileTagSet::xattrName);
    std::string buffer(256, '\0');
    ssize_t length = -1;
    // A value over 256 bytes fails with ERANGE, so its size is asked and the read repeated: 300
    // bytes gives a 301-byte buffer. The value may grow between the two calls, hence several
    // attempts, but a bounded number.
    for (int attempt = 0; attempt < 4; ++attempt) {
        length = ::getxattr(path.c_str(), attribute.c_str(), buffer.data(), buffer.size());
        if (length >= 0 || errno != ERANGE) break;
        ssize_t needed = ::getxattr(path.c_str(), attribute.c_str(), nullptr, 0);
        // Leaves this call's errno for the check below, so an attribute removed in between counts
        // as no tags.
        if (needed < 0) break;
        buffer.resize(static_cast<std::size_t>(needed) + 1);
    }
    if (length < 0) {
        if (errno != ENODATA) return std::nullopt; // missing file, or a file system without user attributes
        return FileTagSet::valuesOfAttribute({});
    }
    // Cuts the unused NUL padding, which would otherwise be parsed as tag text.
    buffer.resize(static_cast<std::size_t>(length));
    return FileTagSet::valuesOfAttribute(buffer);
}

FileTagSet FileTagStore::read(const std::string& path) {
    return FileTagSet::fromResourceValues(readResourceValues(path));
}

platform::Result<void, model::FileTagWriteError> FileTagStore::write(const std::string& path,
                                                                     const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        // Every name is checked before the disk is touched, so a refusal keeps the old tags.
        if (auto problem = FileTagSet::problemWithTagName(name))
            return platform::failure(model::FileTagWriteError{EINVAL, *problem});
        if (!text.empty()) text += ',';
        text += name;
    }
    const std::string attribute(FileTagSet::xattrName);
    int result = text.empty() ? ::removexattr(path.c_str(), attribute.c_str())
                              : ::setxattr(path.c_str(), attribute.c_str(), text.data(), text.size(), 0);
    if (result != 0) {
        // Saved at once, since later library calls may change errno.
        int code = errno;
        if (text.empty() && code == ENODATA) return {}; // no tags before, none now
        std::string message = code == ENOTSUP ? "This file system cannot store tags."
                                              : std::string("The tags could not be saved: ") + std::strerror(code);
        return platform::failure(model::FileTagWriteError{code, std::move(message)});
    }
    return {};
}

} // namespace penvarro::filetree
