/*
 * Keeps unsaved text in a private folder, one file per document, so that a later run can bring it
 * back. Callers queue work under a key with record or remove; one background thread takes it out
 * when due and writes or erases the file with lock_ released. An entry goes to a temporary file,
 * is synced and then renamed into place, so an interrupted write leaves the earlier entry as it
 * was. Reading first drains the queue with flush, then checks length and hash, and sets aside what
 * fails. lock_ guards the queue, claims, observers and flags the threads share.
 */
#include "documents/UnsavedTextJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include <glib.h>

#include <nlohmann/json.hpp>

#include "documents/FileError.h"
#include "documents/SaveError.h"
#include "documents/TextFileReader.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

namespace penvarro::documents {

namespace {

const platform::Logger& unsavedTextJournalLog() {
    static const platform::Logger log{"com.penvarro.app", "UnsavedTextJournal"};
    return log;
}

// The first line of every entry; the header (one line of JSON) and the text follow.
constexpr std::string_view kMagic = "penvarro-unsaved-text 1\n";
// Marks a finished entry. Temporary names end in six letters or digits instead, so readAll does
// not take one for an entry.
constexpr const char* kSuffix = ".entry";

// Loops because write may accept fewer bytes than it was given. On failure errno is still that of
// the failed write, and note relies on it.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes many small pieces with few system calls; a large piece goes out as it is.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kSize); }
    void add(std::string_view bytes) {
        if (!ok_) return;
        // Waiting bytes go out first, which keeps the order even when a large piece then bypasses
        // the buffer. With 700,000 bytes waiting and a piece of 400,000, the sum exceeds
        // 1,048,576, so the 700,000 are written and the piece starts the buffer anew.
        if (buffer_.size() + bytes.size() > kSize && !flush()) return;
        if (bytes.size() >= kSize) {
            note(writeAll(fd_, bytes));
        } else {
            buffer_.append(bytes);
        }
    }
    // True when everything added is written.
    bool finish() { return flush(); }
    // Why a write failed (an errno value).
    int error() const { return error_; }

private:
    static constexpr std::size_t kSize = std::size_t{1} << 20;
    bool flush() {
        if (ok_ && !buffer_.empty()) note(writeAll(fd_, buffer_));
        buffer_.clear();
        return ok_;
    }
    // Must run straight after writeAll, before another call can change errno. Only the first
    // failure is kept; add ignores everything after it.
    void note(bool written) {
        if (!written && ok_) error_ = errno;
        ok_ = ok_ && written;
    }
    int fd_;
    std::string buffer_;
    bool ok_ = true;
    int error_ = 0;
};

std::string reasonFor(int code, const char* operation, const std::filesystem::path& path) {
    return saveFailureCause(FileError(code, operation, path.string()));
}

// Closes a descriptor when it goes out of scope.
struct JournalDescriptor {
    int fd = -1;
    explicit JournalDescriptor(int value) : fd(value) {}
    ~JournalDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor number twice, the second time perhaps one that
    // another thread has opened since.
    JournalDescriptor(const JournalDescriptor&) = delete;
    JournalDescriptor& operator=(const JournalDescriptor&) = delete;
};

// The names in the folder open at `folder` (the descriptor stays open).
std::vector<std::string> journalFolderNames(int folder) {
    std::vector<std::string> names;
    // fdopendir takes over its descriptor and closedir closes it, hence the duplicate. The two
    // share one read position, so the listing is rewound before it is read.
    const int listing = ::dup(folder);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// A temporary file of an entry's write: "." and the entry's key, then a random part.
bool isEntryTemporary(const std::string& name) {
    // The prefixes are those of keyForFile and keyForUntitled with a dot in front; a change to
    // either must be made here too.
    return name.starts_with(".file-") || name.starts_with(".untitled-");
}

// Creates a temporary file for `key` in `folder`, 0600, never through a link.
int createEntryTemporary(int folder, const std::string& key, std::string& name) {
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = "." + key + ".";
        // The upper bound is excluded, so the 62 characters are picked by index 0 to 61. A key
        // "file-ab12" might give ".file-ab12.Xy7Qz0".
        for (int i = 0; i < 6; ++i)
            name += letters[static_cast<std::size_t>(g_random_int_range(0, static_cast<gint32>(letters.size())))];
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try; any other failure goes back to the
        // caller with its errno.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string UnsavedTextEntry::key() const {
    // The file decides when an entry has both a file and an untitled ID.
    return file ? UnsavedTextJournal::keyForFile(*file) : UnsavedTextJournal::keyForUntitled(untitledID);
}

// The thread starts in the body, when the members it uses have been constructed.
UnsavedTextJournal::UnsavedTextJournal(std::filesystem::path folder) : folder_(std::move(folder)) {
    thread_ = std::thread([this] { run(); });
}

// Queued work is still done before the thread ends: with stopping_ set, run treats all of it as
// due and returns only once the queue is empty.
UnsavedTextJournal::~UnsavedTextJournal() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::filesystem::path UnsavedTextJournal::defaultFolder() {
    return platform::Paths::stateDir() / "unsaved";
}

const std::shared_ptr<UnsavedTextJournal>& UnsavedTextJournal::shared() {
    static const std::shared_ptr<UnsavedTextJournal> journal = std::make_shared<UnsavedTextJournal>(defaultFolder());
    return journal;
}

// Gives 64 hexadecimal digits. The length is passed along, so NUL bytes in the text are hashed
// like any others.
std::string UnsavedTextJournal::hashOf(std::string_view text) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                             text.size());
    std::string result(hex);
    g_free(hex);
    return result;
}

// Keeps 32 of the 64 digits, which makes a key of 5 + 32 = 37 characters.
std::string UnsavedTextJournal::keyForFile(const platform::FileURL& file) {
    // A name of fixed length that says nothing of the path to someone listing the folder.
    return "file-" + hashOf(file.standardized().path()).substr(0, 32);
}

std::string UnsavedTextJournal::keyForUntitled(const std::string& untitledID) {
    return "untitled-" + hashOf(untitledID).substr(0, 32);
}

// Queues a write for `delay` from now, or for as soon as the thread is free when the delay is zero
// or negative. A key has at most one piece of work waiting, so recording again swaps its contents.
// The file under `replacing` is deleted by write, after the new one is in place.
void UnsavedTextJournal::record(UnsavedTextEntry entry, std::string replacing, std::chrono::milliseconds delay) {
    auto key = entry.key();
    // Replacing an entry by itself is an ordinary rewrite. Left in, the key would make write
    // delete the file it had just renamed into place.
    if (replacing == key) replacing.clear();
    std::optional<std::chrono::steady_clock::time_point> due;
    if (delay.count() > 0) due = std::chrono::steady_clock::now() + delay;
    std::vector<std::string> replaced;
    if (!replacing.empty()) replaced.push_back(replacing);
    {
        std::lock_guard guard(lock_);
        // The claim passes from the old key to the new one under a single lock, so isClaimed
        // cannot find both free in between.
        claimed_.insert(key);
        if (!replacing.empty()) {
            claimed_.erase(replacing);
            // A write of the replaced entry still waiting is not wanted any more; its removal,
            // and that of what it replaced, comes with this write.
            if (auto old = queue_.find(replacing); old != queue_.end()) {
                replaced.insert(replaced.end(), old->second.replacing.begin(), old->second.replacing.end());
                queue_.erase(old);
            }
        }
        if (auto waiting = queue_.find(key); waiting != queue_.end() && waiting->second.entry) {
            // A write of the entry already waits: this one takes its place, but not its time.
            if (!waiting->second.due) {
                // No due time means at once, and that urgency passes to the newer contents.
                due.reset();
            } else if (due && *waiting->second.due < *due) {
                // Recorded at 0 ms with a delay of 1000, an entry is due at 1000. Recorded again
                // at 800 it would be due at 1800 but keeps 1000, so steady recording cannot put
                // the write off for ever.
                due = waiting->second.due;
            }
            replaced.insert(replaced.end(), waiting->second.replacing.begin(), waiting->second.replacing.end());
        }
        // The gathered lists can lead back to this key. If B waits to replace A and A is then
        // recorded replacing B, the list is B, A; A must go, or it would be deleted right after
        // being written.
        std::erase(replaced, key);
        queue_.insert_or_assign(std::move(key), Work{std::move(entry), std::move(replaced), due});
    }
    // The thread may be asleep until a later due time; waking it makes it look at the queue again.
    wake_.notify_one();
}

// True means a queued write has yet to take its text from this very buffer, so it will include
// changes already made there. Buffers are compared by address, not by content.
bool UnsavedTextJournal::writeWaitsFor(const std::string& key, const DocumentContentBuffer& buffer) {
    std::lock_guard guard(lock_);
    // The thread takes a write out of the queue (under this lock) before it takes the text.
    auto waiting = queue_.find(key);
    return waiting != queue_.end() && waiting->second.entry && waiting->second.entry->liveText.get() == &buffer;
}

// Tests and marks in one step, so of two callers with the same key only the first gets true.
// record claims its key as well. Claims live in this object's memory and say nothing about another
// process.
bool UnsavedTextJournal::claim(const std::string& key) {
    std::lock_guard guard(lock_);
    return claimed_.insert(key).second;
}

// Gives up the claim only; the file and any queued work stay, unlike with remove.
void UnsavedTextJournal::release(const std::string& key) {
    std::lock_guard guard(lock_);
    claimed_.erase(key);
}

bool UnsavedTextJournal::isClaimed(const std::string& key) {
    std::lock_guard guard(lock_);
    return claimed_.contains(key);
}

// Gives up the claim and queues the deletion, due at once, in place of any waiting write. A write
// the thread has already taken finishes first and the deletion follows, because one thread does
// both in turn.
void UnsavedTextJournal::remove(const std::string& key) {
    {
        std::lock_guard guard(lock_);
        claimed_.erase(key);
        // What a waiting write of the entry was to replace goes with it.
        std::vector<std::string> replaced;
        // If B was waiting to replace A, removing B has to delete A's file too, or A's text would
        // come back at the next readAll.
        if (auto waiting = queue_.find(key); waiting != queue_.end()) replaced = std::move(waiting->second.replacing);
        queue_.insert_or_assign(key, Work{std::nullopt, std::move(replaced), std::nullopt});
    }
    wake_.notify_one();
}

// Makes the waiting work due and blocks until the queue is empty and the thread is idle. busy_ is
// needed because work leaves the queue before it is written. Work recorded during the wait keeps
// its own delay and is waited for as well. Calling this on the journal's own thread would block
// for ever.
void UnsavedTextJournal::flush() {
    std::unique_lock guard(lock_);
    bool waiting = false;
    for (auto& [key, work] : queue_) {
        waiting = waiting || work.due.has_value();
        work.due.reset();
    }
    if (waiting) wake_.notify_one();
    idle_.wait(guard, [this] { return queue_.empty() && !busy_; });
}

// Observers are held through shared_ptr so that a report can carry them to the main thread without
// copying the functions.
std::uint64_t UnsavedTextJournal::addWriteFailureObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard guard(lock_);
    const auto id = nextObserverID_++;
    failureObservers_.emplace(id, std::make_shared<std::function<void(const std::string&)>>(std::move(observer)));
    return id;
}

// A report already dispatched holds its own reference, so the observer may still be called after
// this returns.
void UnsavedTextJournal::removeWriteFailureObserver(std::uint64_t id) {
    std::lock_guard guard(lock_);
    failureObservers_.erase(id);
}

// An empty function clears the handler. An entry set aside while there is none is not reported
// later, but it does not use up the one report keepAside makes either.
void UnsavedTextJournal::setKeptAsideHandler(std::function<void(const std::filesystem::path&)> handler) {
    std::lock_guard guard(lock_);
    onKeptAside_ = handler ? std::make_shared<std::function<void(const std::filesystem::path&)>>(std::move(handler))
                           : nullptr;
}

// Chooses between putting the text back into its file, bringing it back as an untitled document
// and not offering it. The second value is the reason, worded to follow a mention of the file; it
// is empty when there is nothing to explain, as for a file that is simply gone.
UnsavedTextReturn howUnsavedTextReturns(const UnsavedTextEntry& entry) {
    using Way = UnsavedTextReturn::Way;
    if (!entry.file) return {Way::asUntitled, {}};
    struct stat info {};
    if (::stat(entry.file->path().c_str(), &info) != 0) {
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) return {Way::asUntitled, {}};
        return {Way::asUntitled,
                "it can no longer be read. " + FileError(code, "open", entry.file->path()).description()};
    }
    // Comes before the file is read, so a file this user could not have edited is not opened here.
    if (!UnsavedTextJournal::couldHaveEdited(*entry.file)) return {Way::notOffered, {}};
    if (S_ISDIR(info.st_mode)) return {Way::asUntitled, "it is a folder now."};
    if (!S_ISREG(info.st_mode)) return {Way::asUntitled, "it is no longer an ordinary file."};
    // The whole file is read just to learn whether it still opens and can be saved faithfully; its
    // text is not used.
    auto read = readTextFileAndState(*entry.file);
    if (!read) return {Way::asUntitled, "it can no longer be read. " + read.error().description()};
    if (read->fidelity.isReadOnly()) return {Way::asUntitled, "it no longer holds text that Penvarro can save."};
    return {Way::intoFile, {}};
}

// A missing file counts as editable, while other stat failures do not. An owner counts even
// without write permission, since an owner can restore it with chmod. For others AT_EACCESS makes
// the effective IDs decide, matching the geteuid test.
bool UnsavedTextJournal::couldHaveEdited(const platform::FileURL& url) {
    struct stat info {};
    if (::stat(url.path().c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (info.st_uid == ::geteuid()) return true;
    return ::faccessat(AT_FDCWD, url.path().c_str(), W_OK, AT_EACCESS) == 0;
}

// Returns a descriptor the caller must close, or -1. Without `create`, a missing folder gives -1
// and leaves `failure` empty, which is how readAll tells nothing to read from real trouble.
// Callers reach entries relative to the descriptor, so they stay in the folder checked here even
// if its path is changed meanwhile.
int UnsavedTextJournal::openFolder(bool create, std::string& failure) const {
    const auto parent = folder_.parent_path();
    if (create && !platform::Paths::ensureFolder(parent)) {
        failure = reasonFor(errno, "create", folder_);
        return -1;
    }
    // A link in the folder's place, or in its parent's (the program's own folder), is never
    // followed: what it points to is not the user's private folder.
    auto refuse = [&](int code, const std::filesystem::path& path) {
        // The error code alone may not reveal a link: with O_DIRECTORY it can be ENOTDIR, as for a
        // plain file.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            failure = "Its folder \u201C" + path.string() + "\u201D is a link, which Penvarro does not follow.";
        } else {
            failure = reasonFor(code, "open", folder_);
        }
        return -1;
    };
    // O_NOFOLLOW covers only the last part of a path, so parent and folder are opened in separate
    // steps. A folder given as a bare name, such as "unsaved", has an empty parent path, which
    // becomes the current directory.
    const int above = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (above < 0) {
        const int code = errno;
        if (code == ENOENT && !create) return -1;
        return refuse(code, parent);
    }
    const std::string name = folder_.filename().string();
    if (create && ::mkdirat(above, name.c_str(), 0700) != 0 && errno != EEXIST) {
        failure = reasonFor(errno, "create", folder_);
        ::close(above);
        return -1;
    }
    const int fd = ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Taken before close, which may change errno.
    const int code = errno;
    ::close(above);
    struct stat info {};
    if (fd < 0) {
        if (code == ENOENT && !create) return -1;
        return refuse(code, folder_);
    }
    // Asks the open descriptor rather than the path, so the folder checked is the one that will be
    // used.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        failure = "Its folder \u201C" + folder_.string() + "\u201D belongs to another user.";
        return -1;
    }
    // Only the user may look at what they typed, whatever the folder was made with.
    if ((info.st_mode & 0777) != 0700) ::fchmod(fd, 0700);
    return fd;
}

// Tidies once, then loops, holding lock_ except while it sleeps or works on the disk.
void UnsavedTextJournal::run() {
    ::pthread_setname_np(::pthread_self(), "unsaved-text");
    // A batch thread: its wake-up does not preempt the main thread that queued the work (on a
    // busy machine that cost the typing thread up to a time slice per recorded entry), yet it
    // gets its fair share of the processor, so entries are still written promptly under load.
    const sched_param batch{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
    removeOrphanedTemporaries();
    std::unique_lock guard(lock_);
    // A flush called during start-up can go on from here if nothing is queued.
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            if (stopping_) return;
            continue;
        }
        // The first work that is due (all of it when the journal stops); else wait for the
        // earliest, or for new work.
        auto next = queue_.end();
        std::optional<std::chrono::steady_clock::time_point> earliest;
        const auto now = std::chrono::steady_clock::now();
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            // The first due item in the queue's order is taken, not the one due longest. Only when
            // none is due does the scan reach the end, and then `earliest` is the minimum of all
            // due times.
            if (stopping_ || !it->second.due || *it->second.due <= now) {
                next = it;
                break;
            }
            if (!earliest || *it->second.due < *earliest) earliest = it->second.due;
        }
        if (next == queue_.end()) {
            // The queue is not empty and each item has a later due time, so `earliest` has a
            // value. Whatever ends the sleep, the queue is examined afresh.
            wake_.wait_until(guard, *earliest);
            continue;
        }
        // Once the node is out, record and remove can queue new work for the same key without
        // touching this one. busy_ is set under the same lock, so flush cannot mistake the emptied
        // queue for finished work.
        auto node = queue_.extract(next);
        busy_ = true;
        guard.unlock();
        std::string failure;
        if (node.mapped().entry) {
            const auto started = std::chrono::steady_clock::now();
            failure = write(*node.mapped().entry, node.mapped().replacing);
            // When each entry reached the disk, for a look at a crash afterwards (with
            // G_MESSAGES_DEBUG; the key names no file).
            unsavedTextJournalLog().debug(
                "Wrote entry {} in {} ms{}", node.key(),
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count(),
                failure.empty() ? "" : " (failed)");
        } else {
            erase(node.key());
            for (const auto& replaced : node.mapped().replacing) erase(replaced);
        }
        guard.lock();
        busy_ = false;
        if (node.mapped().entry) {
            // Only the first of a row of failures is reported, and a success starts a new row:
            // after fail, fail, success, fail, the first and the last are reported. Deletions do
            // not count.
            const bool report = !failure.empty() && !failing_;
            failing_ = !failure.empty();
            if (report) {
                std::vector<std::shared_ptr<std::function<void(const std::string&)>>> told;
                for (const auto& [id, observer] : failureObservers_) told.push_back(observer);
                if (!told.empty()) {
                    platform::dispatchToMain([told = std::move(told), failure] {
                        for (const auto& handler : told) (*handler)(failure);
                    });
                }
            }
        }
        if (queue_.empty()) idle_.notify_all();
    }
}

// Deletes temporaries whose write did not reach its rename. run calls this before taking any work,
// so none of them belongs to this journal's own thread.
void UnsavedTextJournal::removeOrphanedTemporaries() {
    std::string failure;
    JournalDescriptor folder(openFolder(false, failure));
    if (folder.fd < 0) return;
    int removed = 0;
    for (const auto& name : journalFolderNames(folder.fd)) {
        if (!isEntryTemporary(name)) continue;
        JournalDescriptor file(::openat(folder.fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (file.fd < 0) continue;
        // A write under way (another instance's) holds its file locked; the lock of a
        // program that died went with it.
        struct stat info {};
        if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) continue;
        if (::unlinkat(folder.fd, name.c_str(), 0) == 0) ++removed;
    }
    if (removed > 0) {
        ::fsync(folder.fd);
        unsavedTextJournalLog().notice("Removed {} unfinished unsaved-text writes of an earlier run", removed);
    }
}

// Returns an empty string on success, else the reason. Runs without lock_ and alters the entry:
// the live buffer is let go and the base hash may be filled in.
std::string UnsavedTextJournal::write(UnsavedTextEntry& entry, const std::vector<std::string>& replacing) {
    std::string failure;
    JournalDescriptor folder(openFolder(true, failure));
    if (folder.fd < 0) {
        unsavedTextJournalLog().error("Cannot keep the unsaved text of {}: {}", platform::priv(entry.displayName),
                                      platform::pub(failure));
        return failure;
    }
    // A write that was due later takes the buffer's text as it is now.
    if (entry.liveText) {
        // The text is fixed once because it is gone through twice, for the hash and for the file;
        // a change between the passes would make readFile reject the entry.
        entry.pendingText = entry.liveText->snapshot();
        entry.liveText.reset();
    }
    // The text as it came: a whole string, or the document's buffer as it held it, taken piece
    // by piece so that an entry of a long text costs no whole copy of it for each write.
    auto eachPiece = [&entry](const std::function<void(std::string_view)>& piece) {
        if (entry.text) {
            if (!entry.text->empty()) piece(*entry.text);
        } else {
            entry.pendingText.forEachPiece(piece);
        }
    };
    // A savedText overrides the base hash the entry came with; without one that hash goes into the
    // header as it is.
    if (entry.savedText) entry.base.textHash = savedTextHash(entry.savedText);

    // The header gives the text's length and hash, so they are taken in a first pass.
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    std::size_t textBytes = 0;
    eachPiece([&](std::string_view piece) {
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(piece.data()), static_cast<gssize>(piece.size()));
        textBytes += piece.size();
    });
    const std::string textHash = g_checksum_get_string(checksum);
    g_checksum_free(checksum);

    nlohmann::json header;
    if (entry.file) header["path"] = entry.file->path();
    if (!entry.untitledID.empty()) header["untitledID"] = entry.untitledID;
    header["displayName"] = entry.displayName;
    header["encoding"] = static_cast<std::uint64_t>(entry.encoding.encoding);
    // This number, like the line ending's, is read back as a position in a list, so the enum
    // values must keep matching the order of allByteOrderMarks and allLineEndings. -1 stands for
    // no mark.
    header["byteOrderMark"] = entry.encoding.byteOrderMark ? static_cast<int>(*entry.encoding.byteOrderMark) : -1;
    header["lossy"] = entry.encoding.isLossyFallback;
    header["lineEnding"] = static_cast<int>(entry.lineEnding);
    header["baseSize"] = entry.base.size;
    header["baseMtimeSec"] = entry.base.mtimeSec;
    header["baseMtimeNsec"] = entry.base.mtimeNsec;
    header["baseTextHash"] = entry.base.textHash;
    header["textBytes"] = textBytes;
    header["textHash"] = textHash;
    // An indent of -1 keeps the JSON on one line, and line breaks inside strings are escaped, so
    // the first newline after it ends the header. Invalid UTF-8 in a string is replaced instead of
    // raising an exception.
    const std::string head = std::string(kMagic) +
                             header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    const std::string target = entry.key() + kSuffix;
    std::string temporary;
    const int fd = createEntryTemporary(folder.fd, entry.key(), temporary);
    if (fd < 0) return reasonFor(errno, "create", folder_);
    // Held while the write runs: a start-up tidying the folder leaves a file it cannot lock.
    ::flock(fd, LOCK_EX);
    BufferedWriter out(fd);
    out.add(head);
    eachPiece([&out](std::string_view piece) { out.add(piece); });
    bool ok = out.finish();
    int code = out.error();
    // Synced before the rename; otherwise the new name could reach the disk ahead of the contents,
    // and a power cut could leave an incomplete entry in place of a good one.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
    }
    // close runs after a failure too, but its error counts only if nothing failed earlier, so the
    // first cause is reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    // Replaces an earlier entry of the same key in a single step.
    if (ok && ::renameat(folder.fd, temporary.c_str(), folder.fd, target.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        unsavedTextJournalLog().error("Cannot keep the unsaved text of {}: {}", platform::priv(entry.displayName),
                                      platform::pub(std::strerror(code)));
        return reasonFor(code, "write", folder_ / target);
    }
    ::fsync(folder.fd);
    // The entries it replaces go only now that the text is on disk under its new name.
    bool removed = false;
    // The unlink stands before `|| removed` on purpose: the other way round, the short circuit
    // would skip every deletion after the first success.
    for (const auto& key : replacing) removed = ::unlinkat(folder.fd, (key + kSuffix).c_str(), 0) == 0 || removed;
    if (removed) ::fsync(folder.fd);
    return {};
}

// Remembers the last hash, so repeated writes against the same saved text compute it once. The
// weak reference does not keep the text alive, and once expired it yields null, so a new text at
// the old address is not taken for the old one. `text` must not be null.
const std::string& UnsavedTextJournal::savedTextHash(const std::shared_ptr<const std::string>& text) {
    if (hashedSavedText_.lock() != text) {
        hashedSavedTextHash_ = hashOf(*text);
        hashedSavedText_ = text;
    }
    return hashedSavedTextHash_;
}

// A missing file is not an error, since the entry may not have been written yet. Other failures
// are logged but not reported to observers.
void UnsavedTextJournal::erase(const std::string& key) {
    std::string failure;
    JournalDescriptor folder(openFolder(false, failure));
    if (folder.fd < 0) return;
    const std::string target = key + kSuffix;
    if (::unlinkat(folder.fd, target.c_str(), 0) == 0) {
        ::fsync(folder.fd);
    } else if (errno != ENOENT) {
        unsavedTextJournalLog().error("Cannot remove the unsaved-text entry {}: {}", platform::pub(key),
                                      platform::pub(std::strerror(errno)));
    }
}

std::optional<UnsavedTextEntry> UnsavedTextJournal::read(const std::string& key) {
    flush();
    std::string failure;
    JournalDescriptor folder(openFolder(false, failure));
    if (folder.fd < 0) return std::nullopt;
    const std::string name = key + kSuffix;
    struct stat info {};
    // An entry that does not exist is an ordinary answer; without this test readFile would log it
    // and try to set it aside.
    if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return readFile(folder.fd, name);
}

// Sorting gives the same order for the same entries on each call, files before untitled documents.
// The names are hashes, so the order says nothing about age.
std::vector<UnsavedTextEntry> UnsavedTextJournal::readAll() {
    flush();
    std::vector<UnsavedTextEntry> entries;
    std::string failure;
    JournalDescriptor folder(openFolder(false, failure));
    if (folder.fd < 0) {
        if (!failure.empty()) {
            unsavedTextJournalLog().error("Unsaved text of earlier sessions is not read: {}", platform::pub(failure));
        }
        return entries;
    }
    std::vector<std::string> names;
    for (auto& name : journalFolderNames(folder.fd)) {
        if (name.starts_with(".") || !name.ends_with(kSuffix)) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (auto entry = readFile(folder.fd, name)) entries.push_back(std::move(*entry));
    }
    return entries;
}

// Returns an entry only when the first line, header, length and hash all hold; otherwise the file
// goes to keepAside with the reason. `folder` stays the caller's to close.
std::optional<UnsavedTextEntry> UnsavedTextJournal::readFile(int folder, const std::string& name) {
    // Never through a link, and never waiting: a pipe or a device in an entry's place is no
    // entry, and opening it must not block.
    JournalDescriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) {
        keepAside(folder, name, std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        keepAside(folder, name, "not a regular file");
        return std::nullopt;
    }
    // Checked before memory is set aside for the contents. The extra 65,536 bytes leave room for
    // the first line and the header.
    if (static_cast<std::uint64_t>(info.st_size) > kMaximumTextFileSize + 65536) {
        keepAside(folder, name, "larger than the largest file that opens");
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // read may return less than was asked for. An error or an early end stops the loop, and the
    // shortened bytes are then caught by the checks below.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);

    if (!bytes.starts_with(kMagic)) {
        keepAside(folder, name, "not an unsaved-text entry");
        return std::nullopt;
    }
    // kMagic is 24 bytes with its newline, so the header starts at offset 24. If the next newline
    // is at 300, the text starts at 301.
    const auto headerEnd = bytes.find('\n', kMagic.size());
    if (headerEnd == std::string::npos) {
        keepAside(folder, name, "cut short");
        return std::nullopt;
    }
    auto header = nlohmann::json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(kMagic.size()),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(headerEnd), nullptr, false);
    if (header.is_discarded() || !header.is_object()) {
        keepAside(folder, name, "damaged header");
        return std::nullopt;
    }
    // at throws when a field is missing, so textBytes, textHash and encoding are required. value
    // falls back to its default for a missing field but still throws for one of the wrong type.
    try {
        UnsavedTextEntry entry;
        auto text = bytes.substr(headerEnd + 1);
        if (text.size() != header.at("textBytes").get<std::size_t>() ||
            hashOf(text) != header.at("textHash").get<std::string>()) {
            keepAside(folder, name, "cut short or damaged text");
            return std::nullopt;
        }
        if (header.contains("path")) entry.file = platform::FileURL(header.at("path").get<std::string>());
        entry.untitledID = header.value("untitledID", std::string());
        if (!entry.file && entry.untitledID.empty()) {
            keepAside(folder, name, "names no document");
            return std::nullopt;
        }
        entry.displayName = header.value("displayName", std::string());
        entry.encoding.encoding = static_cast<StringEncoding>(header.at("encoding").get<std::uint64_t>());
        const int mark = header.value("byteOrderMark", -1);
        // A number outside the list, -1 included, means no mark rather than a damaged entry.
        if (mark >= 0 && mark < static_cast<int>(FileEncoding::allByteOrderMarks().size())) {
            entry.encoding.byteOrderMark = FileEncoding::allByteOrderMarks()[static_cast<std::size_t>(mark)];
        }
        entry.encoding.isLossyFallback = header.value("lossy", false);
        const int ending = header.value("lineEnding", 0);
        entry.lineEnding = ending >= 0 && ending < 3 ? allLineEndings()[static_cast<std::size_t>(ending)]
                                                     : LineEnding::lf;
        entry.base.size = header.value("baseSize", -1LL);
        entry.base.mtimeSec = header.value("baseMtimeSec", 0LL);
        entry.base.mtimeNsec = header.value("baseMtimeNsec", 0LL);
        entry.base.textHash = header.value("baseTextHash", std::string());
        entry.text = std::make_shared<const std::string>(std::move(text));
        return entry;
    } catch (const nlohmann::json::exception&) {
        keepAside(folder, name, "damaged header");
        return std::nullopt;
    }
}

void UnsavedTextJournal::keepAside(int folder, const std::string& name, const std::string& why) {
    // Never deleted: what the user typed may still be in there. Each keeps a name of its own,
    // so a later entry of the same document never takes the place of an earlier one.
    const auto aside = keptAsideFolder();
    ::mkdirat(folder, aside.filename().c_str(), 0700);
    JournalDescriptor asideFolder(
        ::openat(folder, aside.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    bool kept = false;
    std::string keptName = name;
    // The plain name is tried first, then numbered ones: if "file-ab.entry" is taken, the next try
    // is "file-ab.entry.1". RENAME_NOREPLACE tests and moves in one step, and any failure other
    // than a taken name ends the search.
    for (int n = 1; asideFolder.fd >= 0 && n < 10000; ++n) {
        if (::renameat2(folder, name.c_str(), asideFolder.fd, keptName.c_str(), RENAME_NOREPLACE) == 0) {
            kept = true;
            break;
        }
        if (errno != EEXIST) break;
        keptName = name + "." + std::to_string(n);
    }
    // The file is left where it was, so a later readAll will try it again.
    if (!kept) {
        unsavedTextJournalLog().error("Skipped the unsaved-text entry {} ({}); it could not be kept aside",
                                      platform::pub(name), platform::pub(why));
        return;
    }
    ::fsync(asideFolder.fd);
    ::fsync(folder);
    unsavedTextJournalLog().error("Skipped the unsaved-text entry {} ({}); kept in {} as {}", platform::pub(name),
                                  platform::pub(why), platform::priv(aside.string()), platform::pub(keptName));
    // The handler is told once per journal, however many entries are set aside. lock_ is taken
    // here, so callers must not hold it.
    std::shared_ptr<std::function<void(const std::filesystem::path&)>> handler;
    {
        std::lock_guard guard(lock_);
        if (toldKeptAside_ || !onKeptAside_) return;
        toldKeptAside_ = true;
        handler = onKeptAside_;
    }
    platform::dispatchToMain([handler, aside] { (*handler)(aside); });
}

} // namespace penvarro::documents
