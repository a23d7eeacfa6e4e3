/*
 * Keeps earlier contents of files as randomly named copies and finds them again through SQLite
 * rows keyed by path. Operations on the index take mutex_ and go through openLocked, which on
 * first use checks the database, sets a damaged one aside and sweeps leftover content files; the
 * methods ending in Locked rely on their caller holding that mutex. An add has a fixed order:
 * shared file lock, copy, sync, then the row under mutex_. The sweep wants the same file lock
 * exclusively. Listing vets each row's file, and openContent vets it again on the opened
 * descriptor, because the folder can change between the two calls.
 */
#include "platform/VersionStore.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/Paths.h"

namespace penvarro::platform {

namespace {

const Logger& versionStoreLog() {
    static const Logger log{"com.penvarro.app", "VersionStore"};
    return log;
}

constexpr std::size_t kIdentifierBytes = 16;

// Takes the code as an argument because cleanup calls such as close may overwrite errno; callers
// with something to release save it first.
VersionStoreError posixError(int code, std::string_view what) {
    return {"POSIX", code, std::string(what) + ": " + std::strerror(code)};
}

// SQLite keeps only the message of the latest call on a connection, so build the error before
// running anything else on `db`, a ROLLBACK included. Without a connection the text comes from the
// code alone.
VersionStoreError sqliteError(sqlite3* db, int code, std::string_view what) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return {"SQLite", code, std::string(what) + ": " + message};
}

VersionStoreError unavailableError() {
    return {"VersionStore", 1, "The version store is not available"};
}

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case here.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // SQL that holds no statement prepares with SQLITE_OK but leaves a null pointer, hence both
    // tests.
    bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
    int prepareCode() const { return rc_; }
    sqlite3_stmt* get() const { return stmt_; }

    void bindBlob(int index, std::string_view bytes) {
        // A zero-length blob must still be a blob, not NULL.
        sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    void bindText(int index, std::string_view text) {
        // The length is passed explicitly, so the view need not end in a null byte.
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's buffer may go away
        // before step().
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bindInt(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    int step() { return sqlite3_step(stmt_); }

    // The size is asked for after the data because fetching the data may convert the column and
    // change its length. SQLite returns a null pointer for a zero-length blob as well as for NULL,
    // so both come back as an empty string.
    std::string blobColumn(int column) const {
        const void* data = sqlite3_column_blob(stmt_, column);
        int size = sqlite3_column_bytes(stmt_, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
    }
    std::string textColumn(int column) const {
        const unsigned char* data = sqlite3_column_text(stmt_, column);
        int size = sqlite3_column_bytes(stmt_, column);
        return data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Runs SQL without parameters (schema and pragmas only).
int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::string hexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Iterating as unsigned char keeps bytes from 0x80 up from turning into negative indexes. Byte
    // 0xAF gives 'a' (0xAF >> 4 = 10) and then 'f' (0xAF & 0xF = 15), so a 16-byte identifier
    // becomes 32 characters.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

// The content files the store makes: the identifier in lower-case hex.
bool isContentFileName(std::string_view name) {
    // Exactly 32 characters from 0-9 and a-f pass. A name with a slash, a dot or an upper-case
    // letter fails, so an accepted name is always a single path component.
    if (name.size() != kIdentifierBytes * 2) return false;
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from what is filled. On false, errno still holds the reason and part of `out` may have been
// written.
bool randomBytes(char* out, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t n = ::getrandom(out + filled, count - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

// The cast truncates towards zero: 1,234,567 ns is stored as 1,234 µs, which fromMicroseconds
// turns back into 1,234,000 ns. A listed date can therefore be slightly coarser than the one
// addVersion returned.
std::int64_t toMicroseconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

std::chrono::system_clock::time_point fromMicroseconds(std::int64_t us) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::microseconds(us)));
}

// Makes `folder` (and parents) and narrows it to its owner: it holds copies of documents.
bool ensurePrivateFolder(const std::filesystem::path& folder) {
    if (!Paths::ensureFolder(folder)) return false;
    struct stat st {};
    // lstat does not follow links, so a symbolic link standing where the folder should be is
    // refused even when it points to a folder.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 0777) != 0700) ::chmod(folder.c_str(), 0700);
    return true;
}

void syncFolder(const std::filesystem::path& folder) {
    // Syncing a folder makes the names created in it durable; syncing a file covers its bytes but
    // not necessarily its entry. This is best effort: a failure is not reported.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Copies everything from `in` to `out`; the number of bytes, or the errno.
Result<std::uint64_t, int> copyAll(int in, int out) {
    std::uint64_t total = 0;
    bool kernelCopy = true;
    while (kernelCopy) {
        // Null offsets make the kernel use and advance both descriptors' own positions. That lets
        // the buffered loop below take over midway: if 1000 bytes were copied before EXDEV, read()
        // starts at byte 1000 and `total` goes on from 1000.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
        if (n > 0) {
            total += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return total;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
            // Not supported between these files: copy through a buffer, from where it stopped.
            kernelCopy = false;
            break;
        }
        return failure(errno);
    }
    std::array<char, 1 << 16> buffer;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return total;
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        const char* p = buffer.data();
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
            // write() may accept only part of the buffer, so the rest is offered again until
            // `left` reaches 0; only then is the next block read.
            ssize_t w = ::write(out, p, left);
            if (w < 0) {
                if (errno == EINTR) continue;
                return failure(errno);
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        total += static_cast<std::uint64_t>(n);
    }
}

// A shared or exclusive hold on store.lock, on its own open file (flock locks belong to the
// open file, so two holders in one process must not share one).
class StoreLock {
public:
    // Waits for the lock unless `operation` includes LOCK_NB, in which case a conflicting holder
    // makes flock fail at once. Either failure leaves held() false, which callers must test before
    // relying on the lock.
    StoreLock(const std::filesystem::path& path, int operation) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, operation) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~StoreLock() {
        // Closing the descriptor also releases the flock, as nothing here duplicates it.
        if (fd_ >= 0) ::close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The store's content folder, opened for lookups from the store's folder without following a
// symbolic link at either step; -1 with errno set when that fails.
int openContentFolder(const std::filesystem::path& folder) {
    // O_NOFOLLOW guards only the last component of a path, so the store folder and "content" are
    // opened one after the other, the second relative to the first. O_PATH descriptors cannot be
    // read from but serve as the base for fstatat and openat.
    const int store = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (store < 0) return -1;
    const int content = ::openat(store, "content", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved because close() may change errno, which callers read when the result is -1.
    const int code = errno;
    ::close(store);
    errno = code;
    return content;
}

// Whether `st` is a content file as the store writes them: a regular file with a single name,
// owned by this user. Another name for it (a hard link to one of the user's files planted in
// content/) or another owner means the store did not write it, and its bytes are not a version.
bool isOwnContentFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

// Whether a row's content may be listed: a name the store makes, for one of its own content
// files in the content folder (`contentFolder`, -1 when it could not be opened, with
// `folderError`) or for none at all (a version whose file is gone is shown as unavailable).
// Looked at without opening it, so a planted pipe or device is never touched.
bool isListableContent(int contentFolder, int folderError, const std::string& name) {
    if (!isContentFileName(name)) return false;
    // With no content folder, every version's file is merely missing and its row may be shown. Any
    // other reason for failing to open the folder, such as a link in its place, hides the rows.
    if (contentFolder < 0) return folderError == ENOENT;
    struct stat st {};
    if (::fstatat(contentFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno != ELOOP;
    return isOwnContentFile(st);
}

// Result codes that say the index file itself is unusable (as opposed to busy or out of space).
bool isDamage(int code) {
    // Extended result codes carry the primary code in the low byte: SQLITE_CORRUPT_INDEX is 779,
    // and 779 & 0xFF is 11, SQLITE_CORRUPT. SQLITE_ERROR counts as damage because preparing a
    // statement against a table that lacks a column reports it.
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_CANTOPEN ||
           primary == SQLITE_ERROR || primary == SQLITE_MISMATCH || primary == SQLITE_SCHEMA;
}

} // namespace

StoredVersionContent::~StoredVersionContent() {
    // A moved-from object holds -1, so each descriptor is closed once, by its last owner.
    if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path VersionStore::defaultFolder() {
    return Paths::dataDir() / "versions";
}

VersionStore::VersionStore(std::filesystem::path folder) : VersionStore(std::move(folder), Options()) {}

VersionStore::VersionStore(std::filesystem::path folder, Options options)
    : folder_(std::move(folder)), options_(std::move(options)) {}

VersionStore::~VersionStore() {
    std::lock_guard guard(mutex_);
    closeLocked();
}

// Dates new versions only; the stamp on a set-aside folder comes from the system clock directly.
std::chrono::system_clock::time_point VersionStore::now() const {
    return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

bool VersionStore::isAvailable() {
    std::lock_guard guard(mutex_);
    return openLocked();
}

void VersionStore::closeLocked() {
    // Unlike sqlite3_close, the _v2 form accepts statements that are not yet finalized and
    // completes the close once they are gone.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// A non-null db_ means the index has passed every check in openIndexLocked, so later calls return
// at once. Read-only mode stops after opening: it creates no folder, sweeps nothing and sets
// nothing aside.
bool VersionStore::openLocked() {
    if (db_) return true;
    if (options_.readOnly) {
        bool damaged = false;
        return openIndexLocked(damaged);
    }
    if (!ensurePrivateFolder(folder_) || !ensurePrivateFolder(contentFolder())) {
        versionStoreLog().error("Cannot create the version store folder: errno {}", errno);
        return false;
    }
    bool damaged = false;
    if (openIndexLocked(damaged)) {
        removeOrphansLocked();
        return true;
    }
    if (!damaged) return false;
    // Keep the damaged index and its content for inspection; start afresh.
    setAsideLocked();
    // setAsideLocked moved the content folder away with the index, so it has to be made again. The
    // new one starts empty, which is why no sweep follows the second open.
    if (!ensurePrivateFolder(contentFolder())) return false;
    damaged = false;
    if (openIndexLocked(damaged)) return true;
    versionStoreLog().error("Cannot start a fresh version index after setting the damaged one aside");
    return false;
}

// Sets db_ only when every step has succeeded. `damaged` tells the caller whether setting the
// index aside and retrying makes sense; for a busy or full database it stays false, and the files
// are left alone.
bool VersionStore::openIndexLocked(bool& damaged) {
    const std::filesystem::path path = indexPath();
    struct stat st {};
    // Remembered from before the file is created below: a file made by this very call is never
    // reported as damaged by `fail`.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && !options_.readOnly) {
        // Created here so that it is owner-only from the start; SQLite's -wal and -shm files
        // take the index file's mode.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // EEXIST means another process created the index between the lstat and this open; its file
        // is then used as it is.
        if (fd < 0 && errno != EEXIST) {
            versionStoreLog().error("Cannot create the version index: errno {}", errno);
            return false;
        }
        if (fd >= 0) ::close(fd);
    }
    // SQLITE_OPEN_CREATE is left out, so SQLite itself never creates the index with a mode of its
    // own choosing.
    const int flags = (options_.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW |
                      SQLITE_OPEN_FULLMUTEX;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    auto fail = [&](int code, std::string_view what) {
        // Logged before the close because the message belongs to the connection. Some callers
        // still have a live Statement at this point, which sqlite3_close_v2 tolerates.
        versionStoreLog().error("Version index {} failed: {} ({})", pub(what),
                                pub(db ? sqlite3_errmsg(db) : sqlite3_errstr(code)), code);
        if (db) sqlite3_close_v2(db);
        damaged = exists && isDamage(code) && !options_.readOnly;
        return false;
    };
    if (rc != SQLITE_OK) return fail(rc, "open");
    sqlite3_extended_result_codes(db, 1);
    // Waits up to 5000 ms for another connection's lock before a statement gives up with
    // SQLITE_BUSY, a code that isDamage does not count.
    sqlite3_busy_timeout(db, 5000);
    // Checked before anything is written, so a damaged index is set aside as it was found.
    {
        Statement check(db, "PRAGMA quick_check");
        if (!check.ok()) return fail(check.prepareCode(), "check");
        rc = check.step();
        if (rc != SQLITE_ROW) return fail(rc, "check");
        // A sound database yields the single row "ok"; otherwise the rows describe the problems
        // found, and the first one is logged.
        if (check.textColumn(0) != "ok") {
            versionStoreLog().error("Version index check failed: {}", pub(check.textColumn(0)));
            sqlite3_close_v2(db);
            damaged = !options_.readOnly;
            return false;
        }
    }
    if (!options_.readOnly) {
        if ((rc = execute(db, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return fail(rc, "journal mode");
        if ((rc = execute(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(rc, "synchronous mode");
        // Rows are never deleted here, so `id` grows with each insert and ordering by it gives the
        // order of addition. The UNIQUE constraint on `content` also provides the index that the
        // sweep's lookups use.
        rc = execute(db, "CREATE TABLE IF NOT EXISTS versions ("
                         " id INTEGER PRIMARY KEY,"
                         " item BLOB NOT NULL,"
                         " identifier BLOB NOT NULL UNIQUE,"
                         " date INTEGER,"
                         " size INTEGER NOT NULL,"
                         " content TEXT NOT NULL UNIQUE);"
                         "CREATE INDEX IF NOT EXISTS versions_item ON versions(item);");
        if (rc != SQLITE_OK) return fail(rc, "schema");
    }
    // Every statement the store uses must compile against what is there.
    for (const char* sql : {"SELECT identifier, date, size, content FROM versions WHERE item = ?1 ORDER BY id",
                            "INSERT INTO versions (item, identifier, date, size, content) VALUES (?1, ?2, ?3, ?4, ?5)",
                            "UPDATE versions SET item = ?1 WHERE id = ?2"}) {
        Statement probe(db, sql);
        // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, whatever its columns. If
        // one lacks `size`, the SELECT fails to prepare with SQLITE_ERROR, which isDamage accepts,
        // and an index that existed before is set aside.
        if (!probe.ok()) return fail(probe.prepareCode(), "schema check");
    }
    db_ = db;
    return true;
}

// Moves everything into a new owner-only folder by rename, so nothing is copied. If that folder
// cannot be made, the files stay in place and the retry in openLocked meets the same index again.
void VersionStore::setAsideLocked() {
    char stamp[32] = "unknown";
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    struct tm tmv {};
    if (::gmtime_r(&t, &tmv)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tmv);
    std::string suffix(3, '\0');
    if (!randomBytes(suffix.data(), suffix.size())) suffix = "\x01\x02\x03";
    const std::filesystem::path aside = folder_ / ("damaged-" + std::string(stamp) + "-" + hexOf(suffix));
    if (::mkdir(aside.c_str(), 0700) != 0) {
        versionStoreLog().error("Cannot set the damaged version index aside: errno {}", errno);
        return;
    }
    // The -wal file can hold committed changes not yet in the main file, so it has to travel with
    // its index and must not be left beside a fresh one. Not all of these names need exist, hence
    // ENOENT is ignored.
    for (const char* name :
         {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm", "index.sqlite-journal", "content"}) {
        const std::filesystem::path from = folder_ / name;
        if (::rename(from.c_str(), (aside / name).c_str()) != 0 && errno != ENOENT) {
            versionStoreLog().error("Cannot move {} of the damaged version index aside: errno {}", pub(name), errno);
        }
    }
    versionStoreLog().error("The version index was damaged; set aside as {} and started afresh",
                            pub(aside.filename().string()));
}

void VersionStore::removeOrphansLocked() {
    // Another process adding right now holds the lock shared: its content file may not have its
    // row yet. Then the sweep waits for a later open.
    StoreLock lock(folder_ / "store.lock", LOCK_EX | LOCK_NB);
    // The attempt must not wait: this runs under mutex_, while addVersion holds the lock shared
    // and then asks for mutex_, so waiting here could leave both stuck.
    if (!lock.held()) return;
    DIR* dir = ::opendir(contentFolder().c_str());
    if (!dir) return;
    Statement has(db_, "SELECT 1 FROM versions WHERE content = ?1");
    if (!has.ok()) {
        ::closedir(dir);
        return;
    }
    std::size_t removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        // Skips "." and ".." as well as anything a user put there; only names of the store's own
        // form are candidates for removal.
        if (!isContentFileName(name)) continue;
        // A statement that has been stepped must be reset before SQLite accepts new bindings.
        sqlite3_reset(has.get());
        has.bindText(1, name);
        const int rc = has.step();
        if (rc == SQLITE_ROW) continue;
        if (rc != SQLITE_DONE) break; // cannot tell: keep everything
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    if (removed > 0) versionStoreLog().notice("Removed {} version content files left without an index entry", removed);
}

Result<std::vector<StoredVersion>, VersionStoreError> VersionStore::otherVersions(std::string_view itemPath) {
    std::lock_guard guard(mutex_);
    if (!openLocked()) return failure(unavailableError());
    Statement select(db_, "SELECT identifier, date, size, content FROM versions WHERE item = ?1 ORDER BY id");
    if (!select.ok()) return failure(sqliteError(db_, select.prepareCode(), "list"));
    select.bindBlob(1, itemPath);
    const int contentFolderFd = openContentFolder(folder_);
    // Captured at once, before other calls can change errno; isListableContent needs it to tell a
    // missing folder from an unusable one.
    const int folderError = contentFolderFd < 0 ? errno : 0;
    std::vector<StoredVersion> versions;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        std::string name = select.textColumn(3);
        if (!isListableContent(contentFolderFd, folderError, name)) {
            versionStoreLog().error("Skipped a stored version whose content is not a file of the store: {}",
                                    priv(name));
            continue;
        }
        StoredVersion v;
        v.identifier = select.blobColumn(0);
        if (sqlite3_column_type(select.get(), 1) != SQLITE_NULL) {
            v.date = fromMicroseconds(sqlite3_column_int64(select.get(), 1));
        }
        // Size and date come from the row, not from the file, so they are filled in even when the
        // content file is missing.
        v.size = static_cast<std::uint64_t>(sqlite3_column_int64(select.get(), 2));
        v.contentPath = contentFolder() / name;
        versions.push_back(std::move(v));
    }
    if (contentFolderFd >= 0) ::close(contentFolderFd);
    // An error partway discards the versions gathered so far instead of passing off a shortened
    // list as complete. A path with no rows is a success with an empty vector.
    if (rc != SQLITE_DONE) return failure(sqliteError(db_, rc, "list"));
    return versions;
}

// Uses neither db_ nor mutex_, so it works without an open index and never waits for an index
// operation.
Result<StoredVersionContent, VersionStoreError> VersionStore::openContent(const StoredVersion& version) const {
    const std::string name = version.contentPath.filename().string();
    // The parent is compared as a path, without touching the disk, so a version listed by a store
    // in another folder is refused. The lookups below then use only the bare name, relative to the
    // opened folder.
    if (version.contentPath.parent_path() != contentFolder() || !isContentFileName(name)) {
        return failure(VersionStoreError{"VersionStore", 2, "The version's content is not a file of the store"});
    }
    const int folder = openContentFolder(folder_);
    if (folder < 0) return failure(posixError(errno, "open content folder"));
    auto refuse = [&](int code, std::string_view what) -> Result<StoredVersionContent, VersionStoreError> {
        ::close(folder);
        return failure(posixError(code, what));
    };
    // Looked at before it is opened: opening a device may already do something.
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return refuse(errno, "content");
    if (!S_ISREG(st.st_mode)) return refuse(EINVAL, "content is not a regular file");
    // Non-blocking in case it was swapped for a pipe meanwhile: the check below then refuses it.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(errno, "open content");
    ::close(folder);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat fails, `st` still holds the regular file seen in the earlier look, so errno
        // is the reason. When fstat succeeded, the opened file is of another type and EINVAL
        // stands for that.
        const int code = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return failure(posixError(code, "content is not a regular file"));
    }
    // Judged on what was opened, so a file swapped in after the look above is judged too.
    if (!isOwnContentFile(st)) {
        ::close(fd);
        return failure(posixError(EPERM, "content is not a file the store wrote"));
    }
    // O_NONBLOCK was wanted only for the open, so it is cleared before the descriptor passes to
    // the returned object, which then owns it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return StoredVersionContent(fd, static_cast<std::uint64_t>(st.st_size));
}

Result<StoredVersion, VersionStoreError> VersionStore::addVersion(std::string_view itemPath,
                                                                  const std::filesystem::path& contentsPath) {
    // Opening first makes sure the folders exist for the lock and the content file. mutex_ is
    // released again on return, so other threads can use the index during a long copy.
    if (!isAvailable()) return failure(unavailableError());

    int in = ::open(contentsPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failure(posixError(errno, "open contents"));
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(in);
        return failure(posixError(code, "contents are not a regular file"));
    }

    StoredVersion version;
    version.identifier.resize(kIdentifierBytes);
    if (!randomBytes(version.identifier.data(), kIdentifierBytes)) {
        int code = errno;
        ::close(in);
        return failure(posixError(code, "identifier"));
    }
    const std::string name = hexOf(version.identifier);
    version.contentPath = contentFolder() / name;

    // Held until the row is committed, so that an open elsewhere does not take the content
    // file for a crash's leftover.
    StoreLock lock(folder_ / "store.lock", LOCK_SH);
    if (!lock.held()) {
        int code = errno;
        ::close(in);
        return failure(posixError(code, "lock"));
    }

    // O_EXCL makes a name that is already taken an error, so an existing version is never
    // overwritten.
    int out = ::open(version.contentPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        int code = errno;
        ::close(in);
        return failure(posixError(code, "create content file"));
    }
    auto copied = copyAll(in, out);
    ::close(in);
    int syncError = 0;
    if (copied && ::fsync(out) != 0) syncError = errno;
    // close() can report a delayed write error, so it counts as a failed write, but an earlier
    // copy or sync error keeps precedence. In each case the incomplete file is removed.
    if (::close(out) != 0 && syncError == 0 && copied) syncError = errno;
    if (!copied || syncError != 0) {
        ::unlink(version.contentPath.c_str());
        return failure(posixError(copied ? syncError : copied.error(), "write content file"));
    }
    // The entry in the folder is synced before the row is inserted, so that a committed row does
    // not outlive the name it points to.
    syncFolder(contentFolder());
    version.size = *copied;
    version.date = now();
    if (options_.onAddStep) options_.onAddStep(AddStep::contentWritten);

    std::lock_guard guard(mutex_);
    auto refuse = [&](int code, std::string_view what) -> Result<StoredVersion, VersionStoreError> {
        // The error is built first, since ROLLBACK would replace the connection's message. After a
        // failed BEGIN there is no transaction, and the ROLLBACK's own error is ignored.
        VersionStoreError error = sqliteError(db_, code, what);
        execute(db_, "ROLLBACK");
        ::unlink(version.contentPath.c_str());
        return failure(std::move(error));
    };
    if (!openLocked()) {
        ::unlink(version.contentPath.c_str());
        return failure(unavailableError());
    }
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not in the middle of the transaction.
    int rc = execute(db_, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return refuse(rc, "begin");
    {
        Statement insert(db_,
                         "INSERT INTO versions (item, identifier, date, size, content) VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!insert.ok()) return refuse(insert.prepareCode(), "insert");
        // The path is bound as a blob, as in every other statement here: SQLite never treats a
        // text value and a blob as equal, so mixing the two would make lookups miss.
        insert.bindBlob(1, itemPath);
        insert.bindBlob(2, version.identifier);
        insert.bindInt(3, toMicroseconds(*version.date));
        insert.bindInt(4, static_cast<std::int64_t>(version.size));
        insert.bindText(5, name);
        rc = insert.step();
        if (rc != SQLITE_DONE) return refuse(rc, "insert");
    }
    // Called with mutex_ held, unlike the contentWritten step, so this callback must not call a
    // method that locks the store.
    if (options_.onAddStep) options_.onAddStep(AddStep::rowInserted);
    rc = execute(db_, "COMMIT");
    if (rc != SQLITE_OK) return refuse(rc, "commit");
    return version;
}

// Rewrites only the `item` column: content files, identifiers and dates stay as they are. Versions
// already kept under the target path remain, and both sets are then listed together by `id`. A
// failure rolls back every move.
Result<std::size_t, VersionStoreError> VersionStore::relocate(std::string_view fromPath, std::string_view toPath) {
    std::lock_guard guard(mutex_);
    if (!openLocked()) return failure(unavailableError());
    if (fromPath == toPath) return std::size_t(0);
    std::string prefix(fromPath);
    // The closing slash keeps siblings out: with "/a/b" the prefix is "/a/b/", which matches
    // "/a/b/c" but not "/a/bc".
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');

    int rc = execute(db_, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return failure(sqliteError(db_, rc, "begin"));
    auto refuse = [&](int code, std::string_view what) -> Result<std::size_t, VersionStoreError> {
        VersionStoreError error = sqliteError(db_, code, what);
        execute(db_, "ROLLBACK");
        return failure(std::move(error));
    };
    // New paths are collected before any update, because a moved row could match the query again:
    // moving "/a/b" to "/a/b/c" turns "/a/b/x" into "/a/b/c/x", which is still inside "/a/b".
    std::vector<std::pair<std::int64_t, std::string>> moves;
    {
        // substr on a blob counts bytes, so paths that are not valid UTF-8 match too.
        Statement select(db_, "SELECT id, item FROM versions WHERE item = ?1 OR "
                              "(length(item) > ?3 AND substr(item, 1, ?3) = ?2)");
        if (!select.ok()) return refuse(select.prepareCode(), "relocate");
        select.bindBlob(1, fromPath);
        select.bindBlob(2, prefix);
        select.bindInt(3, static_cast<std::int64_t>(prefix.size()));
        while ((rc = select.step()) == SQLITE_ROW) {
            std::string item = select.blobColumn(1);
            // Rows matched by prefix are longer than the prefix, so equal length means the path
            // itself. Otherwise the part after the prefix is kept: moving "/a/b" to "/x", the item
            // "/a/b/c" loses 5 bytes and becomes "/x/c".
            std::string moved = item.size() == fromPath.size()
                                    ? std::string(toPath)
                                    : std::string(toPath) + (toPath.ends_with('/') ? "" : "/") +
                                          item.substr(prefix.size());
            moves.emplace_back(sqlite3_column_int64(select.get(), 0), std::move(moved));
        }
        if (rc != SQLITE_DONE) return refuse(rc, "relocate");
    }
    {
        Statement update(db_, "UPDATE versions SET item = ?1 WHERE id = ?2");
        if (!update.ok()) return refuse(update.prepareCode(), "relocate");
        for (const auto& [id, item] : moves) {
            sqlite3_reset(update.get());
            update.bindBlob(1, item);
            update.bindInt(2, id);
            rc = update.step();
            if (rc != SQLITE_DONE) return refuse(rc, "relocate");
        }
    }
    rc = execute(db_, "COMMIT");
    if (rc != SQLITE_OK) return refuse(rc, "commit");
    return moves.size();
}

bool VersionStore::isUbiquitous(std::string_view) const {
    return false;
}

void VersionStore::requestNonlocalVersions(
    std::string_view, std::function<void(Result<std::vector<StoredVersion>, VersionStoreError>)> completion) {
    // Runs on the calling thread before this method returns and without mutex_ held, so the
    // completion may call back into the store.
    if (completion) completion(std::vector<StoredVersion>{});
}

} // namespace penvarro::platform
