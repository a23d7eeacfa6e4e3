// The application's menu bar in real document windows (needs a display).
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

#include "TestSupport.h"
#include "app/MainMenu.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"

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

    // The window's menu bar once the window is on screen, or null.
    static GtkWidget* menuBarOf(TabGroup& group) {
        GtkWidget* window = GTK_WIDGET(group.window().gobj());
        test::runMainLoopUntil([&] { return gtk_widget_get_mapped(window) != FALSE; });
        return findDescendant(window, GTK_TYPE_POPOVER_MENU_BAR);
    }

    // The bar shows the application's model: the window puts it, as a section, into a menu of
    // its own.
    static bool showsModel(GtkWidget* bar, const Glib::RefPtr<Gio::Menu>& model) {
        auto shown = Glib::wrap(gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(bar)), true);
        for (int depth = 0; shown && depth < 3; ++depth) {
            if (shown->gobj() == G_MENU_MODEL(model->gobj())) return true;
            if (shown->get_n_items() != 1) return false;
            shown = shown->get_item_link(0, Gio::MenuModel::Link::SECTION);
        }
        return false;
    }

    static inline Glib::RefPtr<Gtk::Application> application;
    static inline Glib::RefPtr<Gio::Menu> menubar;
    static inline int abouts = 0;
    std::unique_ptr<TabGroupManager> manager;
};

TEST_F(MenuActionsMenuBarTests, EveryDocumentWindowShowsTheApplicationsMenuBar) {
    auto first = manager->makePage();
    auto second = manager->makePage();
    auto& one = shownGroup(first);
    auto& other = shownGroup(second);
    for (auto* group : {&one, &other}) {
        GtkWidget* bar = menuBarOf(*group);
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(gtk_widget_get_visible(bar));
        EXPECT_TRUE(showsModel(bar, menubar));
    }
    // A tab moved into a window of its own has the bar too.
    manager->join(second, *first);
    auto& moved = manager->detach(second);
    moved.present();
    GtkWidget* bar = menuBarOf(moved);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(showsModel(bar, menubar));
}

TEST_F(MenuActionsMenuBarTests, ChoosingAnItemOfTheBarRunsItsAction) {
    auto& group = shownGroup(manager->makePage());
    GtkWidget* bar = menuBarOf(group);
    ASSERT_NE(bar, nullptr);
    // The items of the "Penvarro" menu are buttons in its popover.
    GtkWidget* about = findDescendant(bar, g_type_from_name("GtkModelButton"), "About Penvarro");
    ASSERT_NE(about, nullptr);
    g_signal_emit_by_name(about, "clicked");
    test::runMainLoopUntil([] { return abouts > 0; });
    EXPECT_EQ(abouts, 1);
}

} // namespace
