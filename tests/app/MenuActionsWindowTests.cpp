// The menu bar with real document windows of a registered application (needs a display): the
// Window menu's list of pages, validation following the selected tab and the document's edited
// flag, the toolbar items that run the menu's commands, Open Recent following its list file, and
// a new tab that opens on the sidebar its window shows.
#include "MenuActionsWindowFixture.h"

#include "filetree/LocationStore.h"
#include "model/SidebarSnapshot.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarViewController.h"
#include "state/WindowSidebar.h"
#include "windows/WindowContentViewController.h"
#include "windows/ToolbarView.h"

namespace penvarro::app::testing {

namespace {

using namespace std::chrono_literals;
namespace toolbar = windows::toolbar;

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::vector<std::string> titles(sidebar::SidebarOutlineView& outline) {
    std::vector<std::string> out;
    for (unsigned row = 0; row < outline.rowCount(); ++row) out.push_back(outline.itemAt(row)->title());
    return out;
}

} // namespace

// The menu bar sets the application's accelerators for the commands that run at once, and none for
// the keys that wait for the keys typed before them: the toolkit would run those ahead of the
// keys an editor page still holds.
TEST_F(MenuActionsWindowTests, TheMenuBarSetsNoAcceleratorForAKeyThatWaitsForTheTypedKeys) {
    const std::pair<const char*, std::vector<Glib::ustring>> cases[] = {
        {"app.saveDocument", {}},
        {"app.saveDocumentAs", {}},
        {"app.quit", {}},
        {"win.performClose", {}},
        {"app.newDocument", {}},
        {"app.openDocument", {}},
        {"app.toggleSidebar", {"<Control>backslash", "<Control><Super>s"}},
        {"app.undo", {"<Control>z"}},
        {"app.showSettings", {"<Control>comma"}},
    };
    for (const auto& [action, accelerators] : cases)
        EXPECT_EQ(application->get_accels_for_action(action), accelerators) << action;
}

TEST_F(MenuActionsWindowTests, TheWindowListShowsEveryPageAndFollowsTitlesSelectionAndClosing) {
    auto a = documentWindow(dir.write("a.md", "a\n"));
    auto b = documentWindow(dir.write("b.md", "b\n"), false);
    b->joinAsTab(*a);
    auto c = documentWindow(dir.write("c.md", "c\n"));
    finishSetup(b);
    const std::vector<std::string> expected{"a.md", "b.md", "c.md"};
    // Groups in the order they were made, pages in tab order; the menu section shows the same.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return windowListTitles() == expected; }, 20s))
        << joined(windowListTitles());
    EXPECT_EQ(windowMenuLabels(), expected);
    // The key page (the last window presented) carries the mark, in the action's state too.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return windowListMarkedIndex() == 2; }, 20s));
    int marked = -2;
    simpleAction("showWindowPage")->get_state(marked);
    EXPECT_EQ(marked, 2);

    // A retitled page is retitled in the list; "_" is doubled so the menu shows it as it is.
    b->page()->setTitle("b_renamed.md");
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        return windowListTitles() == std::vector<std::string>{"a.md", "b_renamed.md", "c.md"};
    }));
    EXPECT_EQ(windowMenuLabels(), (std::vector<std::string>{"a.md", "b__renamed.md", "c.md"}));

    // Choosing an entry selects its page and brings its window forward.
    application->activate_action("showWindowPage", Glib::Variant<int>::create(1));
    EXPECT_TRUE(
        test::runMainLoopUntil([&] { return groups->keyPage() == b->page() && windowListMarkedIndex() == 1; }, 20s));
    EXPECT_EQ(b->group()->selectedPage(), b->page());

    // A closed page leaves the list.
    EXPECT_TRUE(platform::runBlocking(c->group()->closePage(c->page())));
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        return windowListTitles() == std::vector<std::string>{"a.md", "b_renamed.md"} && windowMenuLabels().size() == 2;
    })) << joined(windowListTitles());
}

TEST_F(MenuActionsWindowTests, ValidationFollowsTheSelectedTabAndTheDocumentsEditedFlag) {
    auto a = documentWindow(dir.write("a.md", "a\n"));
    auto b = documentWindow(dir.write("b.md", "b\n"), false);
    b->joinAsTab(*a);
    finishSetup(a);
    finishSetup(b);
    a->group()->select(*a->page());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return groups->keyPage() == a->page(); }, 20s));
    auto revert = simpleAction("revertToSaved");
    ASSERT_TRUE(revert);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !revert->get_enabled(); }));

    // The tab in the background is edited; the menu speaks of the front one.
    auto edit = [](const std::shared_ptr<windows::PenvarroWindowController>& window, std::string text) {
        const auto& controller = window->documentController();
        ASSERT_TRUE(controller && controller->currentDocument());
        controller->contentDidChange(window->windowState()->file()->id(), std::move(text));
        ASSERT_TRUE(controller->currentDocument()->isDocumentEdited());
    };
    edit(b, "b edited\n");
    // Selecting it inside the same window is enough for the menu to follow.
    a->group()->select(*b->page());
    EXPECT_TRUE(test::runMainLoopUntil([&] { return revert->get_enabled(); })) << "Revert after the tab switch";
    a->group()->select(*a->page());
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !revert->get_enabled(); })) << "Revert back on the clean tab";

    // Typing in the front document enables Revert to Saved with nothing else changing.
    edit(a, "a edited\n");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return revert->get_enabled(); })) << "Revert after an edit";
}

// A step of the window's own undo manager (a file operation from the sidebar) enables Undo at
// once, with nothing else changing: no focus move, no page switch, no main-loop turn.
TEST_F(MenuActionsWindowTests, UndoAndRedoFollowTheWindowsUndoStepsAtOnce) {
    auto window = documentWindow(dir.write("a.md", "a\n"));
    finishSetup(window);
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return groups->keyPage() == window->page() && application->get_active_window() != nullptr; }, 20s));
    auto undo = simpleAction("undo");
    auto redo = simpleAction("redo");
    ASSERT_TRUE(undo && redo);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !undo->get_enabled() && !redo->get_enabled(); }, 20s));

    auto& manager = *window->undoManager();
    const int target = 0;
    manager.beginUndoGrouping();
    // Undoing registers the inverse: the redo step.
    manager.registerUndo(&target, [&] { manager.registerUndo(&target, [] {}); });
    manager.endUndoGrouping();
    manager.setActionName("Move 1 Item to Trash");
    EXPECT_TRUE(undo->get_enabled());
    EXPECT_FALSE(redo->get_enabled());
    manager.undo();
    EXPECT_FALSE(undo->get_enabled());
    EXPECT_TRUE(redo->get_enabled());
    manager.removeAllActions(&target);
    EXPECT_FALSE(redo->get_enabled());
}

TEST_F(MenuActionsWindowTests, TheToolbarsUpdateIndicatorAndInsertImageRunTheApplicationsCommands) {
    auto window = documentWindow(dir.write("a.md", "a\n"));
    int checkActivations = 0;
    int insertActivations = 0;
    auto checkAction = simpleAction("checkForUpdates");
    ASSERT_TRUE(checkAction);
    ASSERT_TRUE(simpleAction("insertImage"));
    auto checkConnection = checkAction->signal_activate().connect(
        [&](const Glib::VariantBase&) { ++checkActivations; });
    // The menu's Insert Image would open a real chooser: the application action of that name is
    // stood in for here.
    application->remove_action("insertImage");
    application->add_action("insertImage", [&] { ++insertActivations; });
    // "Check for Updates…" is not in the menu without a release feed, but its command exists.
    EXPECT_FALSE(menuHasAction("app.checkForUpdates"));

    appState->updaterPresenter().setAvailableVersion("2.0");
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return window->toolbar().view().itemWidget(toolbar::updateIndicator) != nullptr; }, 20s));
    auto click = [&] {
        auto* indicator = window->toolbar().view().itemWidget(toolbar::updateIndicator);
        ASSERT_NE(indicator, nullptr);
        g_signal_emit_by_name(indicator->gobj(), "clicked");
    };
    // Without a feed the command only logs.
    click();
    EXPECT_EQ(checkActivations, 1);
    int checks = 0;
    MenuActionsTestAccess::setUpdateCheck(MenuActionsTestAccess::actions(*menus)->application(), [&] { ++checks; });
    click();
    EXPECT_EQ(checkActivations, 2);
    EXPECT_EQ(checks, 1);

    window->toolbar().performToolbarItem(toolbar::insertImage);
    EXPECT_EQ(insertActivations, 1);
    checkConnection.disconnect();
    application->remove_action("insertImage");
}

TEST_F(MenuActionsWindowTests, OpenRecentFollowsItsListFileAndClearMenuKeepsOtherProgramsEntries) {
    const auto listFile = platform::DocumentRegistry::shared().recentDocuments().file();
    // Another instance of this program, and another program, on the same list.
    platform::RecentDocuments otherInstance(listFile);
    platform::RecentDocuments otherProgram(listFile, "Other Editor", "other-editor %u");
    const auto notes = dir.write("field_notes.md", "x\n");
    const auto theirs = dir.write("theirs.txt", "y\n");
    ASSERT_TRUE(otherProgram.noteNewRecentDocumentURLs({platform::FileURL::fromPath(theirs)}));
    ASSERT_TRUE(otherInstance.noteNewRecentDocumentURLs({platform::FileURL::fromPath(notes)}));
    // The submenu is rebuilt when the file monitor reports the write.
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
            const auto labels = openRecentLabels();
            return std::find(labels.begin(), labels.end(), "field__notes.md") != labels.end();
        },
        30s))
        << joined(openRecentLabels());
    const auto& listed = recentURLs();
    EXPECT_NE(std::find(listed.begin(), listed.end(), platform::FileURL::fromPath(notes)), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), platform::FileURL::fromPath(theirs)), listed.end());

    application->activate_action("clearRecentDocuments");
    EXPECT_TRUE(openRecentLabels().empty()) << joined(openRecentLabels());
    EXPECT_TRUE(otherInstance.recentDocumentURLs().empty());
    EXPECT_EQ(otherProgram.recentDocumentURLs(), std::vector<platform::FileURL>{platform::FileURL::fromPath(theirs)});
}

// A file name with a line or paragraph separator in it still takes one row of Open Recent.
TEST_F(MenuActionsWindowTests, OpenRecentShowsEveryFileOnOneRow) {
    const auto listFile = platform::DocumentRegistry::shared().recentDocuments().file();
    platform::RecentDocuments otherInstance(listFile);
    const auto separated = dir.write("two\xE2\x80\xA8rows.md", "x\n");
    const auto broken = dir.write("new\nline.md", "y\n");
    ASSERT_TRUE(otherInstance.noteNewRecentDocumentURLs({platform::FileURL::fromPath(separated)}));
    ASSERT_TRUE(otherInstance.noteNewRecentDocumentURLs({platform::FileURL::fromPath(broken)}));
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
            const auto labels = openRecentLabels();
            return std::find(labels.begin(), labels.end(), "two\xEF\xBF\xBDrows.md") != labels.end() &&
                   std::find(labels.begin(), labels.end(), "new\xEF\xBF\xBDline.md") != labels.end();
        },
        30s))
        << joined(openRecentLabels());
    for (const auto& label : openRecentLabels()) {
        EXPECT_EQ(label.find_first_of("\n\r"), std::string::npos) << label;
        EXPECT_EQ(label.find("\xE2\x80\xA8"), std::string::npos) << label;
    }
    application->activate_action("clearRecentDocuments");
}

// A window showing a pinned folder's tree; New Tab opens a page beside it whose sidebar shows the
// same tree, restored from the snapshot the router took of the first window.
TEST_F(MenuActionsWindowTests, ANewTabOpensOnThePinnedFolderItsWindowShows) {
    dir.write("Pinned/alpha.md", "a\n");
    dir.write("Pinned/beta.md", "b\n");
    dir.write("Pinned/Drafts/gamma.md", "c\n");
    const auto& store = appState->locationStore();
    store->addPinnedLocations(store->makePinnedLocations({platform::FileURL(dir.path() / "Pinned", true)}));
    std::optional<model::PinnedLocation> pin;
    for (const auto& candidate : store->pinnedLocations())
        if (candidate.name == "Pinned") pin = candidate;
    ASSERT_TRUE(pin);
    const std::vector<std::string> entries{"Drafts", "alpha.md", "beta.md"};

    auto window = documentWindow(dir.write("a.md", "a\n"));
    finishSetup(window);
    auto& first = window->contentViewController().sidebar();
    first.navigateToPinnedLocation(*pin, false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return titles(first.treeOutline()) == entries; }, 30s))
        << joined(titles(first.treeOutline()));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return groups->keyPage() == window->page(); }, 20s));

    application->activate_action("newTab");
    std::shared_ptr<windows::PenvarroWindowController> tab;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            auto* group = window->group();
            if (!group || group->pageCount() != 2) return false;
            for (const auto& page : group->pages())
                if (page != window->page()) tab = windows::PenvarroWindowController::ofPage(*page);
            return tab && tab->didFinishSetup();
        },
        30s));
    auto& restored = tab->contentViewController().sidebar();
    EXPECT_EQ(restored.viewState().treePin, std::optional<model::UUID>(pin->id));
    EXPECT_TRUE(restored.showsTree());
    EXPECT_TRUE(test::runMainLoopUntil([&] { return titles(restored.treeOutline()) == entries; }, 30s))
        << joined(titles(restored.treeOutline()));
    EXPECT_FALSE(tab->windowState()->sidebar().pendingSidebarSnapshot);
    EXPECT_EQ(window->captureSidebarSnapshot(), model::SidebarSnapshot{model::SidebarSnapshot::Tree{pin->id}});
    EXPECT_TRUE(platform::runBlocking(tab->group()->closePage(tab->page())));
}

// About opens a window with the program's own icon, found in the hicolor theme (here, the
// build tree's copy of the icon that is installed there).
TEST_F(MenuActionsWindowTests, TheAboutWindowShowsTheProgramsIcon) {
    auto window = documentWindow(dir.write("a.md", "a"));
    simpleAction("about")->activate();
    Gtk::AboutDialog* about = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            for (auto* top : Gtk::Window::list_toplevels()) {
                if (auto* dialog = dynamic_cast<Gtk::AboutDialog*>(top); dialog && dialog->get_visible())
                    about = dialog;
            }
            return about != nullptr;
        },
        30s));
    EXPECT_EQ(about->get_logo_icon_name(), "com.penvarro.app");
    auto theme = Gtk::IconTheme::get_for_display(about->get_display());
    ASSERT_TRUE(theme->has_icon("com.penvarro.app"));
    auto icon = theme->lookup_icon("com.penvarro.app", 128);
    ASSERT_TRUE(icon);
    auto file = icon->get_file();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->get_path().ends_with("hicolor/scalable/apps/com.penvarro.app.svg")) << file->get_path();
    about->close();
}

} // namespace penvarro::app::testing
