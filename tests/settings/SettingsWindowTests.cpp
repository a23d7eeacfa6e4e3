#include "settings/SettingsWindowController.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <string>
#include <vector>

#include "TestSupport.h"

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

    struct Page {
        std::string name;
        std::string title;
        std::string icon;
    };
    static std::vector<Page> pages(Gtk::Stack& stack) {
        std::vector<Page> found;
        GtkSelectionModel* model = gtk_stack_get_pages(stack.gobj());
        const guint count = g_list_model_get_n_items(G_LIST_MODEL(model));
        for (guint i = 0; i < count; ++i) {
            auto* page = static_cast<GtkStackPage*>(g_list_model_get_item(G_LIST_MODEL(model), i));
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
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].name, expected[i].first) << i;
        EXPECT_EQ(found[i].title, expected[i].second) << i;
        EXPECT_FALSE(found[i].icon.empty()) << i;
        EXPECT_EQ(found[i].icon, std::string(settingsPaneItems()[i].iconName)) << i;
    }
    const std::vector<std::string_view> symbols = {"gear", "paintbrush", "pencil.and.outline", "sidebar.leading",
                                                   "info.circle"};
    for (std::size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(settingsPaneItems()[i].symbol, symbols[i]) << i;
    EXPECT_EQ(controller.visiblePaneIdentifier(), "general");
    controller.showPane(PenvarroSettingsPane::sidebar);
    EXPECT_EQ(controller.visiblePaneIdentifier(), "sidebar");
    // The switcher in the header bar drives the stack.
    auto* header = dynamic_cast<Gtk::HeaderBar*>(controller.window().get_titlebar());
    ASSERT_NE(header, nullptr);
    auto* switcher = dynamic_cast<Gtk::StackSwitcher*>(header->get_title_widget());
    ASSERT_NE(switcher, nullptr);
    EXPECT_EQ(switcher->get_stack(), &controller.stack());
}

TEST_F(SettingsWindowTests, NotResizableAndNeverSmallerThanTheMinimum) {
    SettingsWindowController controller;
    auto& window = controller.window();
    EXPECT_FALSE(window.get_resizable());
    controller.showWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped() && window.get_width() > 0; },
                                       std::chrono::seconds(30)));
    EXPECT_GE(window.get_width(), SettingsWindowController::minimumWidth);
    EXPECT_GE(window.get_height(), SettingsWindowController::minimumHeight);
    EXPECT_EQ(SettingsWindowController::minimumWidth, 620);
    EXPECT_EQ(SettingsWindowController::minimumHeight, 420);
    window.close();
}

TEST_F(SettingsWindowTests, ClosingKeepsTheWindowForTheNextShow) {
    SettingsWindowController controller;
    Gtk::Window* first = &controller.window();
    controller.showWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return first->get_visible(); }));
    controller.showPane(PenvarroSettingsPane::editor);
    first->close();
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
        window->present();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return window->get_visible(); }));
        window->close();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !window->get_visible(); }));
    }
    EXPECT_EQ(licenses.window().get_title(), "Open Source Licenses");
    EXPECT_EQ(feedback.window().get_title(), "Send Feedback");
}

} // namespace
