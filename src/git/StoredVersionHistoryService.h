#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "documents/VersionHistoryService.h"
#include "platform/FileURL.h"
#include "platform/Result.h"
#include "platform/VersionStore.h"

namespace penvarro::git {

// One stored version as the version picker shows it.
struct VersionEntry {
    // The version's content file: unique per stored version.
    platform::FileURL id;
    std::chrono::system_clock::time_point date;
    // `date` as local date and time text in the user's locale.
    std::string localizedDate;
    platform::StoredVersion fileVersion;
    // Whether its stored text is there to be read; one that is gone or unreadable is shown as
    // unavailable and never compared or reverted to.
    bool isAvailable = true;

    friend bool operator==(const VersionEntry&, const VersionEntry&) = default;
};

// The document history kept in the program's version store: before a save overwrites a file
// it keeps the bytes still on disk (unless the newest version already holds them), it keeps
// the local text that "Reload from Disk" throws away, and it lists the stored versions.
//
// It never deletes, prunes or restores versions. Its state is three caches, one lock each,
// never held across file access or store calls: safe to call from any thread. The program
// makes one (createDefault) and hands it to every document.
class StoredVersionHistoryService : public documents::VersionHistoryService {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // What the service takes from the system, replaceable in tests.
    struct Seams {
        // The current date (failure window, list cache); the system clock when empty.
        Clock clock;
        // Reads a whole file; the errno on failure. A plain read() loop when empty.
        std::function<platform::Result<std::string, int>(const platform::FileURL&)> readFile;
        // The volume key of a file; volumeKey() when empty.
        std::function<std::optional<std::string>(const platform::FileURL&)> volumeKey;
    };

    // Failures in a row after which a volume is skipped, and for how long.
    static constexpr long failureThreshold = 3;
    static constexpr std::chrono::seconds unsupportedTTL{300};
    // How long a version list stays valid.
    static constexpr std::chrono::seconds listTTL{30};
    // Size limit of the stamp table (emptied whole when a new file would pass it).
    static constexpr std::size_t stampCapacity = 512;
    // How long a list waits for versions that exist only in a cloud store.
    static constexpr std::chrono::milliseconds nonlocalWait{800};

    explicit StoredVersionHistoryService(std::shared_ptr<platform::VersionStore> store);
    StoredVersionHistoryService(std::shared_ptr<platform::VersionStore> store, Seams seams);

    // A service on the store in VersionStore::defaultFolder().
    static std::shared_ptr<StoredVersionHistoryService> createDefault();
    // The program's one service (createDefault on first use): what the document factory hands
    // to every document, and what a file relocation is reported to.
    static const std::shared_ptr<StoredVersionHistoryService>& shared();

    // documents::VersionHistoryService
    documents::VersionAppendResult appendVersion(const platform::FileURL& url) override;
    void invalidateCache(const platform::FileURL& url) override;
    void stageSnapshot(const std::string& text, const platform::FileURL& url) override;

    // Stores `text` (its bytes, as held: UTF-8) as a version of `url` through a private
    // temporary file, unless the newest version holds that text already; true when the store
    // took it or holds it.
    bool storeSnapshot(const std::string& text, const platform::FileURL& url);

    // The stored versions of `url` in the order the store returns them (oldest addition first),
    // cached for listTTL.
    std::vector<platform::StoredVersion> allVersions(const platform::FileURL& url);
    // allVersions as picker entries, each marked available when its content file can be read.
    std::vector<VersionEntry> versionEntries(const platform::FileURL& url);
    // The bytes of a stored version, read only from the store's own content file; fails with an
    // errno (EFBIG past `limit`) when the store will not open it or it cannot be read.
    platform::Result<std::string, int> readVersionContent(const platform::StoredVersion& version, std::uint64_t limit);
    // The archived form of a version's identifier (the identifier bytes themselves).
    static std::optional<std::string> archivedPersistentIdentifier(const platform::StoredVersion& version);

    // Carries the versions of `from` (and of everything inside it) to `to`. Called when the
    // program's own file operations rename or move an item.
    void relocate(const platform::FileURL& from, const platform::FileURL& to);

    // "id:" + the device number, else "url:" + the mount point holding the file, else none.
    static std::optional<std::string> volumeKey(const platform::FileURL& url);
    // Local date and time text in the user's locale.
    static std::string localizedDate(std::chrono::system_clock::time_point date);
    // The index of the newest version: the latest date, an undated one counting as the distant
    // past, and of equal dates the earliest in the list. None for an empty list.
    static std::optional<std::size_t> newestVersionIndex(const std::vector<platform::StoredVersion>& versions);

    const std::shared_ptr<platform::VersionStore>& store() const { return store_; }
    // The number of stamps held (for tests).
    std::size_t stampCount() const;

private:
    // What fstatat said of a file when its content was last known to be stored.
    struct SaveBeforeDedupStamp {
        std::int64_t modificationSeconds = 0;
        std::int64_t modificationNanoseconds = 0;
        std::int64_t size = 0;
        friend bool operator==(const SaveBeforeDedupStamp&, const SaveBeforeDedupStamp&) = default;
    };
    struct SaveBeforeDedupStampCache {
        mutable std::mutex lock;
        std::unordered_map<std::string, SaveBeforeDedupStamp> stamps;
    };

    struct VersionStorageSupportEntry {
        long consecutiveFailures = 0;
        std::optional<std::chrono::system_clock::time_point> unsupportedUntil;
    };
    struct VersionStorageSupportCache {
        std::mutex lock;
        std::unordered_map<std::string, VersionStorageSupportEntry> entries;
    };

    struct CacheEntry {
        std::vector<platform::StoredVersion> versions;
        std::chrono::system_clock::time_point timestamp;
    };
    struct VersionCacheState {
        std::mutex lock;
        std::unordered_map<std::string, CacheEntry> entries;
    };

    struct VersionAddFailureContext {
        std::string domain;
        int code = 0;
        std::string description;
    };
    // Empty: added.
    using VersionAddResult = std::optional<VersionAddFailureContext>;

    VersionAddResult addVersion(const platform::FileURL& url, const std::filesystem::path& contents);
    // Whether the newest of `versions` holds exactly `bytes` (false when it cannot be read).
    bool newestHolds(const std::vector<platform::StoredVersion>& versions, std::string_view bytes) const;
    std::chrono::system_clock::time_point now() const;

    std::optional<SaveBeforeDedupStamp> stampForURL(const std::string& key);
    void storeStamp(const std::string& key, const SaveBeforeDedupStamp& stamp);
    void removeStamp(const std::string& key);

    bool isTemporarilyUnsupported(const std::string& volume, std::chrono::system_clock::time_point at);
    long recordFailure(const std::string& volume, std::chrono::system_clock::time_point at);
    void clearFailures(const std::string& volume);

    std::optional<std::vector<platform::StoredVersion>> cachedVersions(const std::string& key,
                                                                       std::chrono::system_clock::time_point at);

    std::shared_ptr<platform::VersionStore> store_;
    Seams seams_;
    SaveBeforeDedupStampCache saveBeforeDedupStamps_;
    VersionStorageSupportCache versionStorageSupport_;
    VersionCacheState versionCache_;
};

} // namespace penvarro::git
