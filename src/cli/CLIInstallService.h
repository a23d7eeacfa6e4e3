#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CLIFileSystemProvider.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/Observation.h"

namespace penvarro::cli {

// Puts the command-line companion on the user's PATH as a symbolic link (~/.local/bin/penvarro)
// and tells whether the link is in place. Tries silently at launch; the Install button runs
// installElevated. Nothing here ever removes a file the program did not make: each link the
// program places is recorded (its destination and its identity as made: device, inode, change
// time), and the launch replaces only the link that record names; a link the user made, to
// whatever it points, never matches it. The Install button replaces any symbolic link (the user
// asked for it), and neither replaces anything else. Main thread only.
class CLIInstallService {
public:
    enum class InstallState { installed, notInstalled, outdated, unknown };

    // Runs a program (an argument vector, never a shell string) and gives its exit status, or
    // -1 when it could not be started.
    using ProcessRunner = std::function<platform::Task<int>(std::vector<std::string> argv)>;

    // `bundledCLIPath`: the companion; none when it cannot be found. `madeLinkRecord`: the file
    // that records the link the program placed last.
    CLIInstallService(
        std::filesystem::path symlinkPath, std::optional<std::string> bundledCLIPath,
        std::filesystem::path madeLinkRecord,
        std::shared_ptr<CLIFileSystemProvider> fileSystem = std::make_shared<DefaultCLIFileSystemProvider>(),
        ProcessRunner processRunner = defaultProcessRunner());

    // ~/.local/bin/penvarro; a program run with its own home (PENVARRO_HOME) keeps off the
    // user's folder: PENVARRO_HOME/.local/bin/penvarro.
    static std::filesystem::path defaultSymlinkPath();
    // Where the program keeps the record of the link it made: Paths::stateDir()/command-link.
    static std::filesystem::path defaultMadeLinkRecordPath();
    // The system-wide link the install action may offer.
    static std::filesystem::path systemSymlinkPath() { return "/usr/local/bin/penvarro"; }
    // Runs the program through GSubprocess on a background thread.
    static ProcessRunner defaultProcessRunner();

    const std::filesystem::path& symlinkPath() const { return symlinkPath_; }
    // What the last check found. Observable; observers hear only of changes.
    InstallState state() const { return state_.get(); }
    // True after an install by the user that did not leave the link in place. Observable.
    bool installFailed() const { return installFailed_.get(); }

    // Looks at the link path and sets state().
    void checkInstallation();
    // The launch's step: checkInstallation, then, when the state is notInstalled or outdated
    // (never for installed or unknown), creates the link or replaces the link the program made
    // (as recorded); anything else at the link path is left alone. The file system is touched on
    // a background thread; the state and the log lines land on the main thread.
    platform::Task<void> checkAndInstallSilently();
    // The Install button: as the launch's install, creating the link's folder (0755) when missing
    // and replacing any symbolic link (the user asked for it), recording the link it makes; then
    // checks again and sets installFailed().
    platform::Task<void> installElevated();

    // The pkexec program when the system has one (then the system-wide link can be offered).
    std::optional<std::string> pkexecPath;
    // The system-wide link through pkexec and /usr/bin/ln; sets installFailed() from a check of
    // that link afterwards.
    platform::Task<void> installSystemWide();

    // What lstat and readlink find at `linkPath` compared with the companion path.
    InstallState stateOf(const std::filesystem::path& linkPath) const;

private:
    // What lstat and readlink find at `linkPath` (also on a background thread).
    static InstallState stateAt(const CLIFileSystemProvider& fileSystem, const std::filesystem::path& linkPath,
                                const std::optional<std::string>& companion);
    // The state of the link path, unknown while the companion itself is missing.
    static InstallState evaluate(const CLIFileSystemProvider& fileSystem, const std::filesystem::path& linkPath,
                                 const std::optional<std::string>& companion, bool& companionMissing);
    // Which symbolic links at the link path may be replaced: the launch's step replaces only the
    // one the program made (as recorded), the Install button any.
    enum class LinkReplacement { recordedLinkOnly, anyLink };
    // Creates the link or replaces a symbolic link in one step, and records the link it placed
    // (also on a background thread).
    static bool placeLinkAt(CLIFileSystemProvider& fileSystem, const std::filesystem::path& linkPath,
                            const std::string& companion, const std::filesystem::path& record,
                            LinkReplacement replacement, std::error_code& error, bool& leftAlone);
    bool placeLink(LinkReplacement replacement, std::error_code& error, bool& leftAlone);
    void noteCheck(InstallState found, bool companionMissing);
    void noteSilentInstall(bool placed, bool leftAlone, const std::error_code& error);

    std::shared_ptr<CLIFileSystemProvider> fileSystem_;
    ProcessRunner processRunner_;
    std::filesystem::path symlinkPath_;
    std::optional<std::string> bundledCLIPath_;
    std::filesystem::path madeLinkRecord_;
    platform::Observable<InstallState> state_{InstallState::unknown};
    platform::Observable<bool> installFailed_{false};
};

// "installed", "notInstalled", "outdated", "unknown".
std::string_view caseName(CLIInstallService::InstallState state);

} // namespace penvarro::cli
