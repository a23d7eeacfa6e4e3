/*
 * Answers appendVersion() from the script first (the one-shot queue, then the standing answer),
 * and only without one looks at the file itself, keeping its contents in memory. The URL is
 * recorded whatever the answer. invalidateCache() and stageSnapshot() take no lock and touch only
 * lists that appendVersion() leaves alone.
 */
#include "ScriptedVersionHistoryService.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "documents/SnapshotTemporaryFile.h"
#include "platform/Log.h"

namespace penvarro::documents {

namespace {

const platform::Logger& scriptedVersionHistoryServiceLog() {
    static const platform::Logger log{"com.penvarro.app", "VersionHistory"};
    return log;
}

// An empty file gives an empty string; nullopt means that the file could not be opened.
std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

VersionAppendResult ScriptedVersionHistoryService::appendVersion(const platform::FileURL& url) {
    // Saves keep their versions off the main thread, several documents at once.
    std::lock_guard guard(lock_);
    appended_.push_back(url);
    VersionAppendResult result;
    std::optional<VersionStoragePolicy> scripted;
    if (!queued_.empty()) {
        scripted = queued_.front();
        queued_.pop_front();
    } else {
        scripted = always_;
    }
    struct stat st {};
    const bool exists = ::stat(url.path().c_str(), &st) == 0;
    // A scripted answer wins even for a missing or unreadable file, and adds nothing to the kept
    // versions.
    if (scripted) {
        result.policy = *scripted;
        return result;
    }
    if (!exists) {
        result.policy = VersionStoragePolicy::autosaveAllowed();
        return result;
    }
    result.bytesRead = readWhole(url.path());
    if (!result.bytesRead) {
        result.policy = VersionStoragePolicy::manualSaveRequired(
            SaveBeforeVersionUnavailableReason::cannotReadCurrentData);
        return result;
    }
    // Only the newest kept version is compared, and one list serves all files: contents A, A, B, A
    // keep A, B, A.
    if (versions_.empty() || versions_.back() != *result.bytesRead) {
        versions_.push_back(*result.bytesRead);
        result.versionAdded = true;
    }
    result.policy = VersionStoragePolicy::unknown();
    return result;
}

void ScriptedVersionHistoryService::invalidateCache(const platform::FileURL& url) {
    invalidated_.push_back(url);
}

void ScriptedVersionHistoryService::stageSnapshot(const std::string& text, const platform::FileURL& url) {
    Snapshot snapshot{text, url, false};
    if (auto file = SnapshotTemporaryFile::create(text)) {
        struct stat st {};
        if (::lstat(file->path().c_str(), &st) == 0) {
            // lstat() does not follow a symbolic link, so one at that path fails S_ISREG; the
            // permission bits must match exactly, so 0640 or 0400 gives false.
            snapshot.stagedPrivately = S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0600;
        }
    } else {
        scriptedVersionHistoryServiceLog().error("Failed to stage snapshot content: {}",
                                                 "could not create the temporary file");
    }
    snapshots_.push_back(std::move(snapshot));
}

} // namespace penvarro::documents
