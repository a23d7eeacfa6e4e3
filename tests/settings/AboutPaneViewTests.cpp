/*
 * Shows the About pane in a real window and presses its buttons. The feedback and update buttons
 * act through "app" actions, which the fixture puts on the window as counters; the link buttons
 * act through the model's opener, which appends to a list. Presses take effect on a later turn of
 * the main loop, so the tests wait for a counter or the list to change before they check anything
 * else.
 */
#include "settings/AboutSettingsView.h"

#include "SettingsTestSupport.h"

namespace aboutPaneViewTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace penvarro::settings::testkit;
using Access = SettingsTestAccess;

namespace {

// The window stands in for the application: its "app" actions count their activations.
class AboutPaneViewTest : public SettingsGtkTest {
protected:
    Gtk::Window window;
    int feedbackOpened = 0;
    int updateChecks = 0;
    // Addresses handed to the model's opener, in the order of the presses.
    std::vector<std::string> opened;

    void SetUp() override {
        auto actions = Gio::SimpleActionGroup::create();
        actions->add_action("showFeedback", [this] { ++feedbackOpened; });
        actions->add_action("checkForUpdates", [this] { ++updateChecks; });
        // GTK looks an action up from the widget through its parents, so a group on the window
        // serves the buttons inside it under the "app." prefix.
        window.insert_action_group("app", actions);
    }

    AboutSettingsView& show(bool hasReleaseFeed) {
        auto info = model::AboutSupportInfo::current();
        info.version = "2.1";
        // Left empty so that the label has to show the fallback: "v2.1 (Unknown)".
        info.build = "";
        // A managed widget belongs to its parent once it is added, so the returned reference holds
        // while the view stays in the window.
        auto* view = Gtk::make_managed<AboutSettingsView>(
            AboutPaneModel(info, hasReleaseFeed, [this](const std::string& url) { opened.push_back(url); }));
        window.set_child(*view);
        EXPECT_TRUE(showAndWait(window));
        return *view;
    }
};

TEST_F(AboutPaneViewTest, ButtonsReachTheApplicationActionsAndTheLinkLauncher) {
    auto& view = show(/*hasReleaseFeed=*/true);
    EXPECT_EQ(Access::versionLine(view).get_text(), "v2.1 (Unknown)");
    ASSERT_TRUE(Access::checkForUpdates(view).get_visible());

    // A button acts a moment after it is activated, as after a key press.
    Access::shareFeedback(view).activate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return feedbackOpened == 1; }));
    Access::shareFeedback(view).activate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return feedbackOpened == 2; })) << "each press opens the feedback window";
    Access::checkForUpdates(view).activate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return updateChecks == 1; }));
    // The update button must not have set off the feedback action as well.
    EXPECT_EQ(feedbackOpened, 2);

    const auto& links = Access::links(view);
    ASSERT_EQ(links.size(), 3u);
    // show() replaces just the version and build, so the links in the view are still those of
    // current().
    const auto info = model::AboutSupportInfo::current();
    const std::vector<std::pair<std::string, std::string>> expected = {{"Website", info.links.website},
                                                                       {"Release Notes", info.links.releaseNotes},
                                                                       {"Penvarro on X", info.links.xProfile}};
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i]->get_tooltip_text().raw(), expected[i].first) << "the title is the tooltip";
        // Checked first because the next line dereferences the cursor.
        ASSERT_TRUE(links[i]->get_cursor());
        EXPECT_EQ(links[i]->get_cursor()->get_name(), "pointer");
        links[i]->activate();
        // Waiting for exactly i + 1 entries ties opened.back() to this button: after the second
        // press the list holds two addresses, and the last is the release notes.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return opened.size() == i + 1; }));
        EXPECT_EQ(opened.back(), expected[i].second);
    }
}

TEST_F(AboutPaneViewTest, WithoutAReleaseFeedThereIsNoUpdateCheck) {
    auto& view = show(/*hasReleaseFeed=*/false);
    // The button still exists and is merely hidden, so the accessor works without a feed too.
    EXPECT_FALSE(Access::checkForUpdates(view).get_visible());
    Access::shareFeedback(view).activate();
    // The feedback button does not depend on the feed.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return feedbackOpened == 1; }));
    EXPECT_EQ(updateChecks, 0);
}

} // namespace

} // namespace aboutPaneViewTests
