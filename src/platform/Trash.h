#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystemError.h"
#include "platform/Result.h"

namespace penvarro::platform {

// The desktop's Trash (freedesktop.org Trash specification), with the one thing the
// toolkit's trash call lacks: it says where the item went, so the move can be undone.
// - Items on the home Trash's file system go to the home Trash ($XDG_DATA_HOME/Trash);
//   others to their mount's top-directory Trash: $topdir/.Trash/$uid when $topdir/.Trash is a
//   real folder with the sticky bit, else $topdir/.Trash-$uid (made 0700 when missing), which
//   must be a real folder owned by the user with mode 0700. Anything else is refused, so no
//   other user can redirect trashed files into a folder they control.
// - The ".trashinfo" file is created first (O_CREAT|O_EXCL picks a unique name), then the item
//   moves into "files/" without replacing anything. Nothing is ever deleted: without a usable
//   Trash the move fails and the item stays where it is.
// Thread-safe; blocks on the disk.
class Trash {
public:
    // The mount that holds a path.
    struct Mount {
        std::string mountPoint;
        bool readOnly = false;
    };
    // Finds the mount of an existing path.
    using MountLookup = std::function<std::optional<Mount>(const std::string& path)>;

    // The mount of `path` from /proc/self/mountinfo (the longest mount point above its real path).
    static std::optional<Mount> systemMount(const std::string& path);

    // The Trash of the process: home Trash under Paths::xdgDataHome(), system mounts.
    static Trash& standard();

    // A Trash with a given home Trash folder (empty: Paths::xdgDataHome()/Trash, read on each
    // call) and mount lookup (tests make a temp folder a mount's top).
    explicit Trash(std::string homeTrash = {}, MountLookup lookup = systemMount);

    // The home Trash folder.
    std::string homeTrash() const;

    // Moves `path` to the Trash and returns the path of the trashed item ("…/files/NAME").
    // Errors: the item is missing, is a Trash or lies inside one (EINVAL), no usable Trash, or
    // the failing call; the item is left in place on every failure.
    Result<std::string, FileSystemError> trash(const std::string& path) const;

    // Moves a trashed item (a path returned by trash) back to `to` without replacing anything
    // there, then removes its ".trashinfo".
    Result<void, FileSystemError> restore(const std::string& trashedPath, const std::string& to) const;

    // The Trash folders that serve the file system of `path` (the home Trash when it is on the
    // same file system; the top-directory Trash folders of its mount). May name folders that
    // do not exist yet. Empty when nothing can be determined.
    std::vector<std::string> trashDirectories(const std::string& path) const;

private:
    std::optional<std::string> usableTopDirectoryTrash(const std::string& topDirectory, bool create) const;

    std::string homeTrash_;
    MountLookup lookup_;
};

} // namespace penvarro::platform
