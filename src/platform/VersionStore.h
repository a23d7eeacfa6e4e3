#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

struct sqlite3;

namespace penvarro::platform {

// One stored version of a file.
struct StoredVersion {
    // 16 random bytes; opaque, unique per version. Also the archived form callers keep.
    std::string identifier;
    // The file holding the version's bytes; never changed once written.
    std::filesystem::path contentPath;
    // When the version was stored; none when unknown (then it counts as the distant past).
    std::optional<std::chrono::system_clock::time_point> date;
    // The number of bytes in the content file.
    std::uint64_t size = 0;

    friend bool operator==(const StoredVersion&, const StoredVersion&) = default;
};

// A stored version's content file, open for reading; closes itself.
class StoredVersionContent {
public:
    StoredVersionContent(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~StoredVersionContent();
    StoredVersionContent(StoredVersionContent&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    StoredVersionContent& operator=(StoredVersionContent&&) = delete;
    StoredVersionContent(const StoredVersionContent&) = delete;
    StoredVersionContent& operator=(const StoredVersionContent&) = delete;

    int fd() const { return fd_; }
    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// What went wrong inside the store, for logs and failure records.
struct VersionStoreError {
    std::string domain; // "SQLite", "POSIX" or "VersionStore"
    int code = 0;
    std::string description;
};

// The per-file version store: earlier contents of files, kept as one content file per version
// plus an SQLite index of (file path, date, size, content file, identifier).
//
// Layout of the folder (0700; every file in it 0600):
//   index.sqlite      the index (WAL mode)
//   content/          one file per version, named after the identifier in hex
//   store.lock        adds hold it shared, the orphan sweep at open exclusively
//   damaged-<time>/   an index that failed to open or check, set aside with its content
//
// Adding writes and syncs the content file first and only then inserts its row in a
// transaction, so a crash leaves at worst a content file without a row; the next open removes
// such files (only names the store makes). Versions are keyed by the file's path: renames made
// through the program's file operations carry them along (relocate); a rename by another
// program loses the link. Nothing is ever pruned.
//
// The store only ever reads regular files that sit directly in its own content folder under a
// name it makes, with no other name (one link) and owned by the user: a row naming anything else
// (another folder, an absolute path, a symbolic link, a hard link to another file, another
// user's file, a pipe or a device planted in content/) is skipped when listing, and content is
// opened without following links and without blocking, then judged again on the open file.
//
// Any thread: operations on the index are serialised by a lock; content files are written
// outside it.
class VersionStore {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The points of an add at which a test can stop the process.
    enum class AddStep {
        contentWritten, // the content file is complete and synced; no row yet
        rowInserted,    // the row is inserted; the transaction is not yet committed
    };

    struct Options {
        // The date of new versions; the system clock when empty.
        Clock clock;
        // Opens the index read-only: listing works, every add is refused.
        bool readOnly = false;
        // Called at each step of an add (tests stop the process there).
        std::function<void(AddStep)> onAddStep;
    };

    // The program's store folder: Paths::dataDir()/versions.
    static std::filesystem::path defaultFolder();

    // A store in `folder`. Nothing is opened until the first operation (or isAvailable).
    explicit VersionStore(std::filesystem::path folder);
    VersionStore(std::filesystem::path folder, Options options);
    virtual ~VersionStore();
    VersionStore(const VersionStore&) = delete;
    VersionStore& operator=(const VersionStore&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path indexPath() const { return folder_ / "index.sqlite"; }
    std::filesystem::path contentFolder() const { return folder_ / "content"; }

    // Opens the index when it is not open yet (creating the folder and a fresh index, setting
    // a damaged one aside); true when the store can be used. A failed open is retried by the
    // next operation.
    bool isAvailable();

    // The stored versions of the file at `itemPath` (a standardised path, any bytes), oldest
    // addition first. A row whose content is not one of the store's own content files is left
    // out (and logged); one whose file is merely missing is listed.
    Result<std::vector<StoredVersion>, VersionStoreError> otherVersions(std::string_view itemPath);

    // Opens a version's content for reading: a regular file directly inside the content folder,
    // named as the store names them, reached from the store's folder without following a
    // symbolic link, with one link and owned by the user (checked on the opened file); a pipe or
    // device there is refused without waiting on it.
    Result<StoredVersionContent, VersionStoreError> openContent(const StoredVersion& version) const;

    // Stores the bytes of the file at `contentsPath` as a new version of `itemPath`, dated by
    // the clock. The contents file is copied, never moved or changed.
    Result<StoredVersion, VersionStoreError> addVersion(std::string_view itemPath,
                                                        const std::filesystem::path& contentsPath);

    // Moves the versions of `fromPath`, and of everything inside it when it is a folder, to
    // the same place under `toPath`; the number of versions moved.
    Result<std::size_t, VersionStoreError> relocate(std::string_view fromPath, std::string_view toPath);

    // Whether the file's versions also live in a cloud store. There is none here: always false.
    virtual bool isUbiquitous(std::string_view itemPath) const;
    // Asks the cloud store for versions that exist only there; `completion` may run on any
    // thread, at any later time. There is none here: it answers at once with no versions.
    virtual void requestNonlocalVersions(
        std::string_view itemPath,
        std::function<void(Result<std::vector<StoredVersion>, VersionStoreError>)> completion);

private:
    bool openLocked();
    bool openIndexLocked(bool& damaged);
    void closeLocked();
    void setAsideLocked();
    void removeOrphansLocked();
    std::chrono::system_clock::time_point now() const;

    std::filesystem::path folder_;
    Options options_;
    std::mutex mutex_; // guards db_
    sqlite3* db_ = nullptr;
};

} // namespace penvarro::platform
