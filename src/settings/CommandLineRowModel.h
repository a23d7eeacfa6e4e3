#pragma once

#include <memory>
#include <string>

#include "cli/CLIInstallService.h"

namespace penvarro::settings {

// What the General pane's "Command Line Tool" section shows and does. The link goes to the
// user's own bin folder without a password; where pkexec exists, a system-wide link in
// /usr/local/bin is offered as well. One install runs at a time: pressing again while one is
// under way (a password prompt open) does nothing. Main thread.
class CommandLineRowModel {
public:
    using InstallState = cli::CLIInstallService::InstallState;

    static constexpr const char* sectionTitle = "Command Line Tool";
    static constexpr const char* installTitle = "Install";
    static constexpr const char* systemFolderTitle = "Install in /usr/local/bin\u2026";
    static constexpr const char* failureText = "Installation failed";

    struct Texts {
        std::string title;
        // May hold a `code` span between backticks.
        std::string description;
        // A check in place of the Install button.
        bool installed = false;
        friend bool operator==(const Texts&, const Texts&) = default;
    };

    static Texts texts(InstallState state);

    explicit CommandLineRowModel(std::shared_ptr<cli::CLIInstallService> service);

    // The texts of the service's state (observed).
    Texts current() const { return texts(service_->state()); }
    // The failure line (observed).
    bool showsFailure() const { return service_->installFailed(); }
    // The system-wide item beside Install, only where pkexec exists.
    bool offersSystemFolder() const { return service_->pkexecPath.has_value(); }
    bool isInstalling() const { return *installing_; }

    // The Install button: the link in the user's bin folder.
    void install();
    // The menu item: the system-wide link through pkexec.
    void installSystemWide();

private:
    void run(platform::Task<void> (cli::CLIInstallService::*operation)());

    std::shared_ptr<cli::CLIInstallService> service_;
    std::shared_ptr<bool> installing_ = std::make_shared<bool>(false);
};

} // namespace penvarro::settings
