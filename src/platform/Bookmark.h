#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace penvarro::platform {

// Why a bookmark could not be made or resolved. The three kinds stay apart on purpose: an
// unplugged drive must never look like a deleted folder, and unreadable data must never look
// like either.
struct BookmarkError {
    enum class Kind {
        noSuchFile,         // the item is gone (ENOENT)
        volumeNotAvailable, // the item's file system is not mounted
        corrupted,          // the data is of an unknown version or does not decode
        other,              // any other failure (errno in `code`)
    };
    Kind kind = Kind::other;
    int code = 0; // errno where there is one

    // "The file doesn't exist.", "The volume is not available.", "The bookmark data is corrupted.", …
    std::string description() const;
    friend bool operator==(const BookmarkError&, const BookmarkError&) = default;
};

// A plain bookmark of a file or folder: its path, the identity of the item (device, inode and
// birth time where the file system reports one) and its mount point, as an opaque, versioned
// blob. Resolving finds the item at its path, or again after a rename within its old parent
// folder. Items moved to another folder while nobody watched are not found.
class Bookmark {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Resolution {
        std::string path;
        bool isStale = false; // the item was found elsewhere, or is not the recorded item
    };

    // Whether a mount point is mounted now (seam for tests; default: /proc/self/mountinfo).
    using MountCheck = std::function<bool(const std::string& mountPoint)>;

    // Bookmark data of the item at `path` (standardised, links in the path kept). Without
    // `recordMountPoint` the mount table is not read (faster; "/" is recorded, so resolving
    // never reports an unmounted volume).
    static Result<Bytes, BookmarkError> create(const std::string& path, bool recordMountPoint = true);

    // Finds the item again:
    // 1. the recorded path holds the recorded item → that path, not stale;
    // 2. an entry of the recorded parent folder is the recorded item (same device and inode, and
    //    same birth time; without a recorded birth time, also a folder when it was one) → its
    //    path, stale;
    // 3. the recorded path holds another item of the same kind (deleted and made again) → that
    //    path, stale, so the caller re-creates the data;
    // 4. the recorded mount point is not mounted → volumeNotAvailable;
    // 5. otherwise noSuchFile. Undecodable data → corrupted.
    static Result<Resolution, BookmarkError> resolve(const Bytes& data, const MountCheck& isMounted = {});
};

// What resolving a pin's bookmark data gives.
struct ResolvedBookmark {
    std::string url;                             // the standardised path the data resolved to
    bool isStale = false;                        // the data should be made again from `url`
    bool didStartAccessingSecurityScope = false; // always false: no access scopes here
};

// Bookmark::resolve for a pin, logging "Bookmark is stale, resolved to: …" (category
// "URLBookmark") when the data is stale. Errors are passed on unchanged. May block on the disk.
Result<ResolvedBookmark, BookmarkError> resolveBookmark(const Bookmark::Bytes& data,
                                                        const Bookmark::MountCheck& isMounted = {});

} // namespace penvarro::platform
