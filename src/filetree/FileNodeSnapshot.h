#pragma once

#include <optional>
#include <vector>

#include "model/CompactOptional.h"
#include "model/FileNode.h"
#include "model/FileOpenability.h"
#include "model/FileTagSet.h"
#include "platform/FileURL.h"

namespace penvarro::filetree {

// One tree entry as read off the main thread: a plain value that may cross threads. The
// file tree's nodes are built from these on the main thread.
struct FileNodeSnapshot {
    platform::FileURL url;
    bool isDirectory = false;
    bool isPackage = false;
    model::FileOpenability openability = model::FileOpenability::textEditor;
    model::FileTagSet fileTags;
    model::OptionalDate contentModificationDate;
    model::OptionalDate creationDate;
    // Absent: not read. Empty: read, and there are none.
    model::BoxedOptional<std::vector<FileNodeSnapshot>> children;
    // The folder and its chain of sole subfolders as found on disk; absent for files.
    model::BoxedOptional<std::vector<platform::FileURL>> cachedDiskCompactSignature;

    bool isFolder() const { return isDirectory && !isPackage; }
};

} // namespace penvarro::filetree
