#include "cli/CLIInstallService.h"

#include <gio/gio.h>
#include <glib.h>
#include <unistd.h>

#include "platform/MainThread.h"
#include "platform/Paths.h"

namespace penvarro::cli {

namespace {

const platform::Logger& cLIInstallServiceLog() {
    static const platform::Logger log{"com.penvarro.app", "CLIInstall"};
    return log;
}

} // namespace

using platform::priv;
using InstallState = CLIInstallService::InstallState;
using ItemKind = CLIFileSystemProvider::ItemKind;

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
                                     std::shared_ptr<CLIFileSystemProvider> fileSystem, ProcessRunner processRunner)
    : fileSystem_(std::move(fileSystem)), processRunner_(std::move(processRunner)),
      symlinkPath_(std::move(symlinkPath)), bundledCLIPath_(std::move(bundledCLIPath)) {
    if (gchar* found = g_find_program_in_path("pkexec")) {
        pkexecPath = found;
        g_free(found);
    }
}

std::filesystem::path CLIInstallService::defaultSymlinkPath() {
    return platform::Paths::homeDir() / ".local" / "bin" / "penvarro";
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

InstallState CLIInstallService::stateOf(const std::filesystem::path& linkPath) const {
    if (!bundledCLIPath_) return InstallState::unknown;
    ItemKind kind = fileSystem_->itemKind(linkPath);
    if (kind == ItemKind::none) return InstallState::notInstalled;
    std::error_code error;
    auto destination = fileSystem_->destinationOfSymbolicLink(linkPath, error);
    if (!destination) return InstallState::outdated;
    // Compared as text: a link reaching the companion by another way is still refreshed.
    return *destination == *bundledCLIPath_ ? InstallState::installed : InstallState::outdated;
}

void CLIInstallService::checkInstallation() {
    platform::assertMainThread("CLIInstallService::checkInstallation");
    InstallState found = stateOf(symlinkPath_);
    if (bundledCLIPath_ && fileSystem_->itemKind(*bundledCLIPath_) == ItemKind::none) {
        // Linking to nothing would only put a broken command on the user's PATH.
        cLIInstallServiceLog().notice("[CLIInstall] companion missing: {}", priv(*bundledCLIPath_));
        found = InstallState::unknown;
    }
    state_.setIfChanged(found);
}

// Creates the link, or replaces a symbolic link in one step (a new link under a temporary
// name beside it, renamed over it). Anything else at the link path stays.
bool CLIInstallService::placeLink(std::error_code& error, bool& leftAlone) {
    leftAlone = false;
    ItemKind kind = fileSystem_->itemKind(symlinkPath_);
    if (kind == ItemKind::none) return fileSystem_->createSymbolicLink(symlinkPath_, *bundledCLIPath_, error);
    if (kind != ItemKind::symbolicLink) {
        leftAlone = true;
        return false;
    }
    auto temporary = symlinkPath_;
    temporary += ".new-" + std::to_string(getpid());
    std::error_code ignored;
    if (fileSystem_->itemKind(temporary) == ItemKind::symbolicLink) fileSystem_->removeItem(temporary, ignored);
    if (!fileSystem_->createSymbolicLink(temporary, *bundledCLIPath_, error)) return false;
    if (!fileSystem_->rename(temporary, symlinkPath_, error)) {
        fileSystem_->removeItem(temporary, ignored);
        return false;
    }
    return true;
}

void CLIInstallService::installSilently() {
    platform::assertMainThread("CLIInstallService::installSilently");
    if (!bundledCLIPath_) return;
    std::error_code error;
    bool leftAlone = false;
    if (placeLink(error, leftAlone)) {
        state_.setIfChanged(InstallState::installed);
        cLIInstallServiceLog().notice("[CLIInstall] silent install succeeded");
    } else if (leftAlone) {
        cLIInstallServiceLog().notice("[CLIInstall] silent install skipped: not a symbolic link, left alone: {}",
                                      priv(symlinkPath_));
    } else {
        cLIInstallServiceLog().notice("[CLIInstall] silent install failed (expected if no permission): {}",
                                      priv(error.message()));
    }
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
    bool ok = fileSystem_->createFolder(symlinkPath_.parent_path(), error) && placeLink(error, leftAlone);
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
