/*
 * Keeps a synced copy of a file's original bytes while the file is rewritten in place, and at a
 * later start uses it to undo a write that was cut short. RecoveryCopy::keep stores the copy first
 * and the record second; the caller then writes the file and calls discard, which removes them in
 * the opposite order. recoverInterruptedWrites parses the records left behind, passes over those
 * whose program still runs, and compares hashes to decide between dropping the copy, writing it
 * back and keeping it. Restored paths can be put on a process-wide list, from which an entry is
 * taken once.
 */
#include "documents/InterruptedWriteRecovery.h"

#include "documents/FileBytes.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <glib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace penvarro::documents {

namespace {

// Part of the record format: parseRecord checks the number of block hashes against it and
// looksLikeAnInterruptedWrite cuts the file by it. Changing it calls for a new kFormatLine, as
// records left by an earlier run would otherwise be measured in the wrong blocks.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr const char* kRecordSuffix = ".record";
constexpr const char* kCopySuffix = ".copy";
constexpr const char* kFormatLine = "penvarro-recovery 1";

const platform::Logger& interruptedWriteRecoveryLog() {
    static const platform::Logger log{"com.penvarro.app", "InterruptedWriteRecovery"};
    return log;
}

// Closes the descriptor on every way out of a function, early returns included.
struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};

std::string sha256(std::string_view bytes) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                             bytes.size());
    // GLib hands over a newly allocated string, so it is copied and then released with g_free.
    std::string result(hex);
    g_free(hex);
    return result;
}

// An fsync of a file does not cover its name in the folder, so new entries need this too if they
// are to survive a power loss. Best effort: failures are ignored and not reported.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// When this process started (clock ticks since boot), to tell a live instance from a pid reused.
std::string processStartTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    // The program name stands in parentheses and may itself hold spaces or ")", so fields are
    // counted from the last ")". In "812 (a) b) S 1" what follows is "S 1", and S is field 3.
    auto close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Field 3 (state) is the first after the name; the start time is field 22.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) return field;
    }
    return {};
}

// O_EXCL makes an existing name fail with EEXIST instead of being overwritten, and keep() relies
// on that to try another name. After any other failure a partly written file may remain, which the
// caller has to remove.
bool writeFileSynced(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    Closer closer{fd};
    return writeAllBytes(fd, bytes) && ::fsync(fd) == 0;
}

struct Record {
    std::string path;
    unsigned long long device = 0, inode = 0;
    pid_t pid = 0;
    std::string processStart;
    std::string originalHash;
    std::uint64_t originalSize = 0;
    std::string newHash;
    std::uint64_t newSize = 0;
    std::vector<std::string> newBlockHashes;
};

std::string formatRecord(const Record& record) {
    std::string text = std::string(kFormatLine) + "\n";
    text += "device " + std::to_string(record.device) + "\n";
    text += "inode " + std::to_string(record.inode) + "\n";
    text += "pid " + std::to_string(record.pid) + "\n";
    text += "process-start " + record.processStart + "\n";
    text += "original-sha256 " + record.originalHash + "\n";
    text += "original-size " + std::to_string(record.originalSize) + "\n";
    text += "new-sha256 " + record.newHash + "\n";
    text += "new-size " + std::to_string(record.newSize) + "\n";
    for (const auto& hash : record.newBlockHashes) text += "new-block " + hash + "\n";
    // Last and to the end: a path may hold any byte but NUL.
    text += "path " + record.path;
    return text;
}

// Gives nullopt for an unknown first line, a line without a line break or space, a number that
// makes the conversion throw, or a required key that is missing. Unknown keys are skipped. A
// repeated key replaces the earlier value, while new-block lines add up in order.
std::optional<Record> parseRecord(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kFormatLine) return std::nullopt;
    Record record;
    std::map<std::string, bool> seen;
    // Offset just past the first line and its break. From here the text is cut by position, so
    // that the path can be taken whole.
    std::size_t consumed = line.size() + 1;
    while (consumed < text.size()) {
        // Tested before the search for a line break, because the path runs to the end of the text
        // and may contain line breaks itself.
        if (text.compare(consumed, 5, "path ") == 0) {
            record.path = text.substr(consumed + 5);
            seen["path"] = true;
            break;
        }
        auto end = text.find('\n', consumed);
        if (end == std::string::npos) return std::nullopt;
        std::string entry = text.substr(consumed, end - consumed);
        consumed = end + 1;
        auto space = entry.find(' ');
        if (space == std::string::npos) return std::nullopt;
        std::string key = entry.substr(0, space);
        std::string value = entry.substr(space + 1);
        try {
            if (key == "device")
                record.device = std::stoull(value);
            else if (key == "inode")
                record.inode = std::stoull(value);
            else if (key == "pid")
                record.pid = static_cast<pid_t>(std::stol(value));
            else if (key == "process-start")
                record.processStart = value;
            else if (key == "original-sha256")
                record.originalHash = value;
            else if (key == "original-size")
                record.originalSize = std::stoull(value);
            else if (key == "new-sha256")
                record.newHash = value;
            else if (key == "new-size")
                record.newSize = std::stoull(value);
            else if (key == "new-block")
                record.newBlockHashes.push_back(value);
            else
                continue;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        seen[key] = true;
    }
    // pid and process-start may be absent: they then stay 0 and empty, and processIsRunning
    // answers false for such a record.
    for (const char* key : {"path", "device", "inode", "original-sha256", "original-size", "new-sha256", "new-size"}) {
        if (!seen[key]) return std::nullopt;
    }
    // Rounds up: 150000 bytes need (150000 + 65535) / 65536 = 3 blocks, and an empty new text
    // needs none. With more hashes than that, newSize - start in looksLikeAnInterruptedWrite would
    // wrap around below zero.
    if (record.newBlockHashes.size() != (record.newSize + kBlockSize - 1) / kBlockSize) return std::nullopt;
    return record;
}

// True when `file` is what an in-place write of the new text over `original` leaves when it is
// cut short: the new text's first blocks, then (from somewhere inside the first block that
// differs) the original's bytes, with zeros where the reserved space went past the original.
bool looksLikeAnInterruptedWrite(std::string_view file, std::string_view original, const Record& record) {
    // Example: the original has 100000 bytes, the new text 150000, the file was extended to 150000
    // and the write stopped at byte 80000. Block 0 matches and block 1 does not, so verified is
    // 65536. Going back from the end, zeros down to 100000 and original bytes down to 80000 bring
    // tail to 80000, or lower where bytes happen to agree. The limit is min(131072, 150000) =
    // 131072, so the answer is true.
    const std::size_t oldSize = original.size();
    const std::size_t newSize = record.newSize;
    // The file is cut to the new length only after every byte is written; before that it is
    // at least the original's length and at most the longer of the two.
    if (file.size() < oldSize || file.size() > std::max(oldSize, newSize)) return false;
    std::size_t block = 0;
    for (; block < record.newBlockHashes.size(); ++block) {
        const std::size_t start = block * kBlockSize;
        const std::size_t length = std::min(kBlockSize, newSize - start);
        // A block is hashed only if it lies wholly inside the file; a file too short for it ends
        // the count here.
        if (start + length > file.size() || sha256(file.substr(start, length)) != record.newBlockHashes[block]) {
            break;
        }
    }
    // The last block may be short: three blocks of a 150000-byte text would reach 196608, which is
    // cut to 150000. When all blocks match, tail has to come down to newSize, so the remainder of
    // a longer original must be intact.
    const std::size_t verified = std::min(block * kBlockSize, newSize);
    // Everything after the write's last byte is the original's (or the reservation's zeros).
    std::size_t tail = file.size();
    while (tail > verified) {
        const std::size_t at = tail - 1;
        const char expected = at < oldSize ? original[at] : '\0';
        if (file[at] != expected) break;
        --tail;
    }
    // The bytes in between were written by the cut-short write: they lie within one block
    // of the new text.
    return tail <= std::min(verified + kBlockSize, std::max<std::size_t>(newSize, verified));
}

bool processIsRunning(pid_t pid, const std::string& start) {
    // A record under this process's own pid counts as abandoned, so recovery has to run before
    // this process begins any in-place write. Values of zero and below would make kill address
    // process groups.
    if (pid <= 0 || pid == ::getpid()) return false;
    // Signal 0 sends nothing and only tests whether the pid exists. EPERM still means that a
    // process is there, so only ESRCH counts as gone.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    // A live pid is not enough, as numbers are reused: a recorded start of 5000 against 91000 now
    // means another program. An unknown start time counts as not running.
    return !start.empty() && processStartTime(pid) == start;
}

bool processIsRunning(const Record& record) {
    return processIsRunning(record.pid, record.processStart);
}

// Copies and records are named "w<pid>.<process start>.<random>" after the program that keeps
// them, so that what a write left behind can be told to be abandoned without its record.
std::string namePrefix(pid_t pid, const std::string& start) {
    return "w" + std::to_string(pid) + "." + start + ".";
}

struct Owner {
    pid_t pid = 0;
    std::string start;
};

// The program that made the copy or record named `name`; none for names of another form.
std::optional<Owner> ownerOf(const std::string& name) {
    if (name.size() < 2 || name[0] != 'w') return std::nullopt;
    const auto firstDot = name.find('.', 1);
    if (firstDot == std::string::npos) return std::nullopt;
    const auto secondDot = name.find('.', firstDot + 1);
    if (secondDot == std::string::npos) return std::nullopt;
    const std::string pid = name.substr(1, firstDot - 1);
    const std::string start = name.substr(firstDot + 1, secondDot - firstDot - 1);
    // At most 18 digits, so std::stol cannot overflow a 64-bit long. When the start time could not
    // be read, a name begins like "w812.." and its empty second part fails here; recovery then
    // goes by the file's age.
    auto digits = [](const std::string& text) {
        return !text.empty() && text.size() < 19 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(pid) || !digits(start)) return std::nullopt;
    return Owner{static_cast<pid_t>(std::stol(pid)), start};
}

// No lock guards this list, so the functions that use it have to stay on one thread.
std::vector<std::string>& restoredFiles() {
    static std::vector<std::string> files;
    return files;
}

// Opened without O_CREAT or O_TRUNC: a file that is gone is not made anew, and the present bytes
// stay until overwriteInPlace starts on them.
bool writeBackInPlace(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Closer closer{fd};
    bool changed = false;
    return overwriteInPlace(fd, bytes, changed);
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

platform::Result<RecoveryCopy, FileError> RecoveryCopy::keep(const std::string& path, std::string_view newBytes) {
    return keep(path, newBytes, platform::Paths::recoveryDir());
}

platform::Result<RecoveryCopy, FileError> RecoveryCopy::keep(const std::string& path, std::string_view newBytes,
                                                             const std::filesystem::path& folder) {
    if (!platform::Paths::ensureFolder(folder)) {
        return platform::failure(FileError::fromErrno("create the recovery folder", folder.string()));
    }
    // Read through one descriptor, so the copy and the identity recorded are of one file.
    auto original = readFileBytesAndState(path, std::numeric_limits<std::uint64_t>::max());
    if (!original) return platform::failure(original.error());

    std::filesystem::path copyPath;
    std::filesystem::path recordPath;
    std::filesystem::path pendingRecordPath;
    Record record;
    // Made absolute because recovery runs in another process, whose working folder may differ.
    record.path = std::filesystem::absolute(path).string();
    record.device = original->signature.device;
    record.inode = original->signature.inode;
    record.pid = ::getpid();
    record.processStart = processStartTime(record.pid);
    // Reads pid and processStart through the reference, so both must be set before a call. Each
    // call draws a new UUID.
    auto name = [&record] {
        char* uuid = g_uuid_string_random();
        std::string text = namePrefix(record.pid, record.processStart) + uuid;
        g_free(uuid);
        return text;
    };
    record.originalHash = sha256(original->bytes);
    record.originalSize = original->bytes.size();
    record.newHash = sha256(newBytes);
    record.newSize = newBytes.size();
    // substr shortens the last block to what is left: 150000 bytes are hashed as 65536, 65536 and
    // 18928.
    for (std::size_t start = 0; start < newBytes.size(); start += kBlockSize) {
        record.newBlockHashes.push_back(sha256(newBytes.substr(start, kBlockSize)));
    }

    // The copy first: a record always has its copy complete beside it.
    bool copied = false;
    int copyError = 0;
    // Only a name clash is worth another try, eight attempts at most; an error such as a full disk
    // ends the loop at once.
    for (int attempt = 0; attempt < 8 && !copied; ++attempt) {
        const std::string stem = name();
        copyPath = folder / (stem + kCopySuffix);
        recordPath = folder / (stem + kRecordSuffix);
        pendingRecordPath = folder / (stem + kRecordSuffix + ".new");
        copied = writeFileSynced(copyPath, original->bytes);
        copyError = copied ? 0 : errno;
        // Another copy under that name (a forked process draws the same names): try another.
        if (!copied && copyError != EEXIST) break;
    }
    if (!copied) {
        // After EEXIST the file at copyPath is somebody else's copy and must stay. After another
        // error it may be the partial copy of this call.
        if (copyError != EEXIST) removeQuietly(copyPath);
        return platform::failure(FileError(copyError, "keep a recovery copy of", path));
    }
    // Written under ".record.new" and renamed once synced, so that a name ending in ".record"
    // stands for a completely written record.
    if (!writeFileSynced(pendingRecordPath, formatRecord(record)) ||
        ::rename(pendingRecordPath.c_str(), recordPath.c_str()) != 0) {
        // Taken before the removals, which may change errno.
        auto error = FileError::fromErrno("keep a recovery copy of", path);
        removeQuietly(pendingRecordPath);
        removeQuietly(copyPath);
        return platform::failure(error);
    }
    // Comes after the rename, so that one sync covers both new names. The caller must not touch
    // the file before this function has returned.
    syncFolder(folder);
    return RecoveryCopy(copyPath, recordPath);
}

void RecoveryCopy::discard() {
    // The paths are cleared below, so a second call does nothing.
    if (recordPath_.empty()) return;
    // If the program dies between the two removals, a lone copy is left, which recovery clears
    // away. The other order would leave a record without its copy, which is reported as kept at
    // every start.
    removeQuietly(recordPath_);
    removeQuietly(copyPath_);
    recordPath_.clear();
    copyPath_.clear();
}

RecoverySummary recoverInterruptedWrites() {
    return recoverInterruptedWrites(platform::Paths::recoveryDir());
}

void noteFilesRestoredAfterInterruptedWrites(const std::vector<std::string>& paths) {
    auto& files = restoredFiles();
    files.insert(files.end(), paths.begin(), paths.end());
}

bool takeFileRestoredAfterInterruptedWrite(const std::string& path) {
    auto& files = restoredFiles();
    // Compares exact strings, and keep() records absolute paths, so a relative spelling of the
    // same file is not found. Erasing one entry makes the answer true once per noted path.
    auto found = std::find(files.begin(), files.end(), path);
    if (found == files.end()) return false;
    files.erase(found);
    return true;
}

RecoverySummary recoverInterruptedWrites(const std::filesystem::path& folder) {
    RecoverySummary summary;
    std::error_code error;
    // Without the folder there is nothing to recover, and the summary stays at zero.
    if (!std::filesystem::is_directory(folder, error)) return summary;
    std::vector<std::filesystem::path> records;
    std::vector<std::filesystem::path> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        // 7 is the length of ".record". A pending ".record.new" does not end that way and goes to
        // the others. Names are collected first because the loops below delete entries from this
        // folder.
        if (name.size() > 7 && name.ends_with(kRecordSuffix)) {
            records.push_back(entry.path());
        } else {
            others.push_back(entry.path());
        }
    }
    for (const auto& recordPath : records) {
        const auto stem = recordPath.filename().string().substr(0, recordPath.filename().string().size() - 7);
        const auto copyPath = folder / (stem + kCopySuffix);
        auto recordText = readFileBytes(recordPath.string(), 16 * 1024 * 1024);
        auto record = recordText ? parseRecord(*recordText) : std::nullopt;
        if (!record) {
            interruptedWriteRecoveryLog().error("Unreadable recovery record {}; kept",
                                                platform::pub(recordPath.filename().string()));
            ++summary.kept;
            continue;
        }
        // A live instance may be in the middle of this write, so its record is neither touched nor
        // counted.
        if (processIsRunning(*record)) continue;
        auto copy = readFileBytes(copyPath.string(), std::numeric_limits<std::uint64_t>::max());
        // Checked before the file itself is looked at, so that only bytes with the recorded hash
        // can be written back. A damaged copy therefore keeps its record even if the file is
        // whole.
        if (!copy || sha256(*copy) != record->originalHash) {
            interruptedWriteRecoveryLog().error("Recovery copy {} is missing or damaged; its record is kept",
                                                platform::pub(copyPath.filename().string()));
            ++summary.kept;
            continue;
        }
        // Leaves record and copy where they are, so the case is examined, logged and counted again
        // at the next start.
        auto keep = [&](const char* why) {
            interruptedWriteRecoveryLog().error(
                "A write of {} was interrupted and the file {}; the original text is kept in {}",
                platform::priv(record->path), why, platform::pub(copyPath.string()));
            ++summary.kept;
        };
        auto current = readFileBytesAndState(record->path, std::numeric_limits<std::uint64_t>::max());
        if (!current) {
            keep("cannot be read any more");
            continue;
        }
        const std::string currentHash = sha256(current->bytes);
        // Content is compared before identity: a file that was replaced by one holding exactly the
        // old or the new text is whole too, and its copy can go.
        if (currentHash == record->originalHash || currentHash == record->newHash) {
            removeQuietly(recordPath);
            removeQuietly(copyPath);
            ++summary.discarded;
            continue;
        }
        // Another device or inode under the same path is another file, and writing the original
        // over it could destroy text that the interrupted write never touched.
        if (current->signature.device != record->device || current->signature.inode != record->inode) {
            keep("was replaced since");
            continue;
        }
        if (!looksLikeAnInterruptedWrite(current->bytes, *copy, *record)) {
            keep("was changed since");
            continue;
        }
        if (!writeBackInPlace(record->path, *copy)) {
            keep("could not be restored");
            continue;
        }
        interruptedWriteRecoveryLog().notice("Restored {} after an interrupted write", platform::priv(record->path));
        removeQuietly(recordPath);
        removeQuietly(copyPath);
        ++summary.restored;
        summary.restoredPaths.push_back(record->path);
    }
    // Copies whose record was never completed (or was already removed): their write never
    // began, or ended well, so their file is whole. They go once the program that made them has
    // ended; copies named otherwise (by an earlier version) once they are an hour old, as they
    // may belong to another instance that is writing now.
    for (const auto& path : others) {
        const auto name = path.filename().string();
        const bool pendingRecord = name.ends_with(".record.new");
        const bool copy = name.ends_with(kCopySuffix);
        if (!pendingRecord && !copy) continue;
        // 11 and 5 are the lengths of ".record.new" and ".copy": "w812.5000.x.copy" has the stem
        // "w812.5000.x".
        const auto stem = name.substr(0, name.size() - (pendingRecord ? 11 : 5));
        // A copy that still has its record was kept by the loop above or belongs to a running
        // program.
        if (copy && std::filesystem::exists(folder / (stem + kRecordSuffix), error)) continue;
        if (auto owner = ownerOf(name)) {
            if (processIsRunning(owner->pid, owner->start)) continue;
            removeQuietly(path);
            ++summary.abandonedRemoved;
            continue;
        }
        auto modified = std::filesystem::last_write_time(path, error);
        // A file whose time cannot be read stays. Removals by age are not counted in
        // abandonedRemoved.
        if (error || std::filesystem::file_time_type::clock::now() - modified < std::chrono::hours(1)) continue;
        removeQuietly(path);
    }
    return summary;
}

} // namespace penvarro::documents
