/*
 * Drives document windows and their tab groups on a real X display, with queued answers in place
 * of a user at the alerts. Each test gets its own application state, window registry, group
 * manager and defaults file, and every window is built from a context over these shared objects,
 * so what one window saves the next one reads. The helpers return windows that are not shown yet:
 * a test presents or joins them before it uses their group. Much of the work ends on the GTK main
 * loop, so tests turn the loop until a condition holds, and wait a fixed time to see that nothing
 * more happens.
 */
#include "windows/PenvarroWindowController.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"

#include "PenvarroWindowControllerTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <gdk/x11/gdkx.h>

#include "../../cli/CLITestSupport.h"
#include "cli/CLISocketServer.h"
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "platform/Defaults.h"
#include "platform/UndoManager.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/SplitArrangement.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/ToolbarView.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowSize.h"
#include "editor/EditorAppearance.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewInput.h"
#include "editor/WebModuleBridge.h"
#include "ScriptedWindowContext.h"
#include "EditorWebViewTestAccess.h"
#include "WindowsGoneFirst.h"

namespace documentWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using platform::gtk::TabGroupManager;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using windows::PenvarroWindowController;

namespace {

class DocumentWindowTest : public testing::Test {
protected:
    // Runs once, before the first fixture object and so before any widget or group manager exists.
    // No Gtk::Application is started here, so the gtkmm wrapper tables have to be set up by hand
    // after GTK itself.
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        state::AppState::Options options;
        // AppState gets a raw pointer, so the defaults must outlive it. The member order below
        // sees to that: members are destroyed in reverse order, appState_ before defaults_.
        options.defaults = defaults_.get();
        appState_ = std::make_unique<state::AppState>(options);
    }

    void TearDown() override {
        // Weak pointers to the controllers and to what test::watch adds are taken while the
        // fixture still holds the windows, since they could not be made afterwards. Then the
        // strong references go, with the group manager last, and letTheWindowsGo receives the weak
        // list while the registry and the alerts are still alive.
        std::vector<std::weak_ptr<const void>> made;
        for (const auto& controller : controllers_) {
            test::watch(made, *controller);
            made.push_back(controller);
        }
        controllers_.clear();
        documents_.clear();
        groups_.reset();
        test::letTheWindowsGo(registry_, *alerts_, std::move(made));
    }

    windows::DocumentWindowContext context() {
        auto c = windows::scriptedWindowContext(*appState_, registry_, *groups_, *defaults_, alerts_, saveDialog_);
        // The resize test depends on this delay: its wait of 700ms for a second save is more than
        // twice as long.
        c.sizeSaveDelay = 300ms;
        // Read when the context is built, so a test has to set checkForUpdates_ before it makes
        // the window.
        c.checkForUpdates = checkForUpdates_;
        return c;
    }

    // Makes a window that is not shown yet. With no path the document keeps no file URL and the
    // window is an untitled one; with a path the URL is set before the controller is made, so the
    // controller starts from a document that already has its file.
    std::shared_ptr<PenvarroWindowController> documentWindow(const std::optional<std::filesystem::path>& path) {
        documents::PenvarroDocumentServices services;
        services.alerts = alerts_;
        auto document = documents::PenvarroDocument::create(services);
        if (path) document->setFileURL(FileURL::fromPath(*path));
        auto controller = PenvarroWindowController::makeWindowControllers(document, context());
        // The window shows the file at once; its text arrives from the background.
        platform::runBlocking(controller->documentController()->reading()->waitForContent());
        // The fixture keeps both alive until TearDown, so a test can still ask a closed page for
        // its state. placeholder() adds to controllers_ alone, so the same index in the two lists
        // need not mean the same window.
        documents_.push_back(document);
        controllers_.push_back(controller);
        return controller;
    }

    // A window showing b.md that showed a.md before it: both are in its history.
    std::shared_ptr<PenvarroWindowController> windowAfterTwoFiles() {
        auto a = dir_.write("a.md", "a"), b = dir_.write("b.md", "b");
        auto window = documentWindow(b);
        auto& history = window->windowState()->services().navigationHistory();
        // Visits are recorded oldest first, which leaves b.md as the current entry: one step back
        // leads to a.md, and there is nothing forward yet.
        history.recordVisit(FileURL::fromPath(a));
        history.recordVisit(FileURL::fromPath(b));
        return window;
    }

    std::shared_ptr<PenvarroWindowController> placeholder() {
        auto controller = PenvarroWindowController::initPlaceholder(model::SidebarSnapshot{}, context());
        controllers_.push_back(controller);
        return controller;
    }

    // Waits for the controller's set-up to finish (one main-loop turn).
    void finishSetup(const std::shared_ptr<PenvarroWindowController>& c) {
        // A failed ASSERT only leaves this helper. The test that called it goes on, so its later
        // failures may stem from a set-up that never finished.
        ASSERT_TRUE(runMainLoopUntil([&] { return c->didFinishSetup(); }, 5s));
    }

    // Declared first because defaults_ builds its path from it during construction; it is also
    // destroyed last.
    test::TempDir dir_;
    std::unique_ptr<platform::Defaults> defaults_ = std::make_unique<platform::Defaults>(dir_.path() / "defaults.json");
    std::unique_ptr<state::AppState> appState_;
    state::WindowRegistry registry_;
    std::unique_ptr<TabGroupManager> groups_ = std::make_unique<TabGroupManager>();
    // One presenter serves the window contexts and the document services, so a test queues answers
    // and counts alerts in one place, whichever of them asks.
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts_ = std::make_shared<documents::ScriptedAlertPresenter>();
    std::shared_ptr<documents::ScriptedSaveDialogPresenter>
        saveDialog_ = std::make_shared<documents::ScriptedSaveDialogPresenter>();
    std::vector<std::shared_ptr<documents::PenvarroDocument>> documents_;
    std::vector<std::shared_ptr<PenvarroWindowController>> controllers_;
    // The windows' own update check (the application's action when unset).
    std::function<void()> checkForUpdates_;
};

// Resizes a shown top-level the way a window manager does: on the X server.
void resizeOnServer(Gtk::Window& window, int width, int height) {
    // The surface exists only once the window is realized, so the window must have been presented
    // before this is called.
    auto surface = window.get_surface();
    ASSERT_TRUE(surface);
    // The calls below read the surface as an X11 one, so another GDK backend has to stop the
    // helper here.
    ASSERT_TRUE(GDK_IS_X11_SURFACE(surface->gobj()));
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface->gobj()));
    XResizeWindow(display, gdk_x11_surface_get_xid(surface->gobj()), width, height);
    // Xlib buffers requests on the client side. Without the flush the resize could stay in the
    // buffer while the test already waits for its effect.
    XFlush(display);
}

} // namespace

TEST_F(DocumentWindowTest, PlaceholderAndDocumentWindowsAreTitledAndRegistered) {
    auto file = dir_.write("notes/plan.md", "# Plan\n");
    auto fileWindow = documentWindow(file);
    auto untitled = documentWindow(std::nullopt);
    auto empty = placeholder();
    EXPECT_EQ(fileWindow->page()->title(), "plan.md");
    EXPECT_EQ(untitled->page()->title(), "Untitled.md");
    EXPECT_EQ(empty->page()->title(), "New Tab");
    EXPECT_TRUE(empty->windowState()->forceEditable());
    // None of the three has been shown yet, so this also pins down that a window registers when it
    // is made, not when it is presented.
    EXPECT_EQ(registry_.controllers().size(), 3u);
    EXPECT_EQ(documents_[0]->firstWindowController(), fileWindow);

    // Showing goes through the document, which leads to its window controllers; documents_[0]
    // belongs to fileWindow because that was the first window made.
    PenvarroWindowController::showWindows(*documents_[0]);
    ASSERT_NE(fileWindow->group(), nullptr);
    EXPECT_EQ(fileWindow->group()->headerTitleLabel().get_text(), "plan.md");
    // Key follows the X server's focus events, which may arrive after the window was presented.
    EXPECT_TRUE(runMainLoopUntil([&] { return groups_->keyPage() == fileWindow->page(); }, 20s));
}

TEST_F(DocumentWindowTest, TwoPagesJoinInOneGroupAndTabKeysSwitchBetweenThem) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    auto second = documentWindow(dir_.write("b.md", "b"));
    first->present();
    second->joinAsTab(*first);
    ASSERT_EQ(first->group(), second->group());
    auto& group = *first->group();
    EXPECT_EQ(group.pageCount(), 2u);
    EXPECT_TRUE(group.notebook().get_show_tabs());
    // Puts the group on a known tab, whatever selection the join left behind.
    group.select(*first->page());
    group.window().activate_action("win.selectNextTab");
    EXPECT_EQ(group.selectedPage(), second->page());
    // With two pages, the step past the last one wraps round to the first.
    group.window().activate_action("win.selectNextTab");
    EXPECT_EQ(group.selectedPage(), first->page());
}

TEST_F(DocumentWindowTest, SwitchingTabsAsksThePageLeftToSave) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    auto second = documentWindow(dir_.write("b.md", "b"));
    finishSetup(first);
    int firstSaves = 0, secondSaves = 0;
    // Both hooks are replaced by counters before the join. The counts therefore cover the join and
    // the selection together: over the two, the page left is asked once and the page entered not
    // at all.
    internals(first).autosaveOnFocusLost() = [&] { ++firstSaves; };
    internals(second).autosaveOnFocusLost() = [&] { ++secondSaves; };
    first->present();
    second->joinAsTab(*first);
    first->group()->select(*second->page());
    EXPECT_EQ(firstSaves, 1);
    EXPECT_EQ(secondSaves, 0);
}

TEST_F(DocumentWindowTest, APageWhoseSaveIsRefusedStays) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    first->present();
    // The close waits for this answer, and false stands for a save that did not go through, so the
    // page must stay in its group and in the registry.
    internals(first).saveOnWindowClose() = []() -> platform::Task<bool> { co_return false; };
    first->group()->window().activate_action("win.performClose");
    // The close runs on the main loop, so a page that wrongly closed would need some turns of it
    // to show.
    runMainLoopFor(100ms);
    ASSERT_NE(first->group(), nullptr);
    EXPECT_FALSE(first->page()->isClosed());
    EXPECT_EQ(registry_.controllers().size(), 1u);
}

TEST_F(DocumentWindowTest, ClosingRecordsTheClosedTabAndUnregisters) {
    auto path = dir_.write("closing.md", "text");
    auto window = documentWindow(path);
    window->present();
    bool detached = false;
    internals(window).detachDocument() = [&] { detached = true; };
    // closePage is a task whose result says whether the page closed; runBlocking carries it to its
    // end, so the checks below need no further waiting.
    EXPECT_TRUE(platform::runBlocking(window->group()->closePage(window->page())));
    EXPECT_TRUE(detached);
    EXPECT_TRUE(registry_.controllers().empty());
    ASSERT_EQ(appState_->closedTabURLs().size(), 1u);
    // The closed list holds standardized URLs, so the expected one is standardized too before the
    // comparison.
    EXPECT_EQ(appState_->closedTabURLs().back(), FileURL::fromPath(path).standardized());

    auto untitled = documentWindow(std::nullopt);
    untitled->present();
    EXPECT_TRUE(platform::runBlocking(untitled->group()->closePage(untitled->page())));
    EXPECT_EQ(appState_->closedTabURLs().size(), 1u); // an untitled page leaves the list alone
}

// A window of the first launch's size with the sidebar shown still names its file in the header bar: the
// sidebar's share of the row used to leave the title a lone ellipsis.
TEST_F(DocumentWindowTest, TheTitleStaysReadableWithTheSidebarShownInADefaultSizedWindow) {
    auto window = documentWindow(dir_.write("journal.md", "j"));
    window->present();
    finishSetup(window);
    auto& group = *window->group();
    ASSERT_TRUE(runMainLoopUntil([&] { return group.window().get_mapped(); }, 5s));
    window->contentViewController().setSidebarCollapsed(false);
    // The label is handed out as const, but making a Pango layout from a widget is a non-const
    // call. The test only measures with it and leaves the label's text alone.
    auto& title = const_cast<Gtk::Label&>(group.headerTitleLabel());
    ASSERT_EQ(title.get_text(), "journal.md");
    int textWidth = 0, textHeight = 0;
    // Measures the full name in the label's own font. The label must be given at least this width,
    // so the check does not rest on which font the machine has.
    title.create_pango_layout("journal.md")->get_pixel_size(textWidth, textHeight);
    // Wait for the layout with the sidebar, then read what the title was given: the window kept
    // its width, the content narrowed.
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return window->contentViewController().arrangement().sidebarWidth > 0 && title.get_width() > 0; }, 10s));
    // The title may still have its width from before the sidebar opened, which would satisfy the
    // wait above too early; this gives the new layout time to settle.
    runMainLoopFor(200ms);
    EXPECT_EQ(group.contentSize().first, windows::WindowSizeKeeper::defaultContentWidth);
    EXPECT_GE(title.get_width(), textWidth);
    EXPECT_FALSE(title.get_layout()->is_ellipsized());
}

TEST_F(DocumentWindowTest, SizeIsSavedOncePerResizeBurstAndUsedByTheNextTopLevel) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    first->present();
    finishSetup(first);
    auto& group = *first->group();
    ASSERT_TRUE(runMainLoopUntil([&] { return group.window().get_mapped(); }, 5s));
    runMainLoopFor(200ms);
    EXPECT_EQ(group.contentSize(), (std::pair{windows::WindowSizeKeeper::defaultContentWidth,
                                              windows::WindowSizeKeeper::defaultContentHeight}));
    EXPECT_FALSE(defaults_->stringForKey(windows::windowSizeDefaultsKey).has_value()); // set-up saved nothing
    // The user drags the border: the X server resizes the window several times in a row.
    for (int w = 700; w <= 900; w += 50) resizeOnServer(group.window(), w, 640);
    // The burst asks for widths 700, 750, 800, 850 and 900, so reaching 900 means that the last
    // request has arrived.
    ASSERT_TRUE(runMainLoopUntil([&] { return group.contentSize().first >= 900; }, 10s));
    ASSERT_TRUE(
        runMainLoopUntil([&] { return defaults_->stringForKey(windows::windowSizeDefaultsKey).has_value(); }, 10s));
    // The expected text comes from the size the group really has, not from the 900 by 640 asked
    // for, because a window manager may grant something else.
    auto [width, height] = group.contentSize();
    EXPECT_EQ(*defaults_->stringForKey(windows::windowSizeDefaultsKey), windows::formatWindowSize(width, height));
    // One save for the burst: nothing comes after it.
    defaults_->set(windows::windowSizeDefaultsKey, std::string("marker"));
    runMainLoopFor(700ms);
    EXPECT_EQ(*defaults_->stringForKey(windows::windowSizeDefaultsKey), "marker");

    // The stored size is read when a new top-level is made, so changing it here affects the second
    // window and not the one already open.
    defaults_->set(windows::windowSizeDefaultsKey, std::string("1000x700"));
    auto second = documentWindow(dir_.write("b.md", "b"));
    auto& secondGroup = second->showInNewGroup();
    EXPECT_NE(&secondGroup, &group);
    EXPECT_EQ(secondGroup.contentSize(), (std::pair{1000, 700}));

    // A zero side is no valid size, so the parser rejects the whole text. The 700 is not kept
    // either: both sides fall back to the defaults.
    defaults_->set(windows::windowSizeDefaultsKey, std::string("0x700"));
    auto third = documentWindow(dir_.write("c.md", "c"));
    EXPECT_EQ(third->showInNewGroup().contentSize(), (std::pair{windows::WindowSizeKeeper::defaultContentWidth,
                                                                windows::WindowSizeKeeper::defaultContentHeight}));
}

TEST_F(DocumentWindowTest, SidebarStartsCollapsedClampsAndPersists) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    first->present();
    auto& content = first->contentViewController();
    EXPECT_TRUE(content.isSidebarCollapsed());
    EXPECT_FALSE(first->windowState()->sidebar().isSidebarVisible());
    content.setSidebarCollapsed(false);
    EXPECT_TRUE(first->windowState()->sidebar().isSidebarVisible());
    // Too narrow a position is pulled up to the minimum, in the stored arrangement and in the
    // split view itself; 900 below is pulled down to the maximum in the same way.
    content.splitView().set_position(120);
    EXPECT_EQ(content.arrangement().sidebarWidth, windows::SplitArrangement::minimumSidebarWidth);
    EXPECT_EQ(content.splitView().get_position(), windows::SplitArrangement::minimumSidebarWidth);
    content.splitView().set_position(900);
    EXPECT_EQ(content.arrangement().sidebarWidth, windows::SplitArrangement::maximumSidebarWidth);
    // This position lies within the limits, so it is kept as it is and is the value that must
    // reach the defaults.
    content.splitView().set_position(320);
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // The write comes some time after the move, so the test polls the stored JSON until it
            // reads back as a shown sidebar of width 320.
            return windows::SplitArrangement::fromJSON(defaults_->objectForKey(
                       windows::SplitArrangement::defaultsKey)) == windows::SplitArrangement{false, 320};
        },
        10s));

    // A new window takes its arrangement from the defaults, so it opens with the sidebar shown
    // although the first window of the test started collapsed.
    auto second = documentWindow(dir_.write("b.md", "b"));
    EXPECT_FALSE(second->contentViewController().isSidebarCollapsed());
    EXPECT_EQ(second->contentViewController().arrangement().sidebarWidth, 320);
}

TEST_F(DocumentWindowTest, MouseButtonsEightAndNineNavigateThisWindowOnly) {
    auto window = windowAfterTwoFiles();
    const auto a = dir_ / "a.md", b = dir_ / "b.md";
    std::vector<FileURL> opened;
    // The hook only notes the URL and opens nothing, so the test sees which file each button asks
    // for without waiting for a load.
    internals(window).openFromHistory() = [&](const FileURL& url) { opened.push_back(url); };
    int other = 0;
    // An event names the page it happened in by address. The address of a local int matches no
    // page, so even the right button is refused.
    EXPECT_FALSE(window->navigation().handleNavigationMouseEvent({8, &other}));
    // The page is right this time, but button 2 is not a navigation button.
    EXPECT_FALSE(window->navigation().handleNavigationMouseEvent({2, window->page().get()}));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(window->navigation().handleNavigationMouseEvent({8, window->page().get()}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), FileURL::fromPath(a));
    // Forward leads to b.md only because the step back had already moved the history to a.md, even
    // though the hook opened nothing.
    EXPECT_TRUE(window->navigation().handleNavigationMouseEvent({9, window->page().get()}));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened.back(), FileURL::fromPath(b));
}

TEST_F(DocumentWindowTest, BackOpensTheEarlierFileWithoutRecordingTheOpen) {
    auto window = windowAfterTwoFiles();
    const auto a = dir_ / "a.md", b = dir_ / "b.md";
    auto& history = window->windowState()->services().navigationHistory();
    window->navigation().goBackInHistory();
    // The URL alone is not enough: the navigation must also have ended, so that the next step does
    // not start in the middle of this one.
    auto shows = [&](const std::filesystem::path& path) {
        const auto& file = window->windowState()->file();
        return file && file->url() == FileURL::fromPath(path) && !window->documentController()->isNavigating;
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(a); }, 10s));
    // Opening a.md by going back adds no visit. A recorded one would show up as a third entry or
    // cut off the way forward to b.md.
    EXPECT_EQ(history.entries().size(), 2u);
    EXPECT_TRUE(history.canGoForward());
    window->navigation().goForwardInHistory();
    ASSERT_TRUE(runMainLoopUntil([&] { return shows(b); }, 10s));
    EXPECT_EQ(history.entries().size(), 2u);
    EXPECT_TRUE(history.canGoBack());
}

// The toolbar's items act on their own window: the sidebar item shows and hides its sidebar and
// the update indicator runs the window's update check; the row's More button has its menu.
TEST_F(DocumentWindowTest, TheToolbarsItemsActOnTheirWindow) {
    int checks = 0;
    // Set before the window is made, because the window's context takes the action at that moment.
    checkForUpdates_ = [&] { ++checks; };
    auto window = documentWindow(dir_.write("a.md", "a"));
    window->present();
    finishSetup(window);
    EXPECT_NE(window->moreMenu().view(), nullptr);
    // The starting state is remembered rather than assumed, so the two toggles are checked as a
    // change and its reversal.
    const bool collapsed = window->contentViewController().isSidebarCollapsed();
    window->toolbar().performToolbarItem(windows::toolbar::toggleSidebar);
    EXPECT_EQ(window->contentViewController().isSidebarCollapsed(), !collapsed);
    window->toolbar().performToolbarItem(windows::toolbar::toggleSidebar);
    EXPECT_EQ(window->contentViewController().isSidebarCollapsed(), collapsed);
    window->toolbar().performToolbarItem(windows::toolbar::updateIndicator);
    EXPECT_EQ(checks, 1);
}

// The page's "win.copy-path" (the editor's context menu offers it) puts the window's file on the
// clipboard.
TEST_F(DocumentWindowTest, TheWindowsCopyPathActionPutsItsFileOnTheClipboard) {
    auto path = dir_.write("notes/plan.md", "p");
    auto window = documentWindow(path);
    window->present();
    // GTK looks for the action from this widget upwards through its ancestors and returns false
    // when none of them has it, so this also checks that the page can reach the "win" group.
    ASSERT_TRUE(window->page()->widget().activate_action("win.copy-path"));
    auto clipboard = window->page()->widget().get_clipboard();
    std::optional<std::string> text;
    clipboard->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& result) {
        try {
            text = clipboard->read_text_finish(result);
        } catch (const Glib::Error&) {
            // A failed read still sets a value. The wait below then ends at once and the
            // comparison with the path fails, instead of the test sitting out its ten seconds.
            text = "";
        }
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return text.has_value(); }, 10s));
    EXPECT_EQ(*text, FileURL::fromPath(path).path());
}

TEST_F(DocumentWindowTest, ToolbarFollowsTheHistoryOfTheSelectedPage) {
    auto a = dir_.write("a.md", "a"), b = dir_.write("b.md", "b");
    auto window = documentWindow(b);
    window->present();
    auto* back = window->toolbar().view().itemWidget(windows::toolbar::navigateBack);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->get_sensitive());
    auto& history = window->windowState()->services().navigationHistory();
    history.recordVisit(FileURL::fromPath(a));
    history.recordVisit(FileURL::fromPath(b));
    // The visits were put straight into the history, so the toolbar is asked to read it again
    // before its buttons are checked.
    window->refreshToolbar();
    EXPECT_TRUE(back->get_sensitive());
    // b.md is the newest entry, so there is nothing to go forward to.
    EXPECT_FALSE(window->toolbar().view().itemWidget(windows::toolbar::navigateForward)->get_sensitive());
}

TEST_F(DocumentWindowTest, WindowUndoFollowsTheSelectedPage) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    auto second = documentWindow(dir_.write("b.md", "b"));
    first->present();
    second->joinAsTab(*first);
    first->group()->select(*second->page());
    // Finds the group from a widget inside the page by way of its root, not through the
    // controller. The same group must then answer with a different undo manager as the selection
    // changes.
    auto* root = first->page()->widget().get_root();
    ASSERT_NE(root, nullptr);
    auto* group = platform::gtk::TabGroup::fromRoot(root->gobj());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->selectedUndoManager(), second->undoManager().get());
    first->group()->select(*first->page());
    EXPECT_EQ(group->selectedUndoManager(), first->undoManager().get());
}

// Ctrl+Z in the window's editor page with nothing of the page's own to undo undoes the window's
// step: the page reaches the undo manager of the window it is shown in.
TEST_F(DocumentWindowTest, CtrlZInAnEditorWithNothingToUndoUndoesTheWindowsStep) {
    auto window = documentWindow(dir_.write("a.md", "a"));
    window->present();
    // A busy machine may take long to ready the page; its reload timer is not under test.
    const auto readyTimeout = editor::EditorWebViewTestAccess::readyTimeout();
    editor::EditorWebViewTestAccess::readyTimeout() = std::chrono::minutes(2);
    auto view = editor::EditorWebView::create();
    view->loadEditorPage();
    const bool ready = runMainLoopUntil([&] { return view->isEditorReady(); }, std::chrono::seconds(90));
    editor::EditorWebViewTestAccess::readyTimeout() = readyTimeout;
    ASSERT_TRUE(ready) << "the editor page never became ready";
    view->beginContentLoad(1);
    // Unset means that no answer has come yet, and false that the load failed, so the wait and the
    // result can be checked apart.
    std::optional<bool> committed;
    view->commitContentLoad(std::make_shared<const std::string>("a\n"), "a.md", 1,
                            editor::EditorAppearance::fallback().pageValues(),
                            [&](editor::WebModuleBridge::Outcome<bool> outcome) { committed = outcome && *outcome; });
    ASSERT_TRUE(runMainLoopUntil([&] { return committed.has_value(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(*committed);
    // The view has to sit inside the window's page before the key is pressed, as that is how it
    // finds the window's undo manager.
    window->page()->widget().append(*view->widget());

    int undone = 0;
    window->undoManager()->registerUndo(&undone, [&] { ++undone; });
    auto& input = editor::EditorWebViewInput::attach(*view);
    guint zKey = 0;
    // The handler takes the hardware key code besides the key symbol, so the code is looked up in
    // the display's current keymap. It stays 0 if the keymap has no such key.
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    if (gdk_display_map_keyval(gtk_widget_get_display(view->gtkWidget()), GDK_KEY_z, &keys, &count) && count > 0)
        zKey = keys[0].keycode;
    // GDK allocates the array and the caller frees it; g_free accepts null, so the case without a
    // match needs no check.
    g_free(keys);
    EXPECT_TRUE(input.handleKeyPressed(GDK_KEY_z, zKey, GDK_CONTROL_MASK));
    EXPECT_TRUE(runMainLoopUntil([&] { return undone > 0; }, std::chrono::seconds(60)))
        << "the window's undo step was not reached";
    // The wait above ends at the first undo; this one leaves time for a second, which a key
    // handled both by the page and by the window would cause.
    runMainLoopFor(200ms);
    EXPECT_EQ(undone, 1);
    window->page()->widget().remove(*view->widget());
}

TEST_F(DocumentWindowTest, SwitchingTabsWritesTheEditedPageLeft) {
    auto pathA = dir_.write("left.md", "before\n");
    auto first = documentWindow(pathA);
    auto second = documentWindow(dir_.write("right.md", "other\n"));
    finishSetup(first);
    first->present();
    second->joinAsTab(*first);
    first->group()->select(*first->page());
    ASSERT_TRUE(first->documentController()->currentDocument());
    // Reports new text the way an edit would, without a web view. The file's id says which file
    // the text belongs to.
    first->documentController()->contentDidChange(first->windowState()->file()->id(), "after\n");
    first->group()->select(*second->page()); // the page left resigns and saves
    // The save runs in the background after the switch, so the file on disk is polled rather than
    // read once.
    EXPECT_TRUE(runMainLoopUntil([&] { return test::readFile(pathA) == "after\n"; }, 10s)) << test::readFile(pathA);
}

TEST_F(DocumentWindowTest, ClosingAnUntitledPageWithTextAsksAndCancelKeepsIt) {
    auto window = documentWindow(std::nullopt);
    auto other = documentWindow(dir_.write("other.md", "x"));
    other->present();
    window->joinAsTab(*other);
    other->group()->select(*other->page()); // the untitled page is in the background
    ASSERT_TRUE(window->windowState()->file());
    window->documentController()->contentDidChange(window->windowState()->file()->id(), "draft text\n");

    // Answers are queued before the step that raises the alert, so one is ready when the alert
    // asks.
    alerts_->queueAnswer(documents::alertThirdButton); // Cancel
    // win.performClose acts on the selected page, so the untitled one has to be brought forward
    // first.
    other->group()->select(*window->page());
    window->group()->window().activate_action("win.performClose");
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts_->alerts().size() == 1; }, 10s));
    EXPECT_EQ(alerts_->alerts()[0].messageText, "Save Changes?");
    // Searching backwards from position 0 can only match at the start, so this tests how the text
    // begins.
    EXPECT_EQ(alerts_->alerts()[0].informativeText.rfind("Do you want to save", 0), 0u);
    EXPECT_EQ(alerts_->alerts()[0].window, window);
    runMainLoopFor(100ms);
    EXPECT_FALSE(window->page()->isClosed());
    EXPECT_EQ(registry_.controllers().size(), 2u);

    alerts_->queueAnswer(documents::alertSecondButton); // Discard
    EXPECT_TRUE(platform::runBlocking(window->group()->closePage(window->page())));
    // The cancelled close left the text unsaved, so the second attempt has to ask again.
    EXPECT_EQ(alerts_->alerts().size(), 2u);
    EXPECT_TRUE(window->page()->isClosed());
    EXPECT_EQ(registry_.controllers().size(), 1u);
}

TEST_F(DocumentWindowTest, AGroupClosedWhereTheSecondPageRefusesClosesOnlyTheFirst) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    auto second = documentWindow(std::nullopt);
    first->present();
    second->joinAsTab(*first);
    // Only the second page has unsaved text. The first closes without a question, so the single
    // queued Cancel goes to the second.
    second->documentController()->contentDidChange(second->windowState()->file()->id(), "unsaved\n");
    alerts_->queueAnswer(documents::alertThirdButton); // Cancel
    // Taken while the first page is still in the group; the second page keeps the group in being
    // after the first has gone.
    auto& group = *first->group();
    group.window().close();
    ASSERT_TRUE(runMainLoopUntil([&] { return first->page()->isClosed(); }, 10s));
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts_->alerts().size() == 1; }, 10s));
    runMainLoopFor(100ms);
    EXPECT_FALSE(second->page()->isClosed());
    EXPECT_EQ(second->group(), &group);
}

TEST_F(DocumentWindowTest, CtrlTabInTheEditorSelectsTheNextPage) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    auto second = documentWindow(dir_.write("b.md", "b"));
    first->present();
    second->joinAsTab(*first);
    auto& group = *first->group();
    group.select(*first->page());
    // No editor page is loaded into this view, so the tab keys have to work without one.
    auto view = editor::EditorWebView::create();
    first->page()->widget().append(*view->widget());
    auto& input = editor::EditorWebViewInput::attach(*view);
    guint tabKey = 0;
    GdkKeymapKey* keys = nullptr;
    int count = 0;
    if (gdk_display_map_keyval(gtk_widget_get_display(view->gtkWidget()), GDK_KEY_Tab, &keys, &count) && count > 0)
        tabKey = keys[0].keycode;
    g_free(keys);
    EXPECT_TRUE(input.handleKeyPressed(GDK_KEY_Tab, tabKey, GDK_CONTROL_MASK));
    EXPECT_TRUE(runMainLoopUntil([&] { return group.selectedPage() == second->page(); }, 5s));
    // With Shift held, X reports the Tab key under another symbol but with the same hardware code,
    // so tabKey is used again.
    EXPECT_TRUE(input.handleKeyPressed(GDK_KEY_ISO_Left_Tab, tabKey, GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    EXPECT_TRUE(runMainLoopUntil([&] { return group.selectedPage() == first->page(); }, 5s));
    first->page()->widget().remove(*view->widget());
}

TEST_F(DocumentWindowTest, ClosingAnswersAWaitingCommandLineClient) {
    // A Unix socket address has room for only 108 bytes of path on Linux, so the socket needs a
    // folder with a short path.
    test::ShortDir socketDir;
    state::AppState::Options options;
    options.defaults = defaults_.get();
    options.makeCLISocketServer = [&] {
        cli::CLISocketServer::Options serverOptions;
        serverOptions.socketPath = socketDir / "s.sock";
        serverOptions.tokenFilePath = socketDir / "token";
        return std::make_shared<cli::CLISocketServer>(serverOptions);
    };
    // Replaces the state made in SetUp. This must come before the first window, since each window
    // context refers to the state that exists when it is built.
    appState_ = std::make_unique<state::AppState>(options);
    auto server = appState_->cliSocketServer();
    ASSERT_TRUE(server);
    // The handler opens nothing; the test makes the window for the file itself further down.
    server->fileOpenHandler = [](const std::vector<FileURL>&, bool) {};
    server->start();
    ASSERT_GE(server->listenerFD(), 0);

    auto path = dir_.write("commit-message.md", "Fix the thing\n");
    test::TestClient client(server->options().socketPath);
    // With wait set, one request gets two replies on the same connection: "opened" straight away
    // and "closed" once the file's window has gone.
    nlohmann::json request = {
        {"action", "open"}, {"token", server->authToken()}, {"files", {path.string()}}, {"wait", true}};
    client.send(request.dump() + "\n");
    EXPECT_EQ(client.readReply()["status"], "opened");
    // The client must be on record as waiting before the window closes, or the close would have
    // nobody to answer.
    ASSERT_TRUE(runMainLoopUntil([&] { return server->isWaitingFor(FileURL::fromPath(path)); }, 5s));

    auto window = documentWindow(path);
    window->present();
    EXPECT_TRUE(platform::runBlocking(window->group()->closePage(window->page())));
    EXPECT_EQ(client.readReply()["status"], "closed");
    EXPECT_FALSE(server->isWaitingFor(FileURL::fromPath(path)));
    server->stop();
}

} // namespace documentWindowTests
