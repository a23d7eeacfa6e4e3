// Update checks through the built program: a release feed on this machine brings the toolbar's
// update indicator and the update dialog; without a feed nothing is asked and no menu item offers
// a check.

#include "AppEndToEndSupport.h"

#include "../LocalHTTPServer.h"

namespace appUpdatesEndToEndTests {

namespace {

struct AppUpdatesEndToEndTest : AppEndToEndTest {};

// A feed on this machine: 10 s after launch the background check publishes the version (one
// toolbar indicator, no dialog); the indicator's and the menu's check shows the dialog, which
// names the version; "Not Now" closes it and leaves the indicator.
TEST_F(AppUpdatesEndToEndTest, AFeedOnThisMachineBringsTheIndicatorAndTheUpdateDialog) {
    penvarro::test::LocalHTTPServer server;
    server.respond(200, R"({"version": "99.0", "url": "https://penvarro.example/releases/99.0"})");
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()}, {{"PENVARRO_UPDATE_FEED_URL", server.url("/feed.json")}});
    ASSERT_TRUE(eventuallyServing([&] {
        return count(program->log(), "Editor took the keyboard focus") >= 1 || !program->running();
    })) << program->log();
    EXPECT_NE(menuBarText().find("Check for Updates"), std::string::npos);
    const Window main = keyboard.windowsOf(program->pid()).front();

    ASSERT_TRUE(eventuallyServing([&] {
        return count(program->log(), "[Toolbar] Update indicator shown for version 99.0") >= 1 || !program->running();
    })) << program->log();
    EXPECT_NE(program->log().find("Gentle reminder: version 99.0 ready"), std::string::npos) << program->log();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(keyboard.windowsOf(program->pid()).size(), 1u) << "a background check shows no dialog";

    // What the indicator's click and "Check for Updates…" run.
    ASSERT_TRUE(activateAction("checkForUpdates"));
    ASSERT_TRUE(eventuallyServing([&] {
        return count(program->log(), "Offering version 99.0") >= 1 || !program->running();
    })) << program->log();
    Window dialog = 0;
    ASSERT_TRUE(eventually([&] {
        for (auto window : keyboard.windowsOf(program->pid())) {
            if (window != main && keyboard.hasFocus(window)) dialog = window;
        }
        return dialog != 0;
    })) << program->log();
    // "Not Now": nothing opens, the indicator stays.
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 1; })) << program->log();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(count(program->log(), "[Toolbar] Update indicator shown"), 1u);
    keyboard.focus(main);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// The default build has no feed: no check is scheduled, the menu offers none, and the action
// only says so.
TEST_F(AppUpdatesEndToEndTest, WithoutAFeedNoCheckIsMadeAndNoMenuItemOffersOne) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()}, {{"PENVARRO_UPDATE_FEED_URL", ""}});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto menus = menuBarText();
    ASSERT_NE(menus.find("Browse All Versions..."), std::string::npos) << "the menu bar was read";
    EXPECT_EQ(menus.find("Check for Updates"), std::string::npos);
    ASSERT_TRUE(activateAction("checkForUpdates"));
    ASSERT_TRUE(program->logs("[Updates] No release feed is configured; nothing to check")) << program->log();
    const auto log = program->log();
    EXPECT_EQ(log.find("Initialized — scheduled checks"), std::string::npos);
    EXPECT_EQ(log.find("Update check failed"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace

} // namespace appUpdatesEndToEndTests
