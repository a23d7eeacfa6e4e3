/*
 * Remembers a file or folder as a small byte record and finds it again later. Creation stores the
 * device, inode, birth time, standardized path and mount point. Resolving decodes the record and
 * tries, in order, the same item at the old path, the same item under another name in that folder,
 * and a different item of the same kind at the old path. Results after the first step are marked
 * stale. Only when all three fail does the mount check choose between a missing volume and a
 * missing file.
 */
#include "platform/Bookmark.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/FileURL.h"
#include "platform/Log.h"
#include "platform/PathText.h"
#include "platform/Trash.h"

namespace penvarro::platform {

namespace {

const Logger& bookmarkLog() {
    static const Logger log{"com.penvarro.app", "URLBookmark"};
    return log;
}

constexpr std::uint8_t kMagic[4] = {'P', 'V', 'B', 'K'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kHasBirthTime = 1, kIsDirectory = 2;

// The birth fields count only when `hasBirthTime` is set; `sameItem` ignores them otherwise.
struct Identity {
    std::uint64_t device = 0, inode = 0;
    bool hasBirthTime = false;
    std::int64_t birthSeconds = 0;
    std::uint32_t birthNanoseconds = 0;
    bool isDirectory = false;
};

struct Record {
    Identity identity;
    std::string path;
    std::string mountPoint;
};

std::optional<Identity> identityOf(int dirFd, const char* path) {
    struct statx st {};
    // A symbolic link is identified as itself, not as what it points to. On failure errno is left
    // for the caller, and `create` reads it.
    if (::statx(dirFd, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return std::nullopt;
    Identity id;
    // Major and minor share one number: major 8, minor 1 gives 0x800000001.
    id.device = (std::uint64_t(st.stx_dev_major) << 32) | st.stx_dev_minor;
    id.inode = st.stx_ino;
    id.isDirectory = S_ISDIR(st.stx_mode);
    // The mask tells whether the file system really supplied the birth time that was asked for.
    if (st.stx_mask & STATX_BTIME) {
        id.hasBirthTime = true;
        id.birthSeconds = st.stx_btime.tv_sec;
        id.birthNanoseconds = st.stx_btime.tv_nsec;
    }
    return id;
}

// Inode numbers are reused after deletion: with a birth time both must match; without one
// (file systems that do not report it) the kind must at least be the same.
bool sameItem(const Identity& recorded, const Identity& found) {
    if (recorded.device != found.device || recorded.inode != found.inode) return false;
    if (recorded.hasBirthTime && found.hasBirthTime) {
        return recorded.birthSeconds == found.birthSeconds && recorded.birthNanoseconds == found.birthNanoseconds;
    }
    return recorded.isDirectory == found.isDirectory;
}

// Lowest byte first whatever the machine's own order, matching `Reader::get`; in the 32-bit form
// 258 becomes 02 01 00 00.
void put64(Bookmark::Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}
void put32(Bookmark::Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}
void putText(Bookmark::Bytes& out, const std::string& text) {
    put32(out, std::uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A read past the end doesn't throw: it clears `ok`, which nothing sets again, so `decode` can
// read all the fields and check once at the end.
struct Reader {
    const Bookmark::Bytes& data;
    std::size_t pos = 0;
    bool ok = true;
    std::uint64_t get(int bytes) {
        if (pos + bytes > data.size()) {
            ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value |= std::uint64_t(data[pos + i]) << (8 * i);
        pos += bytes;
        return value;
    }
    std::string text() {
        auto size = get(4);
        // The length comes from the data, so it is compared with what is left before any byte is
        // copied.
        if (!ok || pos + size > data.size()) {
            ok = false;
            return {};
        }
        std::string value(data.begin() + pos, data.begin() + pos + size);
        pos += size;
        return value;
    }
};

std::optional<Record> decode(const Bookmark::Bytes& data) {
    // The size test comes first so that the magic, version and flags bytes exist before they are
    // looked at. Reading then starts at 5, the flags byte.
    if (data.size() < 6 || std::memcmp(data.data(), kMagic, 4) != 0 || data[4] != kVersion) return std::nullopt;
    Reader reader{data, 5};
    Record record;
    auto flags = reader.get(1);
    record.identity.hasBirthTime = flags & kHasBirthTime;
    record.identity.isDirectory = flags & kIsDirectory;
    record.identity.device = reader.get(8);
    record.identity.inode = reader.get(8);
    record.identity.birthSeconds = std::int64_t(reader.get(8));
    record.identity.birthNanoseconds = std::uint32_t(reader.get(4));
    record.path = reader.text();
    record.mountPoint = reader.text();
    // Leftover bytes are refused as well as missing ones, and the path must be absolute so that it
    // doesn't depend on the working directory.
    if (!reader.ok || reader.pos != data.size() || record.path.empty() || record.path.front() != '/') {
        return std::nullopt;
    }
    return record;
}

bool systemIsMounted(const std::string& mountPoint) {
    if (mountPoint == "/") return true;
    auto mount = Trash::systemMount(mountPoint);
    struct stat st {};
    // A mount folder can outlive its volume, so an existing path isn't enough: if the lookup for
    // "/media/usb" answers "/", the volume counts as absent.
    return mount && mount->mountPoint == mountPoint && ::stat(mountPoint.c_str(), &st) == 0;
}

} // namespace

std::string BookmarkError::description() const {
    switch (kind) {
    case Kind::noSuchFile: return "The file doesn\u2019t exist.";
    case Kind::volumeNotAvailable: return "The volume is not available.";
    case Kind::corrupted: return "The bookmark data is corrupted.";
    case Kind::other: break;
    }
    return std::string("The bookmark could not be resolved: ") + std::strerror(code) + ".";
}

Result<Bookmark::Bytes, BookmarkError> Bookmark::create(const std::string& path, bool recordMountPoint) {
    std::string standard = FileURL::standardizePath(path);
    auto identity = identityOf(AT_FDCWD, standard.c_str());
    if (!identity) {
        int code = errno;
        return failure(
            BookmarkError{code == ENOENT ? BookmarkError::Kind::noSuchFile : BookmarkError::Kind::other, code});
    }
    // Without a mount point "/" is stored, which `systemIsMounted` accepts at once, so a lost item
    // is then reported as a missing file, not a missing volume.
    auto mount = recordMountPoint ? Trash::systemMount(standard) : std::nullopt;
    // The order must match `decode`. Path "/a" on "/" takes 45 bytes: 6 of header, 28 of identity,
    // then 4+2 and 4+1 of text.
    Bytes out(kMagic, kMagic + 4);
    out.push_back(kVersion);
    out.push_back(
        std::uint8_t((identity->hasBirthTime ? kHasBirthTime : 0) | (identity->isDirectory ? kIsDirectory : 0)));
    put64(out, identity->device);
    put64(out, identity->inode);
    put64(out, std::uint64_t(identity->birthSeconds));
    put32(out, identity->birthNanoseconds);
    putText(out, standard);
    putText(out, mount ? mount->mountPoint : std::string("/"));
    return out;
}

Result<Bookmark::Resolution, BookmarkError> Bookmark::resolve(const Bytes& data, const MountCheck& isMounted) {
    auto record = decode(data);
    if (!record) return failure(BookmarkError{BookmarkError::Kind::corrupted, 0});
    const auto& recorded = record->identity;

    auto atPath = identityOf(AT_FDCWD, record->path.c_str());
    if (atPath && sameItem(recorded, *atPath)) return Resolution{record->path, false};

    // Renamed within its folder while nobody watched.
    std::string parent = parentPathOf(record->path);
    if (int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        // On success the stream owns the descriptor and closedir closes it, so only the failed
        // branch closes it directly.
        if (DIR* dir = ::fdopendir(dirFd)) {
            std::optional<std::string> found;
            while (struct dirent* entry = ::readdir(dir)) {
                if (entry->d_ino != recorded.inode) continue; // cheap filter before statx
                const char* name = entry->d_name;
                // The folder's own entry and its parent's are skipped, or a match could yield a
                // path ending in "." or "..".
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                auto identity = identityOf(dirFd, name);
                if (identity && sameItem(recorded, *identity)) {
                    found = joinPath(parent, name);
                    break;
                }
            }
            ::closedir(dir);
            if (found) return Resolution{*found, true};
        } else {
            ::close(dirFd);
        }
    }

    // Deleted and made again under the same name: the path still names a folder (or file) of
    // the same kind, so the pin follows the name, and the caller renews the data.
    if (atPath && atPath->isDirectory == recorded.isDirectory) return Resolution{record->path, true};

    // A caller's check, when given, replaces the system lookup.
    bool mounted = isMounted ? isMounted(record->mountPoint) : systemIsMounted(record->mountPoint);
    if (!mounted) return failure(BookmarkError{BookmarkError::Kind::volumeNotAvailable, ENODEV});
    return failure(BookmarkError{BookmarkError::Kind::noSuchFile, ENOENT});
}

Result<ResolvedBookmark, BookmarkError> resolveBookmark(const Bookmark::Bytes& data,
                                                        const Bookmark::MountCheck& isMounted) {
    auto resolved = Bookmark::resolve(data, isMounted);
    if (!resolved) return failure(resolved.error());
    if (resolved->isStale) bookmarkLog().notice("Bookmark is stale, resolved to: {}", priv(resolved->path));
    return ResolvedBookmark{resolved->path, resolved->isStale, false};
}

} // namespace penvarro::platform
