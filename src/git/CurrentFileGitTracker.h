#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "git/FileGitState.h"
#include "git/GitServiceRegistry.h"
#include "git/GitStatusService.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"

namespace penvarro::git {

// Follows one window's current file: holds one registry reference on the service of the
// repository that contains it (keyed by the repository's top-level folder once known) and
// publishes a FileGitState for the file. Files in temporary folders, untitled documents and
// files that no longer exist get no state and hold no service. Main thread only.
//
// teardown() must run before the tracker goes away (the window does it when it closes): the
// destructor releases nothing, as a set-up may still be waiting.
class CurrentFileGitTracker : public std::enable_shared_from_this<CurrentFileGitTracker> {
public:
    struct Options {
        // Where references are taken (GitServiceRegistry::shared() when null).
        GitServiceRegistry* registry = nullptr;
        // Folders whose files are never tracked (the machine's temporary folders when unset).
        std::optional<std::vector<std::filesystem::path>> temporaryDirectories;
    };

    static std::shared_ptr<CurrentFileGitTracker> create(Options options);
    CurrentFileGitTracker(const CurrentFileGitTracker&) = delete;
    CurrentFileGitTracker& operator=(const CurrentFileGitTracker&) = delete;

    // Makes `file` (none for no file or an untitled document) the tracked file.
    void update(const std::optional<platform::FileURL>& file);
    // Drops the state, releases the service and forgets the file.
    void teardown();

    // The published state (observed read); none while there is none.
    const std::shared_ptr<FileGitState>& state() const { return state_.get(); }
    const std::shared_ptr<GitStatusService>& fileGitService() const { return fileGitService_; }
    const std::optional<platform::FileURL>& currentFileURL() const { return currentFileURL_; }
    const std::optional<platform::FileURL>& acquiredDirectory() const { return acquiredDirectory_; }

private:
    explicit CurrentFileGitTracker(Options options);
    void setUp();
    void releaseAcquiredService();
    void replaceState(std::shared_ptr<FileGitState> state);
    bool isTemporary(const platform::FileURL& folder) const;

    GitServiceRegistry& registry_;
    std::vector<std::filesystem::path> temporaryDirectories_;
    std::shared_ptr<GitStatusService> fileGitService_;
    platform::Observable<std::shared_ptr<FileGitState>> state_;
    std::optional<platform::FileURL> currentFileURL_;
    std::optional<platform::FileURL> acquiredDirectory_;
    std::uint64_t setupGeneration_ = 0;
};

// Whether the folder `directory` is the repository root `root` or lies below it (by path,
// links not followed); false when there is no root.
bool isWithinRepository(const std::optional<platform::FileURL>& root, const platform::FileURL& directory);

} // namespace penvarro::git
