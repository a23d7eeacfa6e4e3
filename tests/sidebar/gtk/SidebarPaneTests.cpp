// The sidebar pane in a real window split: a pin chosen in the root list slides its tree in
// under the back bar and its title, the back bar slides the root list back, a restored tree
// keeps its scroll offset, and new folders and documents land in the folder shown.

#include "sidebar/SidebarViewController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../SidebarRootSupport.h"
#include "ScriptedFileOperationWindow.h"
#include "model/FileTreeCache.h"
#include "model/SidebarSnapshot.h"
#include "LogLines.h"
#include "platform/UndoManager.h"
#include "sidebar/SidebarFileTreeCoordinator.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarLargeTitleView.h"
#include "sidebar/SidebarNavBar.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"
#include "sidebar/SidebarRootOutline.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

namespace sidebarPaneTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using sidebar::SidebarViewController;
using test::runMainLoopUntil;
namespace fs = std::filesystem;

namespace {

class SidebarPaneTest : public testing::Test, public test::SidebarRootFixture {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        window->undo = undo;
        service->setDelegate(window);
        for (int i = 0; i < 120; ++i) dir.write("Alpha/note" + std::to_string(100 + i) + ".md", "n");
        dir.write("Beta/b.md", "b");
        pin({"Alpha", "Beta"});
        SidebarViewController::Dependencies dependencies;
        dependencies.sidebarController = controller;
        dependencies.locationStore = store;
        dependencies.fileOperationService = service;
        pane_ = SidebarViewController::create(std::move(dependencies));
        pane_->onOpenFile = [this](const FileURL& url) { opened.push_back(url.lastPathComponent()); };
        split_ = std::make_unique<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
        split_->set_start_child(pane_->view());
        split_->set_end_child(*Gtk::make_managed<Gtk::Box>());
        split_->set_position(260);
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(600, 400);
        window_->set_child(*split_);
        window_->present();
        ASSERT_TRUE(runMainLoopUntil([&] { return rowMapped(pane_->rootOutline().outline(), 2); }, 20s));
    }

    void TearDown() override {
        window_->destroy();
        gtk_paned_set_start_child(split_->gobj(), nullptr);
        window_.reset();
        split_.reset();
        pane_.reset();
        test::runMainLoopFor(10ms);
    }

    static bool rowMapped(sidebar::SidebarOutlineView& outline, unsigned row) {
        auto* widget = outline.boundRow(row);
        return widget && widget->get_mapped() && widget->get_height() > 0 && outline.listView().get_height() > 0;
    }

    static std::vector<std::string> titles(sidebar::SidebarOutlineView& outline) {
        std::vector<std::string> out;
        for (unsigned r = 0; r < outline.rowCount(); ++r) out.push_back(outline.itemAt(r)->title());
        return out;
    }

    // A click (press and release) on `row` of the root list.
    void clickRootRow(unsigned row) {
        auto& outline = pane_->rootOutline().outline();
        graphene_rect_t bounds{};
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(outline.boundRow(row)->gobj()),
                                              GTK_WIDGET(outline.listView().gobj()), &bounds));
        const double x = bounds.origin.x + bounds.size.width / 2, y = bounds.origin.y + bounds.size.height / 2;
        auto* click = pane_->rootOutline().clickGesture().gobj();
        g_signal_emit_by_name(click, "pressed", 1, x, y);
        g_signal_emit_by_name(click, "released", 1, x, y);
    }

    bool settled() {
        return !pane_->isTransitioning() && !pane_->stack().get_transition_running() && !pane_->treeScreenfulPending();
    }
    bool showsTreeOf(const std::string& name) {
        return settled() && pane_->showsTree() && pane_->stack().get_visible_child_name() == "tree" &&
               pane_->largeTitle().title() == name && controller->fileTreeRoot() &&
               controller->fileTreeRoot()->url().standardized().path() == (dir / name).string();
    }
    bool showsRoot() {
        return settled() && !pane_->showsTree() && pane_->stack().get_visible_child_name() == "root" &&
               pane_->viewState().isRoot();
    }

    std::shared_ptr<platform::UndoManager> undo = std::make_shared<platform::UndoManager>();
    std::shared_ptr<test::ScriptedFileOperationWindow> window = std::make_shared<test::ScriptedFileOperationWindow>();
    std::shared_ptr<SidebarViewController> pane_;
    std::unique_ptr<Gtk::Paned> split_;
    std::unique_ptr<Gtk::Window> window_;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(SidebarPaneTest, APinClickSlidesItsTreeInAndBackSlidesTheRootListBack) {
    ASSERT_EQ(titles(pane_->rootOutline().outline()), (std::vector<std::string>{"Pinned Locations", "Alpha", "Beta"}));
    EXPECT_FALSE(pane_->navBar().get_visible());
    clickRootRow(2);
    // The slide runs (animations are on), then the tree of Beta shows under its title.
    EXPECT_TRUE(pane_->isTransitioning());
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Beta"); }, 20s));
    EXPECT_TRUE(pane_->navBar().get_visible());
    EXPECT_TRUE(pane_->largeTitle().get_visible());
    EXPECT_TRUE(
        runMainLoopUntil([&] { return titles(pane_->treeOutline()) == std::vector<std::string>{"b.md"}; }, 20s));
    ASSERT_TRUE(controller->selectedPin());
    EXPECT_EQ(controller->selectedPin()->id, store->pinnedLocations().back().id);

    // A press on the bar's left part goes back; the root list slides in.
    pane_->navBar().handlePress(4, 4);
    EXPECT_TRUE(pane_->viewState().isRoot());
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    EXPECT_FALSE(pane_->navBar().get_visible());
    EXPECT_FALSE(controller->selectedPin());
}

TEST_F(SidebarPaneTest, BackDuringTheSlideEndsOnTheRootListAndPinsChosenMeanwhileShowOnlyTheLast) {
    clickRootRow(1);
    ASSERT_TRUE(pane_->isTransitioning());
    pane_->navBar().handlePress(4, 4);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));

    // Three pins during one slide: the last one shows once it ends.
    clickRootRow(1);
    ASSERT_TRUE(pane_->isTransitioning());
    const auto pins = store->pinnedLocations();
    pane_->navigateToPinnedLocation(pins[1], true);
    pane_->navigateToPinnedLocation(pins[0], true);
    pane_->navigateToPinnedLocation(pins[1], true);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Beta"); }, 20s));
    // From one pin's tree to another's the tree stays: no slide.
    pane_->navigateToPinnedLocation(pins[0], true);
    EXPECT_FALSE(pane_->isTransitioning());
    EXPECT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha"); }, 20s));
}

// The tree keeps its rows while it slides out and, going back with no file shown (the sidebar has
// no tree then), while the root list shows; shown again, the same rows follow the folder as it is
// now, a file added meanwhile included.
TEST_F(SidebarPaneTest, TheTreeKeepsItsRowsOutOfSightAndCatchesUpWhenShownAgain) {
    const auto alpha = store->pinnedLocations().front();
    pane_->navigateToPinnedLocation(alpha, true);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha") && pane_->treeOutline().rowCount() == 120; }, 20s));
    const auto firstRow = pane_->treeOutline().itemAt(0);
    pane_->showRoot();
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    EXPECT_FALSE(controller->fileTreeRoot());
    EXPECT_TRUE(pane_->coordinator().holdsSnapshots());
    EXPECT_EQ(pane_->treeOutline().rowCount(), 120u);

    dir.write("Alpha/note999.md", "n");
    pane_->navigateToPinnedLocation(alpha, true);
    EXPECT_EQ(pane_->treeOutline().itemAt(0), firstRow);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha") && pane_->treeOutline().rowCount() == 121; }, 20s));
    EXPECT_FALSE(pane_->coordinator().holdsSnapshots());
    EXPECT_EQ(pane_->treeOutline().itemAt(120)->title(), "note999.md");
    EXPECT_EQ(pane_->treeOutline().itemAt(0), firstRow) << "the rows were kept, not made again";
}

// A pin's tree shown again as it was (its cached tree, unchanged) keeps its rows without reloading
// them; a cached tree that changed meanwhile is reloaded, and the folder's fresh reading follows.
TEST_F(SidebarPaneTest, ATreeShownAgainUnchangedKeepsItsRowsAndAChangedOneReloads) {
    const auto alpha = store->pinnedLocations().front();
    pane_->navigateToPinnedLocation(alpha, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha") && pane_->treeOutline().rowCount() == 120; }, 20s));
    const auto firstRow = pane_->treeOutline().itemAt(0);
    platform::LogCapture capture;
    const auto wholeReloads = [&] { return test::countLogLines(capture, "Sidebar", "File tree reloads every row"); };
    auto backToRoot = [&] {
        pane_->showRoot();
        ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    };

    ASSERT_NO_FATAL_FAILURE(backToRoot());
    pane_->navigateToPinnedLocation(alpha, false);
    EXPECT_EQ(wholeReloads(), 0u);
    EXPECT_EQ(pane_->treeOutline().rowCount(), 120u);
    EXPECT_EQ(pane_->treeOutline().itemAt(0), firstRow);

    ASSERT_NO_FATAL_FAILURE(backToRoot());
    const auto cached = controller->tree().fileTreeCache.lookup(
        model::FileTreeCache::key(FileURL(dir / "Alpha", true)));
    ASSERT_TRUE(cached && cached->children);
    cached->children->pop_back();
    pane_->navigateToPinnedLocation(alpha, false);
    EXPECT_EQ(wholeReloads(), 1u);
    EXPECT_EQ(pane_->treeOutline().rowCount(), 119u);
    EXPECT_TRUE(runMainLoopUntil([&] { return pane_->treeOutline().rowCount() == 120; }, 20s));
}

// Out of sight the tree's list view keeps the rows of one screenful, so that sliding back in
// makes few row widgets; every row stays reachable, and the rest return once the slide has ended.
// A tree with a row selected below that screenful, or scrolled, stays whole.
TEST_F(SidebarPaneTest, OutOfSightTheTreeViewKeepsOneScreenfulAndEveryRowStaysReachable) {
    auto& outline = pane_->treeOutline();
    auto inView = [&] { return g_list_model_get_n_items(G_LIST_MODEL(outline.listView().get_model()->gobj())); };
    const auto alpha = store->pinnedLocations().front();
    pane_->navigateToPinnedLocation(alpha, true);
    ASSERT_TRUE(
        runMainLoopUntil([&] { return showsTreeOf("Alpha") && outline.rowCount() == 120 && inView() == 120; }, 20s));

    pane_->showRoot();
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    EXPECT_LT(inView(), 60u);
    EXPECT_EQ(outline.rowCount(), 120u);
    EXPECT_EQ(outline.itemAt(119)->title(), "note219.md");

    // Sliding in it still has one screenful; the rest follow the slide.
    pane_->navigateToPinnedLocation(alpha, true);
    EXPECT_LT(inView(), 60u);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha") && outline.showsAllRows(); }, 20s));
    EXPECT_EQ(inView(), 120u);

    // Scrolling to a row of a cut tree also gives every row.
    auto adjustment = outline.get_vadjustment();
    pane_->showRoot();
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    ASSERT_FALSE(outline.showsAllRows());
    outline.scrollToRow(110);
    EXPECT_TRUE(outline.showsAllRows());
    EXPECT_EQ(inView(), 120u);

    // A scrolled tree keeps its rows and its offset out of sight.
    pane_->navigateToPinnedLocation(alpha, true);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha"); }, 20s));
    ASSERT_TRUE(runMainLoopUntil([&] { return adjustment->get_upper() - adjustment->get_page_size() > 200; }, 20s));
    adjustment->set_value(180);
    pane_->showRoot();
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    EXPECT_TRUE(outline.showsAllRows());
    EXPECT_GT(adjustment->get_value(), 100);

    // Selecting a row out of sight gives the view every row at once; that tree is not cut again.
    pane_->navigateToPinnedLocation(alpha, true);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha"); }, 20s));
    adjustment->set_value(0);
    pane_->showRoot();
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    ASSERT_FALSE(outline.showsAllRows());
    outline.selection()->select_item(100, true);
    EXPECT_TRUE(outline.showsAllRows());
    EXPECT_EQ(outline.selectedRows(), std::vector<unsigned>{100});
    pane_->navigateToPinnedLocation(alpha, true);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha"); }, 20s));
    pane_->showRoot();
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    EXPECT_TRUE(outline.showsAllRows());
    EXPECT_EQ(outline.selectedRows(), std::vector<unsigned>{100});
}

TEST_F(SidebarPaneTest, TheFadeShowsOnceTheTreeIsScrolledAndARestoredTreeKeepsItsOffset) {
    const auto alpha = store->pinnedLocations().front();
    pane_->navigateToPinnedLocation(alpha, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha") && pane_->treeOutline().rowCount() == 120; }, 20s));
    auto adjustment = pane_->treeOutline().get_vadjustment();
    ASSERT_TRUE(runMainLoopUntil([&] { return adjustment->get_upper() - adjustment->get_page_size() > 200; }, 20s));
    EXPECT_FALSE(pane_->showsFadeMask());
    adjustment->set_value(0.4);
    EXPECT_FALSE(pane_->showsFadeMask());
    adjustment->set_value(180);
    EXPECT_TRUE(pane_->showsFadeMask());
    model::SidebarStateSnapshot snapshot;
    snapshot.pinID = alpha.id;
    snapshot.scrollOffset.y = adjustment->get_value();
    adjustment->set_value(0);
    EXPECT_FALSE(pane_->showsFadeMask());

    // A second pane (a new tab) given that snapshot shows the same tree at the same offset, at
    // once.
    pane_->showRoot();
    ASSERT_TRUE(runMainLoopUntil([&] { return showsRoot(); }, 20s));
    pane_->showPinnedLocationTree(snapshot);
    EXPECT_FALSE(pane_->isTransitioning());
    EXPECT_TRUE(pane_->showsTree());
    EXPECT_EQ(pane_->largeTitle().title(), "Alpha");
    EXPECT_TRUE(runMainLoopUntil([&] { return adjustment->get_value() == 180; }, 20s)) << adjustment->get_value();
    EXPECT_TRUE(pane_->showsFadeMask());
}

// A new tab's pane restoring a pin whose tree another window shows starts from its own copy of
// that tree, before its folder is read again; a pin no other window shows is read first.
TEST_F(SidebarPaneTest, ARestoredTreeStartsFromACopyOfTheTreeAnotherWindowShows) {
    const auto alpha = store->pinnedLocations().front();
    const auto beta = store->pinnedLocations().back();
    pane_->navigateToPinnedLocation(alpha, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha") && pane_->treeOutline().rowCount() == 120; }, 20s));

    struct Tab {
        std::shared_ptr<state::WindowState> window;
        std::shared_ptr<filetree::SidebarController> controller;
        std::shared_ptr<SidebarViewController> pane;
    };
    auto openTab = [&](const model::PinnedLocation& pin) {
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.sidebarSettings = &settings;
        context.temporaryDirectories = std::vector<fs::path>{dir / "scratch-tmp"};
        Tab tab;
        tab.window = state::WindowState::create(std::move(context));
        tab.window->sidebar().pendingSidebarSnapshot = model::SidebarSnapshot{model::SidebarSnapshot::Tree{pin.id}};
        tab.controller = filetree::SidebarController::make(
            {nullptr, std::make_shared<filetree::LiveFileTreeLoader>(), nullptr, nullptr, &defaults, &settings});
        SidebarViewController::Dependencies dependencies;
        dependencies.sidebarController = tab.controller;
        dependencies.locationStore = store;
        dependencies.windowState = tab.window;
        tab.pane = SidebarViewController::create(std::move(dependencies));
        return tab;
    };
    auto close = [](Tab& tab) {
        tab.pane.reset();
        tab.controller->tearDown();
        EXPECT_TRUE(runMainLoopUntil([&] { return tab.controller.use_count() == 1; }, 20s));
    };

    auto shown = openTab(alpha);
    EXPECT_FALSE(shown.window->sidebar().pendingSidebarSnapshot);
    EXPECT_EQ(shown.pane->viewState().treePin, std::optional<model::UUID>(alpha.id));
    // No turn of the main loop has passed: nothing was read for this tab yet.
    const auto& copy = shown.controller->fileTreeRoot();
    const auto& original = controller->fileTreeRoot();
    ASSERT_TRUE(copy && copy->children);
    EXPECT_EQ(copy->url(), original->url());
    EXPECT_EQ(copy->children->size(), 120u);
    // Its nodes are its own: opening folders or reading them again in one tree leaves the other.
    EXPECT_NE(copy, original);
    EXPECT_NE(copy->children->front(), original->children->front());
    EXPECT_EQ(copy->children->front()->url(), original->children->front()->url());
    EXPECT_TRUE(runMainLoopUntil([&] { return shown.pane->treeOutline().rowCount() == 120; }, 20s));
    close(shown);

    auto unseen = openTab(beta);
    EXPECT_EQ(unseen.pane->viewState().treePin, std::optional<model::UUID>(beta.id));
    EXPECT_FALSE(unseen.controller->fileTreeRoot() && unseen.controller->fileTreeRoot()->children);
    EXPECT_TRUE(runMainLoopUntil([&] { return unseen.pane->treeOutline().rowCount() == 1; }, 20s));
    close(unseen);
}

TEST_F(SidebarPaneTest, NewFolderAndNewDocumentGoIntoTheFolderShown) {
    // The root list has no folder shown.
    EXPECT_FALSE(pane_->createNewDocument(false));
    pane_->navigateToPinnedLocation(store->pinnedLocations().back(), false);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Beta") && pane_->treeOutline().rowCount() == 1; }, 20s));
    std::optional<FileURL> notified;
    pane_->onNewDocumentCreated = [&](const FileURL& url) { notified = url; };
    auto document = pane_->createNewDocument(true);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->standardized().path(), (dir / "Beta/Untitled.md").string());
    EXPECT_TRUE(fs::exists(dir / "Beta/Untitled.md"));
    EXPECT_EQ(notified, document);

    // The bar's New Folder makes "untitled folder" and starts its rename once its row is listed.
    std::optional<std::string> renamed;
    auto& tree = pane_->treeOutline();
    pane_->coordinator().adapter().beginRename = [&](unsigned row) { renamed = tree.itemAt(row)->title(); };
    g_signal_emit_by_name(pane_->navBar().newFolderButton().gobj(), "clicked");
    EXPECT_TRUE(fs::is_directory(dir / "Beta/untitled folder"));
    EXPECT_TRUE(runMainLoopUntil([&] { return renamed.has_value(); }, 20s));
    EXPECT_EQ(renamed, std::optional<std::string>("untitled folder"));
}

TEST_F(SidebarPaneTest, TheSortMenuChangesTheTreesOrder) {
    pane_->navigateToPinnedLocation(store->pinnedLocations().front(), false);
    ASSERT_TRUE(runMainLoopUntil([&] { return showsTreeOf("Alpha"); }, 20s));
    pane_->navBar().showSortMenu();
    ASSERT_NE(pane_->navBar().sortPopover(), nullptr);
    // The items in menu order: four criteria, two directions, "Pin Folders to Top".
    pane_->navBar().sortActions()->activate_action("item1");
    EXPECT_EQ(controller->sortPreference().criterion, model::SortCriterion::dateModified);
    EXPECT_EQ(controller->sortPreference().direction, model::SortDirection::descending);
    pane_->navBar().showSortMenu();
    pane_->navBar().sortActions()->activate_action("item5");
    EXPECT_EQ(controller->sortPreference().direction, model::SortDirection::ascending);
    pane_->navBar().sortPopover()->popdown();
}

} // namespace sidebarPaneTests
