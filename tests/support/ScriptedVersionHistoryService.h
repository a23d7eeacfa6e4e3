#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "documents/VersionHistoryService.h"

namespace penvarro::documents {

// A version-history service for tests and for running without a version store: it keeps
// nothing on disk but answers like the real service and records every call. appendVersion may
// run on any thread; the rest is for the main thread, between saves.
//   By default appendVersion answers autosaveAllowed for a missing file and unknown for an
//   existing one; `answerAlways` or `answerNext` script other answers (each reason included).
class ScriptedVersionHistoryService : public VersionHistoryService {
public:
    struct Snapshot {
        std::string text;
        platform::FileURL url;
        bool stagedPrivately = false; // the temporary file was owner-only and freshly created
    };

    VersionAppendResult appendVersion(const platform::FileURL& url) override;
    void invalidateCache(const platform::FileURL& url) override;
    void stageSnapshot(const std::string& text, const platform::FileURL& url) override;

    // Every later appendVersion answers `policy` (until cleared with nullopt).
    void answerAlways(std::optional<VersionStoragePolicy> policy) { always_ = policy; }
    // The next appendVersion answers `policy` (queued before `answerAlways`).
    void answerNext(VersionStoragePolicy policy) { queued_.push_back(policy); }

    const std::vector<platform::FileURL>& appendedURLs() const { return appended_; }
    const std::vector<platform::FileURL>& invalidatedURLs() const { return invalidated_; }
    const std::vector<Snapshot>& snapshots() const { return snapshots_; }
    // The file contents appendVersion kept, oldest first.
    const std::vector<std::string>& keptVersions() const { return versions_; }

private:
    std::mutex lock_;
    std::optional<VersionStoragePolicy> always_;
    std::deque<VersionStoragePolicy> queued_;
    std::vector<platform::FileURL> appended_;
    std::vector<platform::FileURL> invalidated_;
    std::vector<Snapshot> snapshots_;
    std::vector<std::string> versions_;
};

} // namespace penvarro::documents
