/*
 * Keeps earlier contents of files as versions in a store and lists them. A save first hands the
 * file on disk to `appendVersion`, while `storeSnapshot` keeps a given text; both skip content the
 * newest version already holds and add through `addVersion`. Listing goes through `allVersions`,
 * which merges local and nonlocal versions and caches the result for a while. Three tables in
 * memory spare repeated work: stamps of files already kept, cached lists, and failures by volume.
 * Each has its own lock, and the store is called with none of them held.
 */
#include "git/StoredVersionHistoryService.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "documents/SnapshotTemporaryFile.h"
#include "model/LocalizedDateText.h"
#include "platform/FileRead.h"
#include "platform/Log.h"
#include "platform/StatFileSystemPath.h"

namespace penvarro::git {

using documents::SaveBeforeVersionUnavailableReason;
using documents::VersionAppendResult;
using documents::VersionStoragePolicy;
using platform::FileURL;
using platform::priv;
using platform::pub;
using platform::StoredVersion;

namespace {

const platform::Logger& storedVersionHistoryServiceLog() {
    static const platform::Logger log{"com.penvarro.app", "VersionHistory"};
    return log;
}

platform::Result<std::string, int> readWholeFile(const FileURL& url) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs started while the file is
    // open.
    int fd = ::open(url.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return platform::failure(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because `close` may overwrite errno.
        int code = errno;
        ::close(fd);
        return platform::failure(code);
    }
    auto bytes = platform::readToEnd(fd, static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    return bytes;
}

// Whether the open content holds exactly `bytes`; false when it cannot be read. Read in pieces
// so that a large version is never held in memory beside the current bytes.
bool contentEquals(const platform::StoredVersionContent& content, std::string_view bytes) {
    std::array<char, 1 << 18> buffer;
    // Counts the bytes matched so far. Reading starts at the descriptor's current position, so the
    // content has to be freshly opened.
    std::size_t offset = 0;
    for (;;) {
        ssize_t n = ::read(content.fd(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The end was reached with every piece equal; a content shorter than `bytes` still fails
        // here.
        if (n == 0) return offset == bytes.size();
        const auto count = static_cast<std::size_t>(n);
        // The length is tested before the comparison so that memcmp never reads past `bytes`. With
        // 5 bytes to match and 8 read, 0 + 8 > 5 already answers false.
        if (offset + count > bytes.size() || std::memcmp(buffer.data(), bytes.data() + offset, count) != 0) {
            return false;
        }
        offset += count;
    }
}

// Undoes the octal escapes of /proc/self/mountinfo ("\040" for a space).
std::string unescapeMountPath(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            // The first digit stops at 3 so that the value fits one byte: "\377" is 3*64 + 7*8 + 7
            // = 255. "\040" gives 4*8 = 32, a space. Anything else is copied as it stands,
            // backslash included.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                // Skips the three digits; the loop's own step moves past the backslash.
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The mount point that holds `path`: the longest mount point containing it.
std::optional<std::string> mountPointOf(const std::string& path) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return std::nullopt;
    std::optional<std::string> best;
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point ...
        std::size_t pos = 0;
        std::string_view rest(line);
        // Four spaces are passed, which leaves `pos` at the fifth field. In "36 35 8:1 / /mnt/a
        // rw" that is "/mnt/a". A line with fewer fields is ignored.
        for (int field = 0; field < 4; ++field) {
            pos = rest.find(' ', pos);
            if (pos == std::string_view::npos) break;
            ++pos;
        }
        if (pos == std::string_view::npos || pos >= rest.size()) continue;
        const std::size_t end = rest.find(' ', pos);
        const std::string mount = unescapeMountPath(rest.substr(pos, end == std::string_view::npos ? end : end - pos));
        // The character after the prefix must be a slash, or /mnt/a would count as holding
        // /mnt/ab/x.
        const bool contains = mount == "/" || path == mount ||
                              (path.size() > mount.size() && path.compare(0, mount.size(), mount) == 0 &&
                               path[mount.size()] == '/');
        // "/" contains every absolute path, so the longest match decides: for /mnt/usb/f,
        // "/mnt/usb" wins over "/".
        if (contains && (!best || mount.size() >= best->size())) best = mount;
    }
    return best;
}

} // namespace

StoredVersionHistoryService::StoredVersionHistoryService(std::shared_ptr<platform::VersionStore> store)
    : StoredVersionHistoryService(std::move(store), Seams()) {}

StoredVersionHistoryService::StoredVersionHistoryService(std::shared_ptr<platform::VersionStore> store, Seams seams)
    : store_(std::move(store)), seams_(std::move(seams)) {
    // Functions left unset get the real implementation here; an unset clock is handled in `now`
    // instead.
    if (!seams_.readFile) seams_.readFile = readWholeFile;
    if (!seams_.volumeKey) seams_.volumeKey = volumeKey;
}

std::shared_ptr<StoredVersionHistoryService> StoredVersionHistoryService::createDefault() {
    return std::make_shared<StoredVersionHistoryService>(
        std::make_shared<platform::VersionStore>(platform::VersionStore::defaultFolder()));
}

const std::shared_ptr<StoredVersionHistoryService>& StoredVersionHistoryService::shared() {
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static const std::shared_ptr<StoredVersionHistoryService> service = createDefault();
    return service;
}

std::chrono::system_clock::time_point StoredVersionHistoryService::now() const {
    return seams_.clock ? seams_.clock() : std::chrono::system_clock::now();
}

// --- Save-before versions ---

VersionAppendResult StoredVersionHistoryService::appendVersion(const FileURL& url) {
    // The checks run from cheap to costly: stat, stamp, reading the file, the volume's failure
    // record, comparing with the newest version, and last the add.
    VersionAppendResult result;
    const std::string name = url.lastPathComponent();
    const std::string& key = url.path();

    // No file: nothing to keep, and nothing stands in the way of saving.
    struct stat st {};
    const int statResult = platform::statFileSystemPath(key.c_str(), &st);
    // Other stat errors do not end the method. It goes on without a stamp, and the read below
    // decides whether the file can be kept.
    if (statResult != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        result.policy = VersionStoragePolicy::autosaveAllowed();
        return result;
    }

    std::optional<SaveBeforeDedupStamp> stamp;
    if (statResult == 0) {
        // Taken before the file is read. If the file is written in between, the stamp describes
        // the earlier state, so the next call sees a different time or size and looks again.
        stamp = SaveBeforeDedupStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                     static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                                     static_cast<std::int64_t>(st.st_size)};
        if (auto stored = stampForURL(key); stored && *stored == *stamp) {
            storedVersionHistoryServiceLog().notice(
                "appendVersion skipped: stamp hit for {} (mtime+size unchanged since last dedup)", pub(name));
            // On this path the file was not read, so `bytesRead` stays empty and callers cannot
            // count on it.
            return result;
        }
    }

    auto bytes = seams_.readFile(url);
    if (!bytes) {
        storedVersionHistoryServiceLog().notice(
            "appendVersion skipped: cannot read current data at {} (cloud placeholder? permission?)", pub(name));
        result.policy = VersionStoragePolicy::manualSaveRequired(
            SaveBeforeVersionUnavailableReason::cannotReadCurrentData);
        return result;
    }
    // Stored in the result before the remaining checks, so the caller gets the bytes even when no
    // version is added. `current` refers to this string, which must not be moved from until the
    // comparison is done.
    result.bytesRead = std::move(*bytes);
    const std::string& current = *result.bytesRead;

    const std::optional<std::string> volume = seams_.volumeKey(url);
    // Without a volume key no failures are remembered, and the add is tried on each call that gets
    // this far.
    if (volume && isTemporarilyUnsupported(*volume, now())) {
        storedVersionHistoryServiceLog().notice(
            "appendVersion skipped: temporarily cached unsupported version storage for {}", pub(name));
        result.policy = VersionStoragePolicy::manualSaveRequired(
            SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume);
        return result;
    }

    // An unavailable store lists nothing; the add below then fails and says so.
    std::vector<StoredVersion> prior;
    if (auto listed = store_->otherVersions(key)) prior = std::move(*listed);
    const long priorCount = static_cast<long>(prior.size());
    if (newestHolds(prior, current)) {
        storedVersionHistoryServiceLog().notice("appendVersion skipped: dedup hit for {} (content unchanged vs latest)",
                                                pub(name));
        // A newest version that could be opened and compared shows that the store works for this
        // volume, so its failure count is dropped.
        if (volume) clearFailures(*volume);
        // Lets the next call for the unchanged file stop at the stamp without reading it.
        if (stamp) storeStamp(key, *stamp);
        return result;
    }

    // `addVersion` returns a value on failure and nothing on success. The store is given the
    // file's path here, not the bytes read above.
    if (auto failed = addVersion(url, url.fsPath())) {
        const long failures = volume ? recordFailure(*volume, now()) : 0;
        storedVersionHistoryServiceLog().notice(
            "appendVersion failed for {}; priorCount={}, consecutiveFailures={}, domain={}, code={}", pub(name),
            priorCount, failures, pub(failed->domain), failed->code);
        result.policy = VersionStoragePolicy::manualSaveRequired(SaveBeforeVersionUnavailableReason::addVersionFailed);
        return result;
    }
    storedVersionHistoryServiceLog().notice("appendVersion added for {}; priorCount={}", pub(name), priorCount);
    if (volume) clearFailures(*volume);
    // Must come after `addVersion`, which removes the stamp of this path before it tries.
    if (stamp) storeStamp(key, *stamp);
    result.versionAdded = true;
    return result;
}

StoredVersionHistoryService::VersionAddResult StoredVersionHistoryService::addVersion(
    const FileURL& url, const std::filesystem::path& contents) {
    // A failed attempt must leave no stamp behind.
    removeStamp(url.path());
    auto added = store_->addVersion(url.path(), contents);
    if (added) {
        std::lock_guard guard(versionCache_.lock);
        // The cached list lacks the new version, so it is dropped and the next listing asks the
        // store. After a failed add the list is still right and stays.
        versionCache_.entries.erase(url.path());
        return std::nullopt;
    }
    const platform::VersionStoreError& error = added.error();
    storedVersionHistoryServiceLog().error("addOfItem failed for {}: {}", priv(url.lastPathComponent()),
                                           pub(error.description));
    return VersionAddFailureContext{error.domain, error.code, error.description};
}

// --- Snapshots ---

void StoredVersionHistoryService::stageSnapshot(const std::string& text, const FileURL& url) {
    (void)storeSnapshot(text, url);
}

bool StoredVersionHistoryService::newestHolds(const std::vector<StoredVersion>& versions,
                                              std::string_view bytes) const {
    auto newest = newestVersionIndex(versions);
    // With no versions there is nothing to match, so the caller goes on to add the first one.
    if (!newest) return false;
    // Content the store will not open counts as unreadable: it holds nothing.
    auto content = store_->openContent(versions[*newest]);
    // Sizes are compared first, which spares reading the content when they differ.
    return content && content->size() == bytes.size() && contentEquals(*content, bytes);
}

bool StoredVersionHistoryService::storeSnapshot(const std::string& text, const FileURL& url) {
    // The newest version holding this text already, a second one would be a row that tells
    // nothing new.
    if (auto prior = store_->otherVersions(url.path()); prior && newestHolds(*prior, text)) {
        storedVersionHistoryServiceLog().notice("stageSnapshot skipped: dedup hit for {} (text unchanged vs latest)",
                                                pub(url.lastPathComponent()));
        // Reported as success, since the text is already held by the newest version.
        return true;
    }
    // Owner-only, freshly created, and removed on every path when `file` goes away.
    auto file = documents::SnapshotTemporaryFile::create(text);
    if (!file) {
        storedVersionHistoryServiceLog().error("Failed to stage snapshot content: {}", pub(std::strerror(errno)));
        return false;
    }
    // `file` has to live until the store has taken the content from its path. The result is
    // negated because a value from `addVersion` means failure.
    return !addVersion(url, file->path()).has_value();
}

// --- Listing ---

std::optional<std::vector<StoredVersion>> StoredVersionHistoryService::cachedVersions(
    const std::string& key, std::chrono::system_clock::time_point at) {
    std::lock_guard guard(versionCache_.lock);
    auto it = versionCache_.entries.find(key);
    if (it == versionCache_.entries.end()) return std::nullopt;
    // An entry exactly `listTTL` old has expired. The list is returned as a copy, so the caller
    // can use it after the lock is released.
    if (at - it->second.timestamp < listTTL) return it->second.versions;
    versionCache_.entries.erase(it);
    return std::nullopt;
}

std::vector<StoredVersion> StoredVersionHistoryService::allVersions(const FileURL& url) {
    // Taken once, before the store is asked, and used for both the lookup and the new cache entry;
    // time spent waiting for nonlocal versions therefore counts towards the entry's age.
    const auto at = now();
    const std::string& key = url.path();
    const std::string name = url.lastPathComponent();
    if (auto cached = cachedVersions(key, at)) return std::move(*cached);

    std::vector<StoredVersion> collected;
    // A store that cannot list counts as having no local versions, and the listing goes on.
    if (auto local = store_->otherVersions(key)) collected = std::move(*local);
    const bool ubiquitous = store_->isUbiquitous(key);
    storedVersionHistoryServiceLog().notice("allVersions (miss) for {}: local={}, ubiquitous={}", pub(name),
                                            collected.size(), ubiquitous);

    if (ubiquitous) {
        // The answer may come after the wait has ended: it then goes into this shared record,
        // which the caller no longer reads.
        struct Pending {
            std::mutex lock;
            std::condition_variable signalled;
            bool done = false;
            std::vector<StoredVersion> versions;
        };
        // Owned by this call and by the callback together, so a late answer still finds a live
        // lock and condition variable.
        auto pending = std::make_shared<Pending>();
        // Asked before `pending->lock` is taken here, so a callback that runs at once on this
        // thread can lock it without blocking.
        store_->requestNonlocalVersions(
            key, [pending, name](platform::Result<std::vector<StoredVersion>, platform::VersionStoreError> answer) {
                if (!answer) {
                    storedVersionHistoryServiceLog().notice("getNonlocalVersions failed for {}: {}", pub(name),
                                                            pub(answer.error().description));
                }
                std::lock_guard guard(pending->lock);
                if (answer) pending->versions = std::move(*answer);
                pending->done = true;
                pending->signalled.notify_all();
            });
        std::unique_lock wait(pending->lock);
        // The `done` test covers an answer that came before the wait began as well as wake-ups
        // without an answer. A failed request also sets `done`, and then adds an empty list.
        if (pending->signalled.wait_for(wait, nonlocalWait, [&] { return pending->done; })) {
            storedVersionHistoryServiceLog().notice("getNonlocalVersions returned {} for {}", pending->versions.size(),
                                                    pub(name));
            // Appended after the local versions, so the local record is the one kept when both
            // name the same content.
            collected.insert(collected.end(), pending->versions.begin(), pending->versions.end());
        } else {
            storedVersionHistoryServiceLog().notice("getNonlocalVersions timed out for {}; showing local-only list",
                                                    pub(name));
        }
    }

    std::vector<StoredVersion> unique;
    std::set<std::string> seen;
    for (auto& version : collected) {
        // `insert` reports true just for the first sighting of a path, which keeps the order:
        // local a, b and nonlocal b, c become a, b, c.
        if (seen.insert(version.contentPath.string()).second) unique.push_back(std::move(version));
    }
    storedVersionHistoryServiceLog().notice("allVersions total after dedup for {}: {}", pub(name), unique.size());
    {
        std::lock_guard guard(versionCache_.lock);
        versionCache_.entries[key] = CacheEntry{unique, at};
    }
    return unique;
}

std::vector<VersionEntry> StoredVersionHistoryService::versionEntries(const FileURL& url) {
    std::vector<VersionEntry> entries;
    for (auto& version : allVersions(url)) {
        // A version without a date is shown with the clock's epoch, whereas `newestVersionIndex`
        // ranks it as the oldest.
        const auto date = version.date.value_or(std::chrono::system_clock::time_point{});
        // A content file that is gone, unreadable or no regular file leaves the entry unavailable.
        const bool readable = store_->openContent(version).hasValue();
        // Braces evaluate their parts from left to right, so `contentPath` is read before
        // `version` is moved. Reordering the fields could read a moved-from value.
        entries.push_back(
            VersionEntry{FileURL(version.contentPath), date, localizedDate(date), std::move(version), readable});
    }
    return entries;
}

platform::Result<std::string, int> StoredVersionHistoryService::readVersionContent(const StoredVersion& version,
                                                                                   std::uint64_t limit) {
    auto content = store_->openContent(version);
    // Callers expect an errno value. A code from another domain has no such meaning, so EPERM
    // stands in for it.
    if (!content) return platform::failure(content.error().domain == "POSIX" ? content.error().code : EPERM);
    return platform::readToEnd(content->fd(), content->size(), limit);
}

void StoredVersionHistoryService::invalidateCache(const FileURL& url) {
    std::lock_guard guard(versionCache_.lock);
    // Drops just the list; the file's stamp stays, as it concerns the content on disk and not the
    // listing.
    versionCache_.entries.erase(url.path());
}

std::optional<std::string> StoredVersionHistoryService::archivedPersistentIdentifier(const StoredVersion& version) {
    // The identifier is opaque bytes already; there is nothing that could fail to archive.
    return version.identifier;
}

void StoredVersionHistoryService::relocate(const FileURL& from, const FileURL& to) {
    // When the store cannot move the versions this is logged, and the clean-up below still runs.
    auto moved = store_->relocate(from.path(), to.path());
    if (!moved) {
        storedVersionHistoryServiceLog().error("Versions of {} could not follow it to {}: {}",
                                               priv(from.lastPathComponent()), priv(to.lastPathComponent()),
                                               pub(moved.error().description));
    }
    // Lists and stamps of both places (and what lies inside them) no longer describe them.
    auto affected = [&](const std::string& key) {
        const FileURL keyURL(key);
        return from.contains(keyURL) || to.contains(keyURL);
    };
    {
        // The two locks are taken one after the other and never together, so no locking order has
        // to be kept.
        std::lock_guard guard(versionCache_.lock);
        std::erase_if(versionCache_.entries, [&](const auto& entry) { return affected(entry.first); });
    }
    {
        std::lock_guard guard(saveBeforeDedupStamps_.lock);
        std::erase_if(saveBeforeDedupStamps_.stamps, [&](const auto& entry) { return affected(entry.first); });
    }
}

// --- Helpers ---

std::optional<std::size_t> StoredVersionHistoryService::newestVersionIndex(const std::vector<StoredVersion>& versions) {
    if (versions.empty()) return std::nullopt;
    // The earliest possible time lets any later date win over a missing one. If no version has a
    // date, the first in the list is chosen.
    const auto distantPast = std::chrono::system_clock::time_point::min();
    std::size_t best = 0;
    auto bestDate = versions[0].date.value_or(distantPast);
    for (std::size_t i = 1; i < versions.size(); ++i) {
        const auto date = versions[i].date.value_or(distantPast);
        // Strictly later, so the first of equal dates stays: for dates none, 5, 5 the answer is
        // index 1.
        if (date > bestDate) {
            best = i;
            bestDate = date;
        }
    }
    return best;
}

std::optional<std::string> StoredVersionHistoryService::volumeKey(const FileURL& url) {
    struct stat st {};
    if (platform::statFileSystemPath(url.path().c_str(), &st) == 0) {
        // The device number is shared by the files of one mounted file system, so a failure on one
        // file counts for its neighbours.
        return "id:" + std::to_string(static_cast<unsigned long long>(st.st_dev));
    }
    // Reached when the file itself cannot be examined. The prefixes "id:" and "url:" keep the two
    // kinds of key from colliding.
    if (auto mount = mountPointOf(url.path())) return "url:" + FileURL::standardizePath(*mount);
    return std::nullopt;
}

std::string StoredVersionHistoryService::localizedDate(std::chrono::system_clock::time_point date) {
    return model::localizedDateText(date);
}

std::size_t StoredVersionHistoryService::stampCount() const {
    std::lock_guard guard(saveBeforeDedupStamps_.lock);
    return saveBeforeDedupStamps_.stamps.size();
}

std::optional<StoredVersionHistoryService::SaveBeforeDedupStamp> StoredVersionHistoryService::stampForURL(
    const std::string& key) {
    std::lock_guard guard(saveBeforeDedupStamps_.lock);
    auto it = saveBeforeDedupStamps_.stamps.find(key);
    if (it == saveBeforeDedupStamps_.stamps.end()) return std::nullopt;
    return it->second;
}

void StoredVersionHistoryService::storeStamp(const std::string& key, const SaveBeforeDedupStamp& stamp) {
    std::lock_guard guard(saveBeforeDedupStamps_.lock);
    auto& stamps = saveBeforeDedupStamps_.stamps;
    // A full table is emptied completely rather than trimmed; replacing the stamp of a known path
    // does not trigger this. A lost stamp costs one more read and comparison, not a version.
    if (stamps.size() >= stampCapacity && !stamps.contains(key)) stamps.clear();
    stamps[key] = stamp;
}

void StoredVersionHistoryService::removeStamp(const std::string& key) {
    std::lock_guard guard(saveBeforeDedupStamps_.lock);
    saveBeforeDedupStamps_.stamps.erase(key);
}

bool StoredVersionHistoryService::isTemporarilyUnsupported(const std::string& volume,
                                                           std::chrono::system_clock::time_point at) {
    std::lock_guard guard(versionStorageSupport_.lock);
    auto it = versionStorageSupport_.entries.find(volume);
    // A volume with failures below the threshold has an entry but no end time, so it still counts
    // as supported and keeps its count.
    if (it == versionStorageSupport_.entries.end() || !it->second.unsupportedUntil) return false;
    if (at < *it->second.unsupportedUntil) return true;
    // The window is over: counting starts again from zero.
    versionStorageSupport_.entries.erase(it);
    return false;
}

long StoredVersionHistoryService::recordFailure(const std::string& volume, std::chrono::system_clock::time_point at) {
    std::lock_guard guard(versionStorageSupport_.lock);
    // The first failure of a volume creates its entry.
    auto& entry = versionStorageSupport_.entries[volume];
    entry.consecutiveFailures += 1;
    // Were the threshold 3, two failures would only be counted and the third would open a window
    // of `unsupportedTTL`. Within it `appendVersion` returns before adding, so the count does not
    // grow through that path.
    if (entry.consecutiveFailures >= failureThreshold) entry.unsupportedUntil = at + unsupportedTTL;
    return entry.consecutiveFailures;
}

void StoredVersionHistoryService::clearFailures(const std::string& volume) {
    std::lock_guard guard(versionStorageSupport_.lock);
    // Removes count and window together, so a success between failures makes the counting start
    // over.
    versionStorageSupport_.entries.erase(volume);
}

} // namespace penvarro::git
