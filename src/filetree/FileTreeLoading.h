#pragma once

#include <optional>
#include <string>
#include <vector>

#include "filetree/FileTreeLoadOptions.h"
#include "model/FileNode.h"
#include "model/SortPreference.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

namespace penvarro::filetree {

// Why a folder could not be listed: the error number of the failed call.
struct FileTreeLoadError {
    int code = 0;

    bool operator==(const FileTreeLoadError&) const = default;
    // The system's text for the error number (no path in it).
    std::string message() const;
    // The error's type name, as breadcrumbs report it.
    static constexpr const char* typeName = "FileTreeLoadError";
};

using FileTreeLoadResult = platform::Result<std::vector<model::FileNode::Ptr>, FileTreeLoadError>;

// How the sidebar controller reads folders into tree nodes. Both calls run on the main thread
// and do their file-system work on a worker; the nodes they return belong to the caller.
class FileTreeLoading {
public:
    virtual ~FileTreeLoading() = default;

    // The folder's entries as new nodes, filtered and sorted, chains of sole subfolders
    // pre-read, folder signatures filled in. Fails when the folder itself cannot be listed.
    virtual platform::Task<FileTreeLoadResult> loadChildren(platform::FileURL folder, model::SortPreference preference,
                                                            FileTreeLoadOptions options) = 0;
    // A new, expanded node for the folder with its children read anew and the folders that
    // were open below `previous` opened (and read) again. A folder that cannot be listed gives
    // a node whose children are absent.
    virtual platform::Task<std::optional<model::FileNode::Ptr>> refreshTree(platform::FileURL folder,
                                                                            model::FileNode::Ptr previous,
                                                                            model::SortPreference preference,
                                                                            FileTreeLoadOptions options) = 0;
};

} // namespace penvarro::filetree
