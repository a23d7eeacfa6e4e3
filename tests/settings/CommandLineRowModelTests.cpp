#include "settings/CommandLineRowModel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "CommandLineInstaller.h"

namespace commandLineRowModelTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace penvarro::settings::testkit;
using InstallState = cli::CLIInstallService::InstallState;

namespace {

TEST(CommandLineRowModelTest, TextsPerInstallState) {
    const CommandLineRowModel::Texts installed{
        "Installed", "Open files from Terminal. Use `penvarro --wait` as your Git editor.", true};
    const CommandLineRowModel::Texts notInstalled{
        "Not Installed", "Open files from Terminal or use Penvarro as your Git editor.", false};
    EXPECT_EQ(CommandLineRowModel::texts(InstallState::installed), installed);
    for (auto state : {InstallState::notInstalled, InstallState::outdated, InstallState::unknown}) {
        EXPECT_EQ(CommandLineRowModel::texts(state), notInstalled) << cli::caseName(state);
    }
    EXPECT_STREQ(CommandLineRowModel::systemFolderTitle, "Install in /usr/local/bin\u2026");
}

class CommandLineRowModelInstalls : public testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<HeldProcesses> processes = std::make_shared<HeldProcesses>();
};

TEST_F(CommandLineRowModelInstalls, InstallPlacesTheLinkAndTheRowSaysInstalled) {
    auto service = makeInstaller(dir, processes);
    service->checkInstallation();
    CommandLineRowModel model(service);
    EXPECT_EQ(model.current().title, "Not Installed");
    EXPECT_FALSE(model.showsFailure());
    model.install();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !model.isInstalling(); }));
    EXPECT_EQ(model.current().title, "Installed");
    EXPECT_TRUE(model.current().installed);
    EXPECT_FALSE(model.showsFailure());
    EXPECT_EQ(std::filesystem::read_symlink(dir / "bin" / "penvarro"), dir / "companion");
    EXPECT_EQ(processes->started, 0) << "the user's own folder needs no password";
}

TEST_F(CommandLineRowModelInstalls, AFailedInstallShowsTheFailureLine) {
    auto service = makeInstaller(dir, processes, /*withCompanion=*/false);
    CommandLineRowModel model(service);
    model.install();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !model.isInstalling(); }));
    EXPECT_TRUE(model.showsFailure());
    EXPECT_EQ(model.current().title, "Not Installed");
}

TEST_F(CommandLineRowModelInstalls, TheSystemFolderIsOfferedOnlyWithPkexecAndRunsOneInstallAtATime) {
    auto service = makeInstaller(dir, processes);
    service->pkexecPath.reset();
    CommandLineRowModel model(service);
    EXPECT_FALSE(model.offersSystemFolder());
    model.installSystemWide();
    test::runMainLoopFor(std::chrono::milliseconds(30));
    EXPECT_EQ(processes->started, 0);

    service->pkexecPath = "/usr/bin/pkexec";
    EXPECT_TRUE(model.offersSystemFolder());
    model.installSystemWide();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return processes->started == 1; }));
    // The prompt is open: pressing again, either button, starts nothing.
    model.installSystemWide();
    model.install();
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_EQ(processes->started, 1);
    EXPECT_TRUE(model.isInstalling());
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "bin" / "penvarro"));

    processes->released = true;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !model.isInstalling(); }));
    // Afterwards a press starts a new install.
    processes->released = false;
    model.installSystemWide();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return processes->started == 2; }));
    processes->released = true;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !model.isInstalling(); }));
}

} // namespace

} // namespace commandLineRowModelTests
