/*
 * Checks the settings window from its pane list to its life across closing and reopening. A test
 * builds a controller, shows the window, turns the main loop until it is on screen, switches panes
 * and compares the visible pane, the title and the stored identifier. The first fixture uses
 * controllers made without a context; the second points them at the test's own defaults store,
 * which lets two controllers in a row share one remembered pane. Tests that start from a stored
 * pane write it before they build the controller, and a choice counts as stored only after the
 * first show.
 */
#include "settings/SettingsWindowController.h"
#include "settings/FeedbackWindowController.h"
#include "settings/OpenSourceLicensesWindowController.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SettingsTestSupport.h"
#include "settings/SettingsPaneList.h"

namespace settingsWindowTests {

using namespace penvarro;
using namespace penvarro::settings;

namespace {

class SettingsWindowTests : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void TearDown() override { test::runMainLoopFor(std::chrono::milliseconds(20)); }

    // A stack page's properties copied into plain strings, so the result stays valid after the
    // page objects are released.
    struct Page {
        std::string name;
        std::string title;
        std::string icon;
    };
    static std::vector<Page> pages(Gtk::Stack& stack) {
        std::vector<Page> found;
        // The returned model comes with a reference of its own, which is given back after the
        // loop.
        GtkSelectionModel* model = gtk_stack_get_pages(stack.gobj());
        const guint count = g_list_model_get_n_items(G_LIST_MODEL(model));
        for (guint i = 0; i < count; ++i) {
            // Each item also comes with a reference, released once its strings have been copied.
            auto* page = static_cast<GtkStackPage*>(g_list_model_get_item(G_LIST_MODEL(model), i));
            // GTK gives null for a property that is not set, and a std::string must not be made
            // from null. Such a property becomes empty, so a missing icon fails the check for a
            // non-empty one.
            auto text = [](const char* value) { return std::string(value ? value : ""); };
            found.push_back(Page{text(gtk_stack_page_get_name(page)), text(gtk_stack_page_get_title(page)),
                                 text(gtk_stack_page_get_icon_name(page))});
            g_object_unref(page);
        }
        g_object_unref(model);
        return found;
    }
};

TEST_F(SettingsWindowTests, FivePanesInOrderWithTheirLabelsSymbolsAndIdentifiers) {
    SettingsWindowController controller;
    const auto found = pages(controller.stack());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"general", "General"}, {"appearance", "Appearance"}, {"editor", "Editor"},
        {"sidebar", "Sidebar"}, {"about", "About"},
    };
    // Fatal on purpose: the loop below indexes found by the positions of expected.
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].name, expected[i].first) << i;
        EXPECT_EQ(found[i].title, expected[i].second) << i;
        EXPECT_FALSE(found[i].icon.empty()) << i;
        // Ties the page at position i to entry i of the pane table, so the two must keep the same
        // order.
        EXPECT_EQ(found[i].icon, std::string(settingsPaneItems()[i].iconName)) << i;
    }
    // These names are compared with the pane table alone; the window plays no part here.
    const std::vector<std::string_view> symbols = {"gear", "paintbrush", "pencil.and.outline", "sidebar.leading",
                                                   "info.circle"};
    for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(settingsPaneItems()[i].symbol, symbols[i]) << i;
    EXPECT_EQ(controller.visiblePaneIdentifier(), "general");
    // Takes effect at once, although the window has not been shown and the loop has not run.
    controller.showPane(PenvarroSettingsPane::sidebar);
    EXPECT_EQ(controller.visiblePaneIdentifier(), "sidebar");
    // The switcher in the header bar drives the stack.
    auto* header = dynamic_cast<Gtk::HeaderBar*>(controller.window().get_titlebar());
    ASSERT_NE(header, nullptr);
    auto* switcher = dynamic_cast<Gtk::StackSwitcher*>(header->get_title_widget());
    ASSERT_NE(switcher, nullptr);
    // Compares addresses: the switcher must drive this very stack, not one with equal pages.
    EXPECT_EQ(switcher->get_stack(), &controller.stack());
}

TEST_F(SettingsWindowTests, NotResizableAndNeverSmallerThanTheMinimum) {
    SettingsWindowController controller;
    auto& window = controller.window();
    EXPECT_FALSE(window.get_resizable());
    controller.showWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped() && window.get_width() > 0; },
                                       std::chrono::seconds(30)));
    // Measured after mapping, since the window has no size before that.
    EXPECT_GE(window.get_width(), SettingsWindowController::minimumWidth);
    EXPECT_GE(window.get_height(), SettingsWindowController::minimumHeight);
    // Pins the constants too; otherwise lowering them would also lower the bar for the two checks
    // above.
    EXPECT_EQ(SettingsWindowController::minimumWidth, 620);
    EXPECT_EQ(SettingsWindowController::minimumHeight, 420);
    window.close();
}

TEST_F(SettingsWindowTests, ClosingKeepsTheWindowForTheNextShow) {
    SettingsWindowController controller;
    // Kept to compare addresses after reopening, as a rebuilt window could look the same. It is
    // also used after close(), which works because closing hides the window and does not destroy
    // it.
    Gtk::Window* first = &controller.window();
    controller.showWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return first->get_visible(); }));
    controller.showPane(PenvarroSettingsPane::editor);
    first->close();
    // Without this wait the next one could succeed on the first showing, before the close took
    // effect.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !first->get_visible(); }));

    controller.showWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return first->get_visible(); }));
    EXPECT_EQ(&controller.window(), first) << "the same window comes back";
    EXPECT_EQ(controller.visiblePaneIdentifier(), "editor") << "showing the last pane again";
    first->close();
}

TEST_F(SettingsWindowTests, LicencesAndFeedbackWindowsAreKeptToo) {
    OpenSourceLicensesWindowController licenses;
    FeedbackWindowController feedback;
    for (Gtk::Window* window : {&licenses.window(), &feedback.window()}) {
        // Presented directly and not through a controller's showWindow, so being kept on close has
        // to be a trait of the window itself.
        window->present();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return window->get_visible(); }));
        window->close();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !window->get_visible(); }));
    }
    // Read after both were closed, which needs the window objects to be still alive.
    EXPECT_EQ(licenses.window().get_title(), "Open Source Licenses");
    EXPECT_EQ(feedback.window().get_title(), "Share Feedback");
}

// --- The window's rules over a private defaults store ---

class SettingsWindowRules : public penvarro::settings::testkit::SettingsGtkTest {
protected:
    SettingsWindowContext context() {
        SettingsWindowContext context;
        // A pointer to the fixture's store, which outlives the controllers because they are locals
        // of the test bodies. The other fields keep their defaults, so the panes are built without
        // the application's services.
        context.defaults = &defaults;
        return context;
    }
    // No value means that nothing was stored, which must be told apart from a stored "general", as
    // both open on the same pane.
    std::optional<std::string> storedPane() { return defaults.stringForKey(SettingsPaneList::lastPaneKey); }
    // Shows the window as the Settings command does and waits until it is on screen.
    static bool show(SettingsWindowController& controller) {
        controller.showWindow();
        auto& window = controller.window();
        return test::runMainLoopUntil([&] { return window.get_mapped() && window.get_width() > 0; },
                                      std::chrono::seconds(30));
    }
};

TEST_F(SettingsWindowRules, TheChosenPaneIsStoredAndANewControllerOpensOnIt) {
    {
        // The inner block destroys this controller before the next one is made, so the second can
        // learn the pane only from the store.
        SettingsWindowController controller(context());
        // Choices made before the window is first shown are not stored.
        controller.showPane(PenvarroSettingsPane::about);
        EXPECT_EQ(storedPane(), std::nullopt);
        ASSERT_TRUE(show(controller));
        EXPECT_EQ(controller.visiblePaneIdentifier(), "general") << "nothing stored opens on General";
        EXPECT_EQ(controller.window().get_title(), "General");
        EXPECT_EQ(storedPane(), std::nullopt) << "showing alone stores nothing";
        // The same kind of call that stored nothing before the show is now written at once, and
        // the title changes with it.
        controller.showPane(PenvarroSettingsPane::editor);
        EXPECT_EQ(storedPane(), "editor");
        EXPECT_EQ(controller.window().get_title(), "Editor");
        controller.window().close();
    }
    // A new controller over the same store, with no pane chosen on it: "editor" can come only from
    // what the first one left.
    SettingsWindowController next(context());
    ASSERT_TRUE(show(next));
    EXPECT_EQ(next.visiblePaneIdentifier(), "editor");
    EXPECT_EQ(next.window().get_title(), "Editor");
    next.window().close();
}

TEST_F(SettingsWindowRules, TheTitleFollowsEveryPane) {
    SettingsWindowController controller(context());
    ASSERT_TRUE(show(controller));
    // From the last pane back to General (shown first, so choosing it first changes nothing).
    const auto& items = settingsPaneItems();
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        controller.showPane(item->pane);
        EXPECT_EQ(controller.window().get_title().raw(), std::string(item->label));
        // The last round expects "general" in the store, so choosing General is written out too
        // and not left to the fallback.
        EXPECT_EQ(storedPane(), std::string(item->identifier));
    }
    controller.window().close();
}

TEST_F(SettingsWindowRules, AStoredValueThatNamesNoPaneOpensOnGeneralAndIsLeftAsItIs) {
    // A wrong case, a number and a trailing space. The number 3 is the sidebar's position in the
    // pane list, yet it must not open that pane.
    for (const nlohmann::json& stored : {nlohmann::json("Editor"), nlohmann::json(3), nlohmann::json("sidebar ")}) {
        defaults.set(SettingsPaneList::lastPaneKey, stored);
        // Built anew for each value, because the stored pane is taken up when a controller's
        // window first shows.
        SettingsWindowController controller(context());
        ASSERT_TRUE(show(controller));
        EXPECT_EQ(controller.visiblePaneIdentifier(), "general") << stored.dump();
        // Compared as raw JSON: falling back to General must not replace the value, so a stored 3
        // is still the number 3.
        EXPECT_EQ(defaults.objectForKey(SettingsPaneList::lastPaneKey), stored);
        controller.window().close();
    }
}

TEST_F(SettingsWindowRules, EachPaneIsBuiltOnceAndTheWindowTakesItsSize) {
    SettingsWindowController controller(context());
    for (const auto& item : settingsPaneItems()) {
        // Asks for every view before the window has been shown; the first call builds it and the
        // second must return the same object.
        auto* view = controller.makeView(item.pane);
        EXPECT_EQ(controller.makeView(item.pane), view) << item.identifier;
        // The stack's child is a holder and the pane's view sits directly inside it.
        EXPECT_EQ(view->get_parent(), controller.stack().get_child_by_name(std::string(item.identifier)))
            << item.identifier;
    }
    auto& window = controller.window();
    ASSERT_TRUE(show(controller));
    // General without the application's services is short; Appearance is tall.
    const int generalHeight = window.get_height();
    controller.showPane(PenvarroSettingsPane::appearance);
    // The new size is settled on later turns of the main loop, so it is awaited and not read at
    // once.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_height() > generalHeight; }));
    EXPECT_EQ(window.get_title(), "Appearance");
    controller.showPane(PenvarroSettingsPane::general);
    // Equality matters here: the window must shrink back to General's height and not stay as tall
    // as the tallest pane shown so far.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_height() == generalHeight; }));
    EXPECT_GE(window.get_width(), SettingsWindowController::minimumWidth);
    window.close();
}

// A first open makes only the pane it opens on; a pane chosen in the header's switcher (which
// sets the stack's visible child) is made as it shows.
TEST_F(SettingsWindowRules, APaneIsMadeWhenItFirstShows) {
    defaults.set(SettingsPaneList::lastPaneKey, "editor");
    SettingsWindowController controller(context());
    const auto made = [&](std::string_view identifier) {
        // The stack has a child for each pane from the start, but it stays empty until the pane is
        // made, so a first child inside it is the sign.
        return controller.stack().get_child_by_name(std::string(identifier))->get_first_child() != nullptr;
    };
    // Building the controller alone makes no pane, not even the one named in the store.
    for (const auto& item : settingsPaneItems()) EXPECT_FALSE(made(item.identifier)) << item.identifier;
    ASSERT_TRUE(show(controller));
    for (const auto& item : settingsPaneItems()) {
        EXPECT_EQ(made(item.identifier), item.pane == PenvarroSettingsPane::editor) << item.identifier;
    }
    controller.stack().set_visible_child("sidebar");
    // Checked without turning the loop: the pane is made and the title changed while the visible
    // child is being set.
    EXPECT_TRUE(made("sidebar"));
    EXPECT_EQ(controller.window().get_title(), "Sidebar");
    // General has not been visible in this test, so it must still be unmade although two other
    // panes exist.
    EXPECT_FALSE(made("general"));
    controller.window().close();
}

TEST_F(SettingsWindowRules, EscapeClosesAndReopeningShowsTheSamePane) {
    PENVARRO_KEYBOARD_OR_SKIP(keyboard);
    SettingsWindowController controller(context());
    auto& window = controller.window();
    ASSERT_TRUE(show(controller));
    // Chosen before Escape, and different from the pane an empty store opens on, so finding it
    // again shows that the choice was kept.
    controller.showPane(PenvarroSettingsPane::sidebar);
    ASSERT_TRUE(keyboard.focus(window));
    keyboard.press(XK_Escape);
    // Waiting for the window to go keeps the later visibility check from passing on the first
    // showing.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !window.get_visible(); }));

    controller.showWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_visible(); }));
    EXPECT_EQ(controller.visiblePaneIdentifier(), "sidebar");
    EXPECT_EQ(window.get_title(), "Sidebar");
    window.close();
}

} // namespace

} // namespace settingsWindowTests
