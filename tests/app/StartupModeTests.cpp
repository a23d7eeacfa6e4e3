/*
 * Runs the app delegate's launch decision and checks the startup mode it reaches and the open
 * requests that follow. The mode depends on the launchBehavior setting, on files handed over
 * beforehand and on documents already open. When a session is to be restored, a placeholder is
 * opened by the restoration notification or by a delayed check, whichever comes first, unless a
 * window is there. Since requests arrive through the main loop, the tests spin it, and spin past
 * the delay to show that nothing more comes.
 */
#include "AppTestSupport.h"

#include <nlohmann/json.hpp>

namespace penvarro::app::testing {
namespace {

using model::OpenRequest;

struct StartupModeTest : DelegateFixture {
    platform::LogCapture logs;
};

TEST_F(StartupModeTest, AbsentLaunchBehaviorRestoresThenOpensPlaceholderAtTheLatestAfterTheDelay) {
    auto delegate = makeDelegate();
    delegate->decideStartup();
    // The mode is set before decideStartup returns, while the request needs the main loop to run.
    EXPECT_EQ(delegate->startupMode(), StartupMode::restoreSession);
    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(spinUntil([&] { return !requests.empty(); }));
    // Gives a second placeholder time to appear before the requests are counted.
    spin(50ms);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].source, OpenRequest::Source::dockReopen);
    EXPECT_EQ(requests[0].preference, OpenRequest::Preference::window);
    EXPECT_TRUE(requests[0].urls.empty());
    EXPECT_EQ(delegate->startupMode(), StartupMode::freshLaunch);
    EXPECT_TRUE(logs.contains("[Lifecycle] Post-restoration fallback (delayed-check) — creating placeholder"));
    ASSERT_EQ(events.size(), 1u);
    // The event still says pending although the mode became restoreSession, so it is recorded
    // before the decision is made.
    EXPECT_EQ(events[0], "app.launched launch_behavior=restoreWindows startup_mode=pending");
}

TEST_F(StartupModeTest, RestorationNotificationOpensThePlaceholderOnceAndTheDelayedCheckDoesNothing) {
    auto delegate = makeDelegate();
    delegate->decideStartup();
    // Posted before the delay has passed, so the notification opens the placeholder and the later
    // check finds its work done.
    notifications.post(AppDelegate::restorationFinishedNotification);
    ASSERT_TRUE(spinUntil([&] { return !requests.empty(); }));
    spin(700ms); // past the delayed check
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(logs.contains("[Lifecycle] Post-restoration fallback (notification) — creating placeholder"));
    EXPECT_FALSE(logs.contains("(delayed-check)"));
    notifications.post(AppDelegate::restorationFinishedNotification);
    spin(50ms);
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(StartupModeTest, OpenNewDocumentCreatesExactlyOneUntitledDocument) {
    defaults.set("launchBehavior", "openNewDocument");
    auto delegate = makeDelegate();
    delegate->decideStartup();
    delegate->decideStartup(); // a second look finds the mode already decided
    EXPECT_EQ(delegate->startupMode(), StartupMode::freshLaunch);
    // Runs past the delayed check as well, so the single request also shows that no placeholder is
    // added to the untitled document.
    spin(700ms);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].source, OpenRequest::Source::newDocument);
    EXPECT_EQ(requests[0].preference, OpenRequest::Preference::window);
    EXPECT_TRUE(logs.contains("[Lifecycle] applicationDidFinishLaunching fallback — creating untitled"));
}

TEST_F(StartupModeTest, FilesBeforeTheSecondStageGiveExternalOpenWithoutUntitledOrPlaceholder) {
    // Both settings must end the same way: a file that arrives before decideStartup outranks
    // either of them.
    for (const char* behavior : {"openNewDocument", "restoreWindows"}) {
        SCOPED_TRACE(behavior);
        requests.clear();
        events.clear();
        defaults.set("launchBehavior", behavior);
        dir.write("a.md", "a");
        // A decided mode stays with its delegate, so each pass needs a new one. The requests and
        // events belong to the fixture and are cleared by hand.
        auto delegate = makeDelegate();
        delegate->handleOpenDocuments({(dir / "a.md").string()});
        delegate->decideStartup();
        spin(700ms);
        EXPECT_EQ(delegate->startupMode(), StartupMode::externalOpen);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].source, OpenRequest::Source::fileManager);
        ASSERT_EQ(events.size(), 1u);
        // Handing over the file has already changed the mode when the event is recorded, so it
        // reads externalOpen here and not pending.
        EXPECT_NE(events[0].find("startup_mode=externalOpen"), std::string::npos);
    }
}

TEST_F(StartupModeTest, RestoredWindowsMakeBothChecksLogSkipped) {
    // A window is present before either check runs. Both then log that they were skipped, and
    // without a placeholder the mode stays restoreSession.
    windows = 1;
    auto delegate = makeDelegate();
    delegate->decideStartup();
    notifications.post(AppDelegate::restorationFinishedNotification);
    spin(700ms);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(delegate->startupMode(), StartupMode::restoreSession);
    EXPECT_TRUE(logs.contains(
        "[Lifecycle] Post-restoration fallback skipped (notification) — existing document/window present"));
    EXPECT_TRUE(logs.contains(
        "[Lifecycle] Post-restoration fallback skipped (delayed-check) — existing document/window present"));
}

TEST_F(StartupModeTest, OpenDocumentsAtTheSecondStageLeaveTheModePending) {
    // One open document is enough for decideStartup to choose no mode, so neither an untitled
    // document nor a placeholder follows.
    documents.push_back(std::make_shared<platform::Document>());
    auto delegate = makeDelegate();
    delegate->decideStartup();
    spin(600ms);
    EXPECT_EQ(delegate->startupMode(), StartupMode::pending);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(logs.contains("[Lifecycle] applicationDidFinishLaunching — documents.count=1, startupMode=pending"));
}

TEST_F(StartupModeTest, CommandLineOpenActivatesAfterTheRouterAndActivationAtOnce) {
    auto delegate = makeDelegate();
    delegate->routeCLIFiles({platform::FileURL(dir / "x.md")}, true);
    // Activation waits for the open request to pass through the main loop, so nothing has happened
    // yet when the call returns.
    EXPECT_EQ(activations, 0);
    ASSERT_TRUE(spinUntil([&] { return activations == 1; }));
    EXPECT_EQ(order, (std::vector<std::string>{"open", "activate"}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].source, OpenRequest::Source::cli);
    EXPECT_TRUE(requests[0].cliWait);
    EXPECT_EQ(delegate->startupMode(), StartupMode::pending);

    // Cleared so that the second pair is compared alone; activations and requests keep counting,
    // hence the 2 in both checks below.
    order.clear();
    // The reverse order of the file case: activation happens inside the call and the open request
    // follows through the main loop.
    delegate->handleCLIActivation();
    EXPECT_EQ(activations, 2);
    ASSERT_TRUE(spinUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"activate", "open"}));
    EXPECT_EQ(requests[1].source, OpenRequest::Source::cliActivate);
    EXPECT_EQ(requests[1].preference, OpenRequest::Preference::window);
}

} // namespace
} // namespace penvarro::app::testing
