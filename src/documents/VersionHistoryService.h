#pragma once

#include <optional>
#include <string>

#include "documents/VersionStoragePolicy.h"
#include "platform/FileURL.h"

namespace penvarro::documents {

// The answer of the save-before version step.
struct VersionAppendResult {
    bool versionAdded = false;
    // autosaveAllowed when the file does not exist yet; manualSaveRequired with a reason when
    // no version could be kept; unknown otherwise (added, or not needed).
    VersionStoragePolicy policy = VersionStoragePolicy::unknown();
    // The bytes the step read from the file, when it read them.
    std::optional<std::string> bytesRead;
};

// The per-file version history the save routine relies on. The real store lives with the
// version-history subsystem; documents only see this interface. Main thread, except
// appendVersion, which a save calls on a background thread.
class VersionHistoryService {
public:
    virtual ~VersionHistoryService() = default;

    // Before a save overwrites `url`, keeps the file's current content as a version unless
    // an identical one is already kept. Never fails: a failure is a manualSaveRequired answer.
    virtual VersionAppendResult appendVersion(const platform::FileURL& url) = 0;
    // Forgets the cached version list of `url`, so that the next listing is read afresh.
    virtual void invalidateCache(const platform::FileURL& url) = 0;
    // Keeps `text` as a version of `url` (the local text before a reload replaces it).
    // Failures are logged by the service, never reported.
    virtual void stageSnapshot(const std::string& text, const platform::FileURL& url) = 0;
};

} // namespace penvarro::documents
