#pragma once

// A command-line installer over a temporary folder: the companion is a real file there and the
// link goes into a bin folder beside it. The system-wide install's program is held until the
// test lets it finish, as a password prompt holds it.

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "cli/CLIInstallService.h"

namespace penvarro::settings::testkit {

struct HeldProcesses {
    int started = 0;
    bool released = false;
    int exitStatus = 0;
};

inline std::shared_ptr<cli::CLIInstallService> makeInstaller(const test::TempDir& dir,
                                                             std::shared_ptr<HeldProcesses> processes,
                                                             bool withCompanion = true) {
    const auto companion = dir / "companion";
    std::ofstream(companion) << "#!/bin/sh\n";
    auto runner = [processes](std::vector<std::string>) -> platform::Task<int> {
        ++processes->started;
        while (!processes->released) co_await platform::sleepFor(std::chrono::milliseconds(10));
        co_return processes->exitStatus;
    };
    return std::make_shared<cli::CLIInstallService>(
        dir / "bin" / "penvarro", withCompanion ? std::optional<std::string>(companion.string()) : std::nullopt,
        dir / "state" / "command-link", std::make_shared<cli::DefaultCLIFileSystemProvider>(), runner);
}

} // namespace penvarro::settings::testkit
