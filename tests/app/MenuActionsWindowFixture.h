/*
 * Builds the parts of the program that the menus depend on, in dependency order, and hands them to
 * MenuActionsGtk as a context of mostly raw pointers. Tests then add windows with
 * documentWindow(), wait for finishSetup() where they need a complete window, and read the outcome
 * from the menus' own records or by walking the installed menu model. TearDown() takes the users
 * apart before the things they point to. The application is shared by all tests, while settings,
 * registry and windows belong to one.
 */
#pragma once

// A registered application with the menu bar installed, real document windows in tab
// groups of the test's own manager, and the program's router for new tabs and windows (needs
// a display).
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MenuActionsTestAccess.h"
#include "TestSupport.h"
#include "app/MenuActions.h"
#include "app/MenuActionsGtk.h"
#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "platform/Defaults.h"
#include "platform/DocumentFramework.h"
#include "platform/Paths.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "state/WindowState.h"
#include "windows/GtkRouterWindows.h"
#include "windows/PenvarroWindowController.h"
#include "windows/ToolbarItemCatalog.h"
#include "windows/ToolbarModel.h"
#include "ScriptedWindowContext.h"
#include "windows/WindowRouter.h"

namespace penvarro::app::testing {

class MenuActionsWindowTests : public ::testing::Test {
protected:
    // One registered application for the suite: its bus object outlives a test's references.
    static void SetUpTestSuite() {
        // The test framework calls this once for each suite derived from the class; later suites
        // reuse the first application.
        if (application) return;
        application = Gtk::Application::create("com.penvarro.tests.menuwindows", Gio::Application::Flags::NON_UNIQUE);
        // GTK takes a menu bar only from a registered application, so this has to come before any
        // SetUp().
        application->register_application();
    }

    void SetUp() override {
        using namespace std::chrono_literals;
        state::AppState::Options options;
        options.defaults = defaults.get();
        appState = std::make_unique<state::AppState>(options);
        groups = std::make_unique<platform::gtk::TabGroupManager>();
        groups->setApplication(application.get());
        // windowContext() dereferences appState and groups, so both must exist by now.
        routerWindows = std::make_unique<windows::GtkRouterWindows>(windowContext());
        // New tabs and windows of the menus go through the program's own router.
        router = std::make_unique<windows::WindowRouter>(registry, *routerWindows);
        // The recent list's folder exists, as it does on a desktop, so its file can be watched.
        std::filesystem::create_directories(
            platform::DocumentRegistry::shared().recentDocuments().file().parent_path());
        // The context borrows fixture members by address, which is why TearDown() resets the menus
        // before the router and the groups.
        MenuActionsGtk::Context context;
        context.application = application;
        context.appState = appState.get();
        context.registry = &registry;
        context.windows = routerWindows.get();
        context.router = router.get();
        context.groups = groups.get();
        menus = std::make_unique<MenuActionsGtk>(std::move(context));
        menus->installMainMenu(false);
    }

    void TearDown() override {
        // Users go first: the menus point to the router and groups, and the controllers were built
        // on a context that refers to the groups. The short run of the main loop lets work that is
        // already queued finish while appState, registry and defaults are still alive.
        menus.reset();
        router.reset();
        controllers.clear();
        groups.reset();
        test::runMainLoopFor(std::chrono::milliseconds(30));
    }

    windows::DocumentWindowContext windowContext() {
        return windows::scriptedWindowContext(*appState, registry, *groups, *defaults, alerts);
    }

    // A document window for `path`, presented in a window of its own unless told otherwise.
    std::shared_ptr<windows::PenvarroWindowController> documentWindow(const std::filesystem::path& path,
                                                                      bool present = true) {
        documents::PenvarroDocumentServices services;
        services.alerts = alerts;
        auto document = documents::PenvarroDocument::create(services);
        // The URL is set before the controller is made, so the window has a file from the start.
        document->setFileURL(platform::FileURL::fromPath(path));
        auto controller = windows::PenvarroWindowController::makeWindowControllers(document, windowContext());
        // The window shows the file at once; its text arrives from the background.
        platform::runBlocking(controller->documentController()->reading()->waitForContent());
        // The fixture keeps both objects, so a test may drop the returned pointer without closing
        // the window.
        documents.push_back(document);
        controllers.push_back(controller);
        // Pass false for a page that is to join another window with joinAsTab(), so that it does
        // not first appear in one of its own.
        if (present) controller->present();
        return controller;
    }

    static void finishSetup(const std::shared_ptr<windows::PenvarroWindowController>& window) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the lines after
        // the call still run.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return window->didFinishSetup(); }, std::chrono::seconds(20)));
    }

    // Titles as the menus store them, with single underscores. windowMenuLabels() gives the text
    // in the menu, where "b_renamed.md" reads "b__renamed.md".
    std::vector<std::string> windowListTitles() const {
        std::vector<std::string> titles;
        for (const auto& entry : MenuActionsTestAccess::windowList(*menus)) titles.push_back(entry.title);
        return titles;
    }

    // What the menus keep, read through their test access.
    Glib::RefPtr<Gio::SimpleAction> simpleAction(std::string_view name) const {
        return MenuActionsTestAccess::simpleAction(*menus, name);
    }
    int windowListMarkedIndex() const { return MenuActionsTestAccess::windowListMarkedIndex(*menus); }
    const std::vector<platform::FileURL>& recentURLs() const { return MenuActionsTestAccess::recentURLs(*menus); }
    const Glib::RefPtr<Gio::Menu>& menubar() const { return MenuActionsTestAccess::menubar(*menus); }

    // Returns one entry per item, with an empty string for an item without a label, such as a
    // section. Positions therefore match those in the model, which topMenu() relies on. A null
    // menu gives an empty list.
    static std::vector<std::string> labelsOf(const Glib::RefPtr<Gio::MenuModel>& menu) {
        std::vector<std::string> labels;
        if (!menu) return labels;
        for (int i = 0; i < menu->get_n_items(); ++i) {
            auto label = menu->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
            labels.push_back(label ? Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get()
                                   : Glib::ustring());
        }
        return labels;
    }

    // The top-level menu titled `title`.
    Glib::RefPtr<Gio::MenuModel> topMenu(const std::string& title) const {
        const auto& bar = menubar();
        const auto titles = labelsOf(bar);
        for (std::size_t i = 0; i < titles.size(); ++i) {
            // The position in `titles` is also the item's position in the bar, so it can be used
            // to fetch the submenu.
            if (titles[i] == title) return bar->get_item_link(static_cast<int>(i), Gio::MenuModel::Link::SUBMENU);
        }
        return {};
    }

    // The labels of the Window menu's last section: the window list.
    std::vector<std::string> windowMenuLabels() const {
        auto window = topMenu("Window");
        // An empty menu has to be caught here, since the index below would become -1.
        if (!window || window->get_n_items() == 0) return {};
        return labelsOf(window->get_item_link(window->get_n_items() - 1, Gio::MenuModel::Link::SECTION));
    }

    // The labels of the Open Recent submenu's file section.
    std::vector<std::string> openRecentLabels() const {
        auto file = topMenu("File");
        if (!file) return {};
        // Takes the first submenu in the File menu's first section without checking its title. A
        // submenu placed ahead of Open Recent in that section would be read in its place. An empty
        // result can mean no files, but also that the menu or submenu was not found.
        auto first = file->get_item_link(0, Gio::MenuModel::Link::SECTION);
        for (int i = 0; first && i < first->get_n_items(); ++i) {
            if (auto submenu = first->get_item_link(i, Gio::MenuModel::Link::SUBMENU))
                return labelsOf(submenu->get_item_link(0, Gio::MenuModel::Link::SECTION));
        }
        return {};
    }

    // Whether any item of the menu bar activates `detailedAction`.
    bool menuHasAction(const std::string& detailedAction) const {
        // A std::function held in a named variable, because the lambda has to call itself.
        std::function<bool(const Glib::RefPtr<Gio::MenuModel>&)> search =
            [&](const Glib::RefPtr<Gio::MenuModel>& menu) {
                // A null menu ends the loop at once, so links that an item does not have can be
                // passed to the search unchecked.
                for (int i = 0; menu && i < menu->get_n_items(); ++i) {
                    auto action = menu->get_item_attribute(i, Gio::MenuModel::Attribute::ACTION,
                                                           Glib::VARIANT_TYPE_STRING);
                    // The whole name is compared, prefix included: "app.checkForUpdates" matches,
                    // "checkForUpdates" alone does not.
                    if (action && Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(action).get().raw() ==
                                      detailedAction)
                        return true;
                    // Sections and submenus are both followed, to any depth, and the search stops
                    // at the first match.
                    for (auto link : {Gio::MenuModel::Link::SECTION, Gio::MenuModel::Link::SUBMENU}) {
                        if (search(menu->get_item_link(i, link))) return true;
                    }
                }
                return false;
            };
        return search(menubar());
    }

    static inline Glib::RefPtr<Gtk::Application> application;
    test::TempDir dir;
    // Must stay below `dir`: members are initialized in the order they are declared, and the path
    // comes from it. Each test thus has a settings file of its own.
    std::unique_ptr<platform::Defaults> defaults = std::make_unique<platform::Defaults>(dir.path() / "defaults.json");
    std::unique_ptr<state::AppState> appState;
    state::WindowRegistry registry;
    std::unique_ptr<platform::gtk::TabGroupManager> groups;
    std::unique_ptr<windows::GtkRouterWindows> routerWindows;
    std::unique_ptr<windows::WindowRouter> router;
    std::unique_ptr<MenuActionsGtk> menus;
    // Shared by the window context and the document services, so a test scripts the answers of
    // both in one place.
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    // Not cleared in TearDown(): the documents are released with the fixture, after their
    // controllers.
    std::vector<std::shared_ptr<documents::PenvarroDocument>> documents;
    std::vector<std::shared_ptr<windows::PenvarroWindowController>> controllers;
};

} // namespace penvarro::app::testing
