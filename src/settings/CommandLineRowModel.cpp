/*
 * Picks the texts for the command line section and starts the two kinds of install, both through
 * run(), which guards them with one shared flag so that they exclude each other.
 */
#include "settings/CommandLineRowModel.h"

namespace penvarro::settings {

CommandLineRowModel::Texts CommandLineRowModel::texts(InstallState state) {
    if (state == InstallState::installed) {
        return {"Installed", "Open files from Terminal. Use `penvarro --wait` as your Git editor.", true};
    }
    // Any state other than installed ends up here and so keeps the Install button.
    return {"Not Installed", "Open files from Terminal or use Penvarro as your Git editor.", false};
}

CommandLineRowModel::CommandLineRowModel(std::shared_ptr<cli::CLIInstallService> service)
    : service_(std::move(service)) {}

void CommandLineRowModel::install() {
    run(&cli::CLIInstallService::installElevated);
}

void CommandLineRowModel::installSystemWide() {
    if (!offersSystemFolder()) return;
    run(&cli::CLIInstallService::installSystemWide);
}

void CommandLineRowModel::run(platform::Task<void> (cli::CLIInstallService::*operation)()) {
    if (*installing_) return;
    *installing_ = true;
    // The task keeps the service and the flag alive until the install has ended, also when
    // the window is gone by then.
    auto service = service_;
    auto installing = installing_;
    platform::detach(
        [service, installing, operation]() -> platform::Task<void> {
            // Lowers the flag when the coroutine ends, whether the install returned or threw;
            // without it a throwing install would block later ones.
            struct Clear {
                std::shared_ptr<bool> flag;
                ~Clear() { *flag = false; }
            } clear{installing};
            co_await ((*service).*operation)();
        },
        platform::StartMode::Immediately);
}

} // namespace penvarro::settings
