#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/FileTagSet.h"
#include "platform/Result.h"

namespace penvarro::filetree {

// The tags as the disk holds them: reads and writes the extended attribute of a file or folder
// (`model::FileTagSet::xattrName`). Each call goes to the disk; the tree's loads call it on their
// workers, and `model::FileTagSet` holds what a read gave.
class FileTagStore {
public:
    // Reads the tags of the file at `path` afresh (no caching happens here). A file system
    // without user extended attributes, or a failed read, gives the empty set.
    static model::FileTagSet read(const std::string& path);
    // The raw attribute values of `path`; none when the attribute cannot be read at all.
    static std::optional<model::FileTagSet::ResourceValues> readResourceValues(const std::string& path);

    // Replaces the tags of the file at `path` with `names`, in order (no names: the attribute
    // is removed). A name that is empty or holds a comma, a line break or a NUL byte is
    // refused and nothing is written; a file system without user extended attributes fails
    // with ENOTSUP.
    static platform::Result<void, model::FileTagWriteError> write(const std::string& path,
                                                                  const std::vector<std::string>& names);
};

} // namespace penvarro::filetree
