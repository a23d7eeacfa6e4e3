// The application's menu bar model, reached from the main-menu button of real document
// windows (needs a display).
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "TestSupport.h"
#include "app/MainMenu.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"

namespace menuActionsMenuBarTests {

using namespace penvarro;
using platform::gtk::TabGroup;
using platform::gtk::TabGroupManager;

namespace {

GtkWidget* findDescendant(GtkWidget* widget, GType type, const char* text = nullptr) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) {
        if (!text) return widget;
        g_autofree char* shown = nullptr;
        g_object_get(widget, "text", &shown, nullptr);
        if (shown && std::string(shown) == text) return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = findDescendant(child, type, text)) return found;
    }
    return nullptr;
}

struct MenuActionsMenuBarTests : ::testing::Test {
    // One registered application for the suite: its bus object outlives a test's references.
    static void SetUpTestSuite() {
        application = Gtk::Application::create("com.penvarro.tests.menubar", Gio::Application::Flags::NON_UNIQUE);
        application->register_application();
        application->add_action("about", [] { ++abouts; });
        menubar = app::MainMenu::build(app::MainMenu::table(false));
        application->set_menubar(menubar);
    }

    void SetUp() override {
        abouts = 0;
        manager = std::make_unique<TabGroupManager>();
        manager->setApplication(application.get());
    }

    void TearDown() override {
        manager.reset();
        test::runMainLoopFor(std::chrono::milliseconds(20));
    }

    TabGroup& shownGroup(std::shared_ptr<platform::gtk::TabPage> page) {
        auto& group = manager->makeGroup();
        page->widget().append(*Gtk::make_managed<Gtk::Label>("text"));
        group.insert(page);
        group.present();
        return group;
    }

    // Waits until the group's window is on screen.
    static GtkWidget* shown(TabGroup& group) {
        GtkWidget* window = GTK_WIDGET(group.window().gobj());
        test::runMainLoopUntil([&] { return gtk_widget_get_mapped(window) != FALSE; });
        return window;
    }

    static inline Glib::RefPtr<Gtk::Application> application;
    static inline Glib::RefPtr<Gio::Menu> menubar;
    static inline int abouts = 0;
    std::unique_ptr<TabGroupManager> manager;
};

TEST_F(MenuActionsMenuBarTests, EveryDocumentWindowReachesTheMenuBarFromItsHeaderBarAndShowsNoMenuBarRow) {
    auto first = manager->makePage();
    auto second = manager->makePage();
    auto& one = shownGroup(first);
    auto& other = shownGroup(second);
    auto check = [](TabGroup& group) {
        GtkWidget* window = shown(group);
        EXPECT_EQ(findDescendant(window, GTK_TYPE_POPOVER_MENU_BAR), nullptr);
        auto& button = group.mainMenuButton();
        EXPECT_TRUE(button.get_visible());
        EXPECT_TRUE(button.is_ancestor(group.headerBar()));
        EXPECT_EQ(button.get_icon_name(), "open-menu-symbolic");
        EXPECT_EQ(button.get_tooltip_text(), "Main Menu");
        EXPECT_TRUE(button.get_primary()); // F10
        auto model = button.get_menu_model();
        ASSERT_TRUE(model);
        EXPECT_EQ(model->gobj(), G_MENU_MODEL(menubar->gobj()));
    };
    check(one);
    check(other);
    // A tab moved into a window of its own has the button too.
    manager->join(second, *first);
    auto& moved = manager->detach(second);
    moved.present();
    check(moved);
}

// A window shown before the application built its menu (the launch's second stage builds it on
// a later turn) gets the button, and F10, once the menu is there.
TEST_F(MenuActionsMenuBarTests, AWindowShownBeforeTheMenuIsBuiltShowsTheButtonOnceItIs) {
    gtk_application_set_menubar(application->gobj(), nullptr);
    auto& group = shownGroup(manager->makePage());
    shown(group);
    auto& button = group.mainMenuButton();
    EXPECT_FALSE(button.get_visible());
    application->set_menubar(menubar);
    EXPECT_TRUE(button.get_visible());
    auto model = button.get_menu_model();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->gobj(), G_MENU_MODEL(menubar->gobj()));
}

TEST_F(MenuActionsMenuBarTests, TheMainMenuListsTheMenusAsSubmenusAndAnItemRunsItsAction) {
    auto& group = shownGroup(manager->makePage());
    shown(group);
    auto& button = group.mainMenuButton();
    button.popup();
    auto* popover = button.get_popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(GTK_IS_POPOVER_MENU(popover->gobj()));
    GtkWidget* menu = GTK_WIDGET(popover->gobj());
    for (const char* title : {"Penvarro", "File", "Edit", "View", "Navigate", "Window", "Help"})
        EXPECT_NE(findDescendant(menu, g_type_from_name("GtkModelButton"), title), nullptr) << title;
    EXPECT_NE(findDescendant(menu, g_type_from_name("GtkModelButton"), "Save"), nullptr);
    // The items of the "Penvarro" submenu are buttons of the same popover.
    GtkWidget* about = findDescendant(menu, g_type_from_name("GtkModelButton"), "About Penvarro");
    ASSERT_NE(about, nullptr);
    g_signal_emit_by_name(about, "clicked");
    test::runMainLoopUntil([] { return abouts > 0; });
    EXPECT_EQ(abouts, 1);
}

// An item shows its key from its own "accel" attribute, with no accelerator set on the application
// (none is here): so the keys that wait for the keys typed before them, which are no accelerators,
// still show beside their items.
TEST_F(MenuActionsMenuBarTests, AnItemShowsItsKeyFromItsOwnAttributeWithoutAnAccelerator) {
    auto& group = shownGroup(manager->makePage());
    shown(group);
    auto& button = group.mainMenuButton();
    button.popup();
    GtkWidget* menu = GTK_WIDGET(button.get_popover()->gobj());
    const std::pair<const char*, const char*> items[] = {
        {"Save", "<Control>s"},  {"Save As...", "<Shift><Control>s"}, {"Quit", "<Control>q"},
        {"Close", "<Control>w"}, {"New Document", "<Control>n"},
    };
    for (const auto& [title, key] : items) {
        SCOPED_TRACE(title);
        GtkWidget* item = findDescendant(menu, g_type_from_name("GtkModelButton"), title);
        ASSERT_NE(item, nullptr);
        g_autofree char* shown = nullptr;
        g_object_get(item, "accel", &shown, nullptr);
        EXPECT_STREQ(shown, key);
    }
    button.popdown();
}

} // namespace

} // namespace menuActionsMenuBarTests
