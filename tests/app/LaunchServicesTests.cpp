#include "app/LaunchServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "TestSupport.h"
#include "cli/CLIInstallService.h"
#include "cli/DefaultEditorService.h"
#include "model/LaunchTracer.h"
#include "LogLines.h"

namespace launchServicesTests {

namespace {

namespace fs = std::filesystem;
using penvarro::app::LaunchServicesGate;
using penvarro::app::LaunchServiceSteps;
using penvarro::app::runLaunchServiceSteps;
using penvarro::cli::ApplicationInfo;
using penvarro::cli::CLIInstallService;
using penvarro::cli::DefaultApplicationManaging;
using penvarro::cli::DefaultEditorService;
using penvarro::model::LaunchTracer;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;
using InstallState = CLIInstallService::InstallState;

// A desktop whose only default is a browser for web content, counting the questions asked.
class CountingManager final : public DefaultApplicationManaging {
public:
    bool knowsType(const std::string&) override { return true; }
    std::optional<ApplicationInfo> defaultApplication(const std::string& type) override {
        // The same lock guards the count here and in asked(), so a question may come from a
        // different thread than the one reading the count.
        std::lock_guard lock(mutex);
        ++questions[type];
        if (type == "text/html") return ApplicationInfo{"org.example.Browser.desktop", "Browser"};
        return std::nullopt;
    }
    bool hasApplication(const std::string&) override { return true; }
    std::optional<std::string> setDefaultApplication(const std::string&, const std::string&) override {
        return "not expected";
    }
    int asked(const std::string& type) {
        std::lock_guard lock(mutex);
        // A type that was never asked about gets a fresh entry of 0, so the caller needs no
        // separate check.
        return questions[type];
    }

    std::mutex mutex;
    std::map<std::string, int> questions;
};

// The gate's events in turn, and whether the steps have started after each.
struct GateCase {
    // Both lists need the same length, because the test reads startedAfter at the index of each
    // event.
    const char* name;
    std::vector<std::string> events;
    std::vector<bool> startedAfter;
};

TEST(LaunchServicesGate, StartsOnceAfterTheFirstWindowAndTheSettledPoolOrTheWait) {
    const std::vector<GateCase> cases = {
        {"window then settled", {"window", "settled", "settled"}, {false, true, true}},
        {"settled before the window", {"settled", "window"}, {false, true}},
        {"pages never settle", {"window", "wait", "settled"}, {false, true, true}},
        {"no window yet", {"settled", "wait"}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int starts = 0;
        // The gate's callback only counts, so a second start would show as 2 in the check after
        // the loop.
        LaunchServicesGate gate([&] { ++starts; });
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const auto& event = c.events[i];
            if (event == "window") gate.firstWindowShown();
            if (event == "settled") gate.editorsSettled();
            if (event == "wait") gate.settleWaitElapsed();
            // In the first case the window alone gives false, the first "settled" gives true, and
            // the second leaves it true with one start. In the last case neither "settled" nor
            // "wait" is enough, since no window was shown.
            EXPECT_EQ(gate.hasStarted(), c.startedAfter[i]) << "after " << event;
        }
        EXPECT_EQ(starts, gate.hasStarted() ? 1 : 0);
    }
}

class LaunchServiceStepsTest : public testing::Test {
protected:
    // Sees each refresh of the default-editor answers that lands.
    penvarro::platform::LogCapture capture;
    // Members are initialised in the order they are declared: the folder has to come before the
    // two paths made from it, and the manager before the service that receives it.
    TempDir dir;
    fs::path companion = dir.write("prefix/lib/penvarro/bin/penvarro", "#!/bin/sh\n");
    fs::path link = dir / "home/.local/bin/penvarro";
    std::shared_ptr<CountingManager> manager = std::make_shared<CountingManager>();
    std::shared_ptr<DefaultEditorService> defaultEditor = std::make_shared<DefaultEditorService>(manager);
    std::uint64_t clockValue = 0;
    // The clock moves on by 1000 at each reading, so span times do not depend on the machine; the
    // second function drops the breadcrumbs.
    LaunchTracer tracer{[this] { return clockValue += 1000; },
                        [](const std::string&, const std::string&, const penvarro::model::BreadcrumbData&) {}};
    int prewarms = 0;

    // The result holds a plain pointer to the tracer and a function that captures the fixture, so
    // it must not be used after the fixture is gone.
    LaunchServiceSteps steps(std::shared_ptr<CLIInstallService> service) {
        LaunchServiceSteps result;
        result.prewarmPreviewRuleList = [this] { ++prewarms; };
        result.commandLink = std::move(service);
        result.defaultEditor = defaultEditor;
        result.tracer = &tracer;
        return result;
    }
};

// The first launch in a home whose bin folder exists: the link is made and the pane's states
// are known; each step sits in its span, in the launch's order.
TEST_F(LaunchServiceStepsTest, TheStepsMakeTheLinkRefreshTheStatusesAndRepairOnce) {
    fs::create_directories(link.parent_path());
    auto service = std::make_shared<CLIInstallService>(link, companion.string(), dir / "state" / "command-link");
    runLaunchServiceSteps(steps(service));

    // Ends the test if the state never arrives; read_symlink would otherwise throw on a missing
    // link.
    ASSERT_TRUE(runMainLoopUntil([&] { return service->state() == InstallState::installed; }));
    EXPECT_EQ(fs::read_symlink(link), companion);
    ASSERT_TRUE(runMainLoopUntil([&] { return !defaultEditor->statuses().empty(); }));
    EXPECT_EQ(penvarro::test::countLogLines(capture, "DefaultEditor", "[DefaultEditor] Default applications refreshed"),
              1u);
    EXPECT_TRUE(defaultEditor->legacyHTMLRepairStarted);
    // The count for this scheme serves as the sign of the repair: one now, and still one after the
    // second run below.
    ASSERT_TRUE(runMainLoopUntil([&] { return manager->asked("x-scheme-handler/https") == 1; }));
    EXPECT_EQ(prewarms, 1);
    std::vector<std::string> spans;
    for (const auto& sample : tracer.samples()) spans.push_back(sample.name);
    // The whole list is compared, so an added, missing or reordered span fails as well.
    EXPECT_EQ(spans, (std::vector<std::string>{
                         "StaticHTMLContentRuleList.prewarm", "CLIInstall.checkAndInstallSilently",
                         "DefaultEditorService.repairLegacyHTMLDefaultHijack", "DefaultEditorService.updateState"}));

    // Again (a second launch stage never comes, but nothing may repeat what runs once): no
    // second repair, and the refresh is throttled.
    runLaunchServiceSteps(steps(service));
    // Gives late work time to reach the main loop; without the wait the two counts would still be
    // 1 simply because nothing had run yet.
    penvarro::test::runMainLoopFor(std::chrono::milliseconds(100));
    EXPECT_EQ(manager->asked("x-scheme-handler/https"), 1);
    EXPECT_EQ(defaultEditor->refreshGeneration(), 1u);
}

// The link already in place, or something of the user's at its path: nothing is written.
TEST_F(LaunchServiceStepsTest, AnInstalledLinkOrAFileOfTheUsersIsLeftAsItIs) {
    fs::create_directories(link.parent_path());
    struct Case {
        const char* name;
        std::function<void()> arrange;
        InstallState state;
    };
    const std::vector<Case> cases = {
        {"installed", [&] { fs::create_symlink(companion, link); }, InstallState::installed},
        {"a file of the user's", [&] { std::ofstream(link) << "mine"; }, InstallState::outdated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the path between cases. On a symlink it removes the link and not the companion it
        // points to, and on the first round, with nothing there, it just returns false.
        fs::remove(link);
        c.arrange();
        // symlink_status looks at the link itself. With status, an installed link would be
        // reported as the regular file behind it.
        const auto before = fs::symlink_status(link).type();
        auto service = std::make_shared<CLIInstallService>(link, companion.string(), dir / "state" / "command-link");
        runLaunchServiceSteps(steps(service));
        // Reaching the expected state shows the service has looked at the path; comparing the type
        // before that would prove nothing.
        ASSERT_TRUE(runMainLoopUntil([&] { return service->state() == c.state; }));
        EXPECT_EQ(fs::symlink_status(link).type(), before);
        if (c.state == InstallState::outdated) {
            // The type alone would not reveal a file that was replaced by another regular file, so
            // the content is read too.
            EXPECT_EQ(penvarro::test::readFile(link), "mine");
        }
    }
}

// The first override ends with its inner block, so the second half sees HOME alone. Both halves
// append the same .local/bin/penvarro to their base folder.
TEST(CLIInstallServicePaths, APrivateHomeKeepsTheLinkOffTheUsersBinFolder) {
    {
        penvarro::test::ScopedEnv home("PENVARRO_HOME", std::string("/srv/test-home"));
        EXPECT_EQ(CLIInstallService::defaultSymlinkPath(), fs::path("/srv/test-home/.local/bin/penvarro"));
    }
    penvarro::test::ScopedEnv none("PENVARRO_HOME", std::nullopt);
    penvarro::test::ScopedEnv user("HOME", std::string("/home/someone"));
    EXPECT_EQ(CLIInstallService::defaultSymlinkPath(), fs::path("/home/someone/.local/bin/penvarro"));
}

} // namespace

} // namespace launchServicesTests
