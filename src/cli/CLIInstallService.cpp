#include "cli/CLIInstallService.h"

#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include "platform/AtomicFileWriter.h"
#include "platform/FileRead.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

namespace penvarro::cli {

using platform::priv;
using InstallState = CLIInstallService::InstallState;
using ItemKind = CLIFileSystemProvider::ItemKind;
using ItemIdentity = CLIFileSystemProvider::ItemIdentity;

namespace {

const platform::Logger& cLIInstallServiceLog() {
    static const platform::Logger log{"com.penvarro.app", "CLIInstall"};
    return log;
}

// The record of the link the program placed: its identity as made, then what it holds.
//   penvarro command link
//   <device> <inode> <change seconds> <change nanoseconds>
//   <destination, to the end of the file>
constexpr std::string_view kRecordHeading = "penvarro command link\n";
constexpr std::uint64_t kRecordLimit = 64 * 1024;

struct MadeLink {
    ItemIdentity identity;
    std::string destination;
};

std::optional<MadeLink> readRecord(const std::filesystem::path& record) {
    const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto bytes = platform::readToEnd(fd, 0, kRecordLimit);
    ::close(fd);
    if (!bytes || !bytes->starts_with(kRecordHeading)) return std::nullopt;
    const auto lineEnd = bytes->find('\n', kRecordHeading.size());
    if (lineEnd == std::string::npos) return std::nullopt;
    std::istringstream numbers(bytes->substr(kRecordHeading.size(), lineEnd - kRecordHeading.size()));
    MadeLink made;
    auto& id = made.identity;
    if (!(numbers >> id.device >> id.inode >> id.changedSeconds >> id.changedNanoseconds)) return std::nullopt;
    made.destination = bytes->substr(lineEnd + 1);
    return made;
}

bool writeRecord(const std::filesystem::path& record, const MadeLink& made) {
    const auto& id = made.identity;
    const std::string text = std::string(kRecordHeading) + std::to_string(id.device) + " " + std::to_string(id.inode) +
                             " " + std::to_string(id.changedSeconds) + " " + std::to_string(id.changedNanoseconds) +
                             "\n" + made.destination;
    return platform::Paths::ensureFolder(record.parent_path()) &&
           platform::AtomicFileWriter::replace(record, text).hasValue();
}

// Whether the link at `linkPath` is the one the record names: the very item the program made
// (nobody can make another with its identity) still holding what the program put in it.
bool isRecordedLink(const CLIFileSystemProvider& fileSystem, const std::filesystem::path& linkPath,
                    const std::filesystem::path& record) {
    const auto made = readRecord(record);
    if (!made) return false;
    const auto identity = fileSystem.identity(linkPath);
    std::error_code unread;
    const auto destination = fileSystem.destinationOfSymbolicLink(linkPath, unread);
    return identity && *identity == made->identity && destination && *destination == made->destination;
}

// Records the link at `linkPath` as the one the program made, when it is still the item
// `placed` names (a rename may move its change time on) and holds `destination`.
void recordPlacedLink(const CLIFileSystemProvider& fileSystem, const std::filesystem::path& linkPath,
                      const std::optional<ItemIdentity>& placed, const std::string& destination,
                      const std::filesystem::path& record) {
    const auto identity = fileSystem.identity(linkPath);
    std::error_code unread;
    const auto holds = fileSystem.destinationOfSymbolicLink(linkPath, unread);
    if (!placed || !identity || identity->device != placed->device || identity->inode != placed->inode ||
        holds != destination) {
        cLIInstallServiceLog().notice("[CLIInstall] link changed as it was placed; not recorded: {}", priv(linkPath));
        return;
    }
    if (!writeRecord(record, MadeLink{*identity, destination}))
        cLIInstallServiceLog().error("[CLIInstall] the link made could not be recorded: {}", priv(record));
}

} // namespace

std::string_view caseName(InstallState state) {
    switch (state) {
    case InstallState::installed: return "installed";
    case InstallState::notInstalled: return "notInstalled";
    case InstallState::outdated: return "outdated";
    case InstallState::unknown: return "unknown";
    }
    return "unknown";
}

CLIInstallService::CLIInstallService(std::filesystem::path symlinkPath, std::optional<std::string> bundledCLIPath,
                                     std::filesystem::path madeLinkRecord,
                                     std::shared_ptr<CLIFileSystemProvider> fileSystem, ProcessRunner processRunner)
    : fileSystem_(std::move(fileSystem)), processRunner_(std::move(processRunner)),
      symlinkPath_(std::move(symlinkPath)), bundledCLIPath_(std::move(bundledCLIPath)),
      madeLinkRecord_(std::move(madeLinkRecord)) {
    if (gchar* found = g_find_program_in_path("pkexec")) {
        pkexecPath = found;
        g_free(found);
    }
}

std::filesystem::path CLIInstallService::defaultSymlinkPath() {
    // A program run with its own home (tests, the launch check) never touches the user's bin
    // folder: its launch installs the link silently when that folder exists.
    if (const char* isolated = std::getenv("PENVARRO_HOME"); isolated && *isolated)
        return std::filesystem::path(isolated) / ".local" / "bin" / "penvarro";
    return platform::Paths::homeDir() / ".local" / "bin" / "penvarro";
}

std::filesystem::path CLIInstallService::defaultMadeLinkRecordPath() {
    return platform::Paths::stateDir() / "command-link";
}

CLIInstallService::ProcessRunner CLIInstallService::defaultProcessRunner() {
    return [](std::vector<std::string> argv) -> platform::Task<int> {
        // Named locals: GCC 12 destroys a temporary lambda inside a co_await expression twice.
        auto work = [argv = std::move(argv)] {
            std::vector<const gchar*> args;
            for (const auto& arg : argv) args.push_back(arg.c_str());
            args.push_back(nullptr);
            GError* error = nullptr;
            GSubprocess* process = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_NONE, &error);
            if (!process) {
                g_clear_error(&error);
                return -1;
            }
            int status = -1;
            if (g_subprocess_wait(process, nullptr, nullptr) && g_subprocess_get_if_exited(process)) {
                status = g_subprocess_get_exit_status(process);
            }
            g_object_unref(process);
            return status;
        };
        auto running = platform::runInBackground(std::move(work));
        co_return co_await std::move(running);
    };
}

InstallState CLIInstallService::stateAt(const CLIFileSystemProvider& fileSystem, const std::filesystem::path& linkPath,
                                        const std::optional<std::string>& companion) {
    if (!companion) return InstallState::unknown;
    ItemKind kind = fileSystem.itemKind(linkPath);
    if (kind == ItemKind::none) return InstallState::notInstalled;
    std::error_code error;
    auto destination = fileSystem.destinationOfSymbolicLink(linkPath, error);
    if (!destination) return InstallState::outdated;
    // Compared as text: a link reaching the companion by another way is still refreshed.
    return *destination == *companion ? InstallState::installed : InstallState::outdated;
}

InstallState CLIInstallService::stateOf(const std::filesystem::path& linkPath) const {
    return stateAt(*fileSystem_, linkPath, bundledCLIPath_);
}

InstallState CLIInstallService::evaluate(const CLIFileSystemProvider& fileSystem, const std::filesystem::path& linkPath,
                                         const std::optional<std::string>& companion, bool& companionMissing) {
    // Linking to nothing would only put a broken command on the user's PATH.
    companionMissing = companion && fileSystem.itemKind(*companion) == ItemKind::none;
    return companionMissing ? InstallState::unknown : stateAt(fileSystem, linkPath, companion);
}

void CLIInstallService::noteCheck(InstallState found, bool companionMissing) {
    if (companionMissing) cLIInstallServiceLog().notice("[CLIInstall] companion missing: {}", priv(*bundledCLIPath_));
    state_.setIfChanged(found);
}

void CLIInstallService::checkInstallation() {
    platform::assertMainThread("CLIInstallService::checkInstallation");
    bool companionMissing = false;
    const InstallState found = evaluate(*fileSystem_, symlinkPath_, bundledCLIPath_, companionMissing);
    noteCheck(found, companionMissing);
}

// Creates the link, or replaces a symbolic link in one step (a new link under a temporary name
// beside it, renamed over it): any link when the user asked for it, else only the link the
// record names, as any other link is the user's, whatever it points at. Anything else at the
// link path stays. The link placed is recorded.
bool CLIInstallService::placeLinkAt(CLIFileSystemProvider& fileSystem, const std::filesystem::path& linkPath,
                                    const std::string& companion, const std::filesystem::path& record,
                                    LinkReplacement replacement, std::error_code& error, bool& leftAlone) {
    leftAlone = false;
    ItemKind kind = fileSystem.itemKind(linkPath);
    if (kind == ItemKind::none) {
        if (!fileSystem.createSymbolicLink(linkPath, companion, error)) return false;
        recordPlacedLink(fileSystem, linkPath, fileSystem.identity(linkPath), companion, record);
        return true;
    }
    if (kind != ItemKind::symbolicLink ||
        (replacement == LinkReplacement::recordedLinkOnly && !isRecordedLink(fileSystem, linkPath, record))) {
        leftAlone = true;
        return false;
    }
    auto temporary = linkPath;
    temporary += ".new-" + std::to_string(getpid());
    std::error_code ignored;
    if (fileSystem.itemKind(temporary) == ItemKind::symbolicLink) fileSystem.removeItem(temporary, ignored);
    if (!fileSystem.createSymbolicLink(temporary, companion, error)) return false;
    const auto placed = fileSystem.identity(temporary);
    if (!fileSystem.rename(temporary, linkPath, error)) {
        fileSystem.removeItem(temporary, ignored);
        return false;
    }
    recordPlacedLink(fileSystem, linkPath, placed, companion, record);
    return true;
}

bool CLIInstallService::placeLink(LinkReplacement replacement, std::error_code& error, bool& leftAlone) {
    return placeLinkAt(*fileSystem_, symlinkPath_, *bundledCLIPath_, madeLinkRecord_, replacement, error, leftAlone);
}

void CLIInstallService::noteSilentInstall(bool placed, bool leftAlone, const std::error_code& error) {
    if (placed) {
        state_.setIfChanged(InstallState::installed);
        cLIInstallServiceLog().notice("[CLIInstall] silent install succeeded");
    } else if (leftAlone) {
        cLIInstallServiceLog().notice("[CLIInstall] silent install skipped: not the program's own link, left alone: {}",
                                      priv(symlinkPath_));
    } else {
        cLIInstallServiceLog().notice("[CLIInstall] silent install failed (expected if no permission): {}",
                                      priv(error.message()));
    }
}

platform::Task<void> CLIInstallService::checkAndInstallSilently() {
    platform::assertMainThread("CLIInstallService::checkAndInstallSilently");
    struct Outcome {
        InstallState found = InstallState::unknown;
        bool companionMissing = false;
        bool attempted = false;
        bool placed = false;
        bool leftAlone = false;
        std::error_code error;
    };
    // The work holds the provider and copies of the paths, never the service.
    auto work = [fileSystem = fileSystem_, link = symlinkPath_, companion = bundledCLIPath_, record = madeLinkRecord_] {
        Outcome outcome;
        outcome.found = evaluate(*fileSystem, link, companion, outcome.companionMissing);
        // Only a missing link or one that points elsewhere is (re)made; installed and unknown
        // install nothing.
        if (outcome.found == InstallState::notInstalled || outcome.found == InstallState::outdated) {
            outcome.attempted = true;
            outcome.placed = placeLinkAt(*fileSystem, link, *companion, record, LinkReplacement::recordedLinkOnly,
                                         outcome.error, outcome.leftAlone);
        }
        return outcome;
    };
    // Named local: GCC 12 destroys a temporary lambda inside a co_await expression twice.
    auto looking = platform::runInBackground(std::move(work));
    const Outcome outcome = co_await std::move(looking);
    cLIInstallServiceLog().info("[CLIInstall] link checked: {}", platform::pub(std::string(caseName(outcome.found))));
    noteCheck(outcome.found, outcome.companionMissing);
    if (outcome.attempted) noteSilentInstall(outcome.placed, outcome.leftAlone, outcome.error);
}

platform::Task<void> CLIInstallService::installElevated() {
    installFailed_.setIfChanged(false);
    if (!bundledCLIPath_) {
        cLIInstallServiceLog().error("[CLIInstall] bundled CLI binary not found");
        installFailed_.setIfChanged(true);
        co_return;
    }
    std::error_code error;
    bool leftAlone = false;
    bool ok = fileSystem_->createFolder(symlinkPath_.parent_path(), error) &&
              placeLink(LinkReplacement::anyLink, error, leftAlone);
    if (ok) {
        cLIInstallServiceLog().notice("[CLIInstall] elevated install succeeded");
    } else {
        cLIInstallServiceLog().notice("[CLIInstall] elevated install failed (user cancelled or error), symlink: {}",
                                      priv(symlinkPath_));
    }
    checkInstallation();
    installFailed_.setIfChanged(state_.peek() != InstallState::installed);
}

platform::Task<void> CLIInstallService::installSystemWide() {
    installFailed_.setIfChanged(false);
    if (!bundledCLIPath_ || !pkexecPath) {
        cLIInstallServiceLog().error("[CLIInstall] bundled CLI binary not found");
        installFailed_.setIfChanged(true);
        co_return;
    }
    // An argument vector only: no shell ever sees the paths. -n -T replace a link to a folder
    // instead of writing inside that folder; "--" keeps a path starting with "-" a path.
    std::vector<std::string> argv = {*pkexecPath, "/usr/bin/ln",    "-sfnT",
                                     "--",        *bundledCLIPath_, systemSymlinkPath().string()};
    int status = co_await processRunner_(argv);
    if (status == 0) {
        cLIInstallServiceLog().notice("[CLIInstall] elevated install succeeded");
    } else {
        cLIInstallServiceLog().notice("[CLIInstall] elevated install failed (user cancelled or error), symlink: {}",
                                      priv(systemSymlinkPath()));
    }
    checkInstallation();
    // The flag follows the check, not the exit status: a cancelled prompt over a link that was
    // already right is no failure.
    installFailed_.setIfChanged(stateOf(systemSymlinkPath()) != InstallState::installed);
}

} // namespace penvarro::cli
